// Builders of engine values for the table-driven variant tests: each returns a new owned
// TVLMVariant of the given storage type, so that a table row can make fresh operands.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/foundation/VLMVariant.h"

namespace variant_test {

using TValue = std::unique_ptr<TVLMVariant>;
using TMake = std::function<TValue()>;

// A null value of the type.
inline TValue Null(TVLMBaseFieldType type) {
  return std::make_unique<TVLMVariant>(type);
}

// A value holding `size` bytes as the type's stored form.
inline TValue Raw(TVLMBaseFieldType type, const void* bytes, int32_t size) {
  auto v = std::make_unique<TVLMVariant>(type);
  v->SetData(bytes, size, type, true);
  return v;
}

// A value holding the bytes of `value` (a fixed-size stored form).
template <class T>
TValue Fixed(TVLMBaseFieldType type, T value) {
  return Raw(type, &value, sizeof(T));
}

inline TValue Ext(long double value) {
  auto v = std::make_unique<TVLMVariant>(bftExtended);
  v->SetDataAsExtended(value);
  return v;
}

inline TValue Str(const std::string& text, TVLMBaseFieldType type = bftVarchar) {
  auto v = std::make_unique<TVLMVariant>(type);
  v->SetDataAsString(text);
  return v;
}

inline TValue WStr(const std::u16string& text, TVLMBaseFieldType type = bftWideVarchar) {
  auto v = std::make_unique<TVLMVariant>(type);
  v->SetDataAsWideString(text);
  return v;
}

inline TValue DT(int32_t date, int32_t time) {
  return Fixed(bftDateTime, TVLMDateTime{date, time});
}

}  // namespace variant_test
