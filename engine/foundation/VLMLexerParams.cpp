#include "engine/foundation/VLMLexerParams.h"

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/CheckedMath.h"
#include "platform/Format.h"
#include "platform/SysUtils.h"
#include "platform/Text1252.h"

namespace {

// The least a parameter takes in the stream: the name length and a null value's two bytes.
constexpr int64_t kMinParamStreamSize = 4 + 2;

int64_t RemainingBytes(TStream& Stream) {
  const int64_t remaining = Stream.GetSize() - Stream.GetPosition();
  return remaining > 0 ? remaining : 0;
}

}  // namespace

void TVLMSQLParam::LoadFromStream(TStream& Stream) {
  int32_t length = 0;
  LoadDataFromStream(&length, sizeof length, Stream, 11190);
  if (length < 0 || length > RemainingBytes(Stream))
    throw EVLMException(11191, ErrorLCannotReadFromStreamInvalidReadSize, length);
  std::string name(static_cast<size_t>(length), '\0');
  if (length > 0) LoadDataFromStream(name.data(), length, Stream, 11191);
  Name = std::move(name);
  TVLMVariant::LoadFromStream(Stream);
}

void TVLMSQLParam::SaveToStream(TStream& Stream) const {
  const int32_t length = CheckedNarrow<int32_t>(Name.size());
  SaveDataToStream(&length, sizeof length, Stream, 11192);
  if (length > 0) SaveDataToStream(Name.data(), length, Stream, 11193);
  TVLMVariant::SaveToStream(Stream);
}

void TVLMSQLParam::Assign(const TVLMVariant& Source, bool Copy) {
  if (&Source == this) return;
  TVLMVariant::Assign(Source, Copy);
  if (const auto* param = dynamic_cast<const TVLMSQLParam*>(&Source)) Name = param->Name;
}

TVLMSQLParam* TVLMSQLParams::GetValue(int32_t i) const {
  if (i < 0 || i >= GetCount()) throw EListError(Format("List index out of bounds (%d)", i));
  return FItems[static_cast<size_t>(i)].get();
}

void TVLMSQLParams::SetValue(int32_t i, std::unique_ptr<TVLMSQLParam> Param) {
  if (i < 0 || i >= GetCount()) throw EListError(Format("List index out of bounds (%d)", i));
  if (!Param) throw EInvalidPointer();
  FItems[static_cast<size_t>(i)] = std::move(Param);
}

TVLMSQLParam* TVLMSQLParams::AddCreated() {
  FItems.push_back(std::make_unique<TVLMSQLParam>());
  return FItems.back().get();
}

void TVLMSQLParams::Clear() {
  FItems.clear();
}

void TVLMSQLParams::Assign(const TVLMSQLParams& Source) {
  if (&Source == this) return;
  Clear();
  for (const auto& item : Source.FItems) AddCreated()->Assign(*item, true);
}

TVLMSQLParam* TVLMSQLParams::GetParamByName(std::string_view Name) const {
  const std::string wanted = AnsiUpperCase(Name);
  for (const auto& item : FItems)
    if (AnsiUpperCase(item->Name) == wanted) return item.get();
  return nullptr;
}

void TVLMSQLParams::SaveToStream(TStream& Stream) const {
  const int32_t count = GetCount();
  SaveDataToStream(&count, sizeof count, Stream, 11189);
  for (const auto& item : FItems) item->SaveToStream(Stream);
}

void TVLMSQLParams::LoadFromStream(TStream& Stream) {
  Clear();
  int32_t count = 0;
  LoadDataFromStream(&count, sizeof count, Stream, 11188);
  if (count < 0 || count > RemainingBytes(Stream) / kMinParamStreamSize)
    throw EVLMException(11188, ErrorLCannotReadFromStreamInvalidReadSize, count);
  std::vector<std::unique_ptr<TVLMSQLParam>> items;
  items.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    items.push_back(std::make_unique<TVLMSQLParam>());
    items.back()->LoadFromStream(Stream);
  }
  FItems = std::move(items);
}
