/*
 * Keeps named SQL parameters and moves them to and from a stream. A parameter writes a 32-bit name
 * length and the name bytes, then hands its value to TVLMVariant. The list owns its parameters
 * through unique_ptr and writes a count before them. Loading checks each length or count against
 * the bytes left in the stream before it allocates anything. Name lookup compares upper-cased
 * forms.
 */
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

// Clamped at zero, so a position past the end leaves no room and any positive length fails the
// checks below.
int64_t RemainingBytes(TStream& Stream) {
  const int64_t remaining = Stream.GetSize() - Stream.GetPosition();
  return remaining > 0 ? remaining : 0;
}

}  // namespace

void TVLMSQLParam::LoadFromStream(TStream& stream) {
  int32_t length = 0;
  LoadDataFromStream(&length, sizeof length, stream, 11190);
  // Checked before the string is allocated: a length of 2147483647 read from a stream with 100
  // bytes left is refused at once.
  if (length < 0 || length > RemainingBytes(stream))
    throw EVLMException(11191, ErrorLCannotReadFromStreamInvalidReadSize, length);
  std::string name(static_cast<size_t>(length), '\0');
  if (length > 0) LoadDataFromStream(name.data(), length, stream, 11191);
  // The name is replaced only after all its bytes are read, so a failed read keeps the old name.
  Name = std::move(name);
  TVLMVariant::LoadFromStream(stream);
}

void TVLMSQLParam::SaveToStream(TStream& stream) const {
  const int32_t length = CheckedNarrow<int32_t>(Name.size());
  SaveDataToStream(&length, sizeof length, stream, 11192);
  // An empty name writes only its length, matching the load side, which then reads nothing.
  if (length > 0) SaveDataToStream(Name.data(), length, stream, 11193);
  TVLMVariant::SaveToStream(stream);
}

void TVLMSQLParam::Assign(const TVLMVariant& Source, bool copy) {
  if (&Source == this) return;
  TVLMVariant::Assign(Source, copy);
  // The value is assigned first. A plain TVLMVariant source leaves this parameter's own name
  // unchanged.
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
  // Each copy is a new parameter owned by this list, so the two lists share no objects.
  for (const auto& item : Source.FItems) AddCreated()->Assign(*item, true);
}

TVLMSQLParam* TVLMSQLParams::GetParamByName(std::string_view Name) const {
  // The wanted name is upper-cased once, but each item's name on every comparison. The scan is
  // linear, and among duplicates the first one wins.
  const std::string wanted = AnsiUpperCase(Name);
  for (const auto& item : FItems)
    if (AnsiUpperCase(item->Name) == wanted) return item.get();
  return nullptr;
}

void TVLMSQLParams::SaveToStream(TStream& stream) const {
  const int32_t count = GetCount();
  SaveDataToStream(&count, sizeof count, stream, 11189);
  for (const auto& item : FItems) item->SaveToStream(stream);
}

void TVLMSQLParams::LoadFromStream(TStream& stream) {
  Clear();
  int32_t count = 0;
  LoadDataFromStream(&count, sizeof count, stream, 11188);
  // With 60 bytes left, at most 60 / 6 = 10 parameters fit, so a count of 11 is refused before
  // reserve() runs.
  if (count < 0 || count > RemainingBytes(stream) / kMinParamStreamSize)
    throw EVLMException(11188, ErrorLCannotReadFromStreamInvalidReadSize, count);
  std::vector<std::unique_ptr<TVLMSQLParam>> items;
  items.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    items.push_back(std::make_unique<TVLMSQLParam>());
    items.back()->LoadFromStream(stream);
  }
  // The parameters are built in a local vector and stored only once all have loaded. Clear()
  // already ran, so a failure leaves the list empty.
  FItems = std::move(items);
}
