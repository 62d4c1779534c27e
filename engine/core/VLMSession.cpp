/*
 * Implements the base session, the per-session named values and the minimal SQL processor. Most
 * virtual operations only call AbstractErrorProc, and three database operations raise their "not
 * supported" codes. Destruction runs in a fixed order: secrets are overwritten through volatile
 * writes, the OnSecretsWiped hook sees the zeroed state, and only then are strings and named
 * objects released. Sequence values are named objects kept in a vector and found by a linear,
 * exact-name search.
 */
#include "engine/core/VLMSession.h"

#include <typeinfo>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/SysUtils.h"

namespace {

constexpr int32_t kCreateDatabaseNotSupported = 10888;
constexpr int32_t kDeleteDatabaseNotSupported = 10889;
constexpr int32_t kRenameDatabaseNotSupported = 10890;

void WipeCharacters(std::string& text) noexcept {
  // Writing through a volatile pointer keeps the compiler from dropping the stores as dead before
  // the string is released. The length stays unchanged.
  volatile char* characters = text.data();
  for (size_t i = 0; i < text.size(); ++i) characters[i] = 0;
}

}  // namespace

// ---- TVLMSessionConnectionParams --------------------------------------------------------

void TVLMSessionConnectionParams::WipePassword() noexcept {
  WipeCharacters(Password);
}

void TVLMSessionConnectionParams::Clear() noexcept {
  // clear only resets the length and leaves the characters in the buffer, which is why the wipe
  // must come first. shrink_to_fit then asks for the buffer to be released.
  WipePassword();
  Password.clear();
  Password.shrink_to_fit();
}

// ---- TVLMBaseSession --------------------------------------------------------------------

TVLMBaseSession::~TVLMBaseSession() {
  // Wiping comes before the hook and before any release, so the hook sees the zeroed secrets while
  // the strings still hold their full lengths.
  WipeSecrets();
  if (OnSecretsWiped) {
    try {
      OnSecretsWiped(*this);
    } catch (...) {
      // A destructor never throws.
    }
  }
  CryptoInfo.Clear();
  ConnectionParams.Clear();
  // Named objects are freed last, after both secret records are cleared.
  FNamedObjects.clear();
}

void TVLMBaseSession::WipeSecrets() noexcept {
  // Both passwords are overwritten in place first: their strings keep their length until they
  // are released, so nothing of the characters survives in the heap.
  WipeCharacters(CryptoInfo.Password);
  ConnectionParams.WipePassword();
  // Key and initialisation vector are zeroed byte by byte through volatile pointers for the same
  // reason as the passwords.
  volatile uint8_t* key = CryptoInfo.Key.data();
  for (size_t i = 0; i < CryptoInfo.Key.size(); ++i) key[i] = 0;
  volatile uint8_t* vector = CryptoInfo.InitVector.data();
  for (size_t i = 0; i < CryptoInfo.InitVector.size(); ++i) vector[i] = 0;
  // The scalar settings are reset to their zero values after the key bytes are gone.
  CryptoInfo.KeySize = 0;
  CryptoInfo.CryptoAlgorithm = craNone;
  CryptoInfo.CryptoMode = acmCTS;
  CryptoInfo.UseInitVector = false;
}

void TVLMBaseSession::CloseSession() noexcept {
  try {
    // This is meant for a subclass destructor while the overrides are still reachable. In the base
    // class GetConnected raises, and the catch swallows that.
    if (GetConnected()) SetConnected(false);
  } catch (...) {
    // A destructor never throws; a failed disconnect leaves nothing that the wipe depends on.
  }
}

bool TVLMBaseSession::GetConnected() {
  // AbstractErrorProc raises EAbstractError, so control never reaches the end of a value-returning
  // slot.
  AbstractErrorProc();
}
void TVLMBaseSession::SetConnected(bool) {
  AbstractErrorProc();
}

void TVLMBaseSession::CreateDatabase() {
  throw EVLMException(kCreateDatabaseNotSupported, ErrorLOperationIsNotSupported);
}
void TVLMBaseSession::DeleteDatabase() {
  throw EVLMException(kDeleteDatabaseNotSupported, ErrorLOperationIsNotSupported);
}
void TVLMBaseSession::RenameDatabase(const std::string&) {
  throw EVLMException(kRenameDatabaseNotSupported, ErrorLOperationIsNotSupported);
}

void TVLMBaseSession::FlushFileBuffers() {
  AbstractErrorProc();
}
double TVLMBaseSession::GetFormatVersion() {
  AbstractErrorProc();
}
int32_t TVLMBaseSession::GetTotalPageCount() {
  AbstractErrorProc();
}
int32_t TVLMBaseSession::GetFreePageCount() {
  AbstractErrorProc();
}
bool TVLMBaseSession::IsDatabaseEncrypted() {
  AbstractErrorProc();
}
bool TVLMBaseSession::IsDatabaseEncryptedByPassword() {
  AbstractErrorProc();
}
bool TVLMBaseSession::IsCryptoParamsValid() {
  AbstractErrorProc();
}
bool TVLMBaseSession::GetDatabaseExists() {
  AbstractErrorProc();
}
void TVLMBaseSession::GetTablesList(TStringList&) {
  AbstractErrorProc();
}
bool TVLMBaseSession::TableExists(const std::string&) {
  AbstractErrorProc();
}
void TVLMBaseSession::MakeExeDatabase(const std::string&, const std::string&) {
  AbstractErrorProc();
}
void TVLMBaseSession::RemoveDatabaseFromExe() {
  AbstractErrorProc();
}
bool TVLMBaseSession::IsVellumarkDatabaseFile() {
  AbstractErrorProc();
}
bool TVLMBaseSession::GetInTransaction() {
  AbstractErrorProc();
}
void TVLMBaseSession::StartTransaction() {
  AbstractErrorProc();
}
void TVLMBaseSession::Commit(bool) {
  AbstractErrorProc();
}
void TVLMBaseSession::Rollback() {
  AbstractErrorProc();
}
void TVLMBaseSession::ReceiveData(uint8_t*, int32_t) {}
void TVLMBaseSession::OnDisconnect() {}
void TVLMBaseSession::RemoveAllLocks() {}

TVLMSessionNamedObject* TVLMBaseSession::GetNamedObject(std::string_view Name) const {
  // If several objects share a name, the first one appended wins.
  for (const auto& object : FNamedObjects) {
    if (object->Name == Name) return object.get();
  }
  return nullptr;
}

namespace {

// The object as a sequence value, or nil: what a dynamic_cast answers, with the exact type (the
// one every sequence step meets) told by a comparison of type identities.
TVLMSessionNamedObjectSequenceValue* AsSequenceValue(TVLMSessionNamedObject* object) {
  // The exact-type check skips the dynamic_cast for the common case. Subclasses fall through to
  // dynamic_cast, and nil yields nil.
  if (object != nullptr && typeid(*object) == typeid(TVLMSessionNamedObjectSequenceValue))
    return static_cast<TVLMSessionNamedObjectSequenceValue*>(object);
  return dynamic_cast<TVLMSessionNamedObjectSequenceValue*>(object);
}

}  // namespace

void TVLMBaseSession::SetSequenceValue(const TVLMShortString& Name, int64_t Value) {
  SetShortSequenceValue(Name.str(), Value);
}

void TVLMBaseSession::SetSequenceValue(const std::string& Name, int64_t Value) {
  // substr makes a view and no copy: a 300-character name keys the object by its first 255
  // characters, as a TVLMShortString would.
  SetShortSequenceValue(std::string_view(Name).substr(0, kVLMShortStringMaxLength), Value);
}

void TVLMBaseSession::SetShortSequenceValue(std::string_view Name, int64_t Value) {
  TVLMSessionNamedObject* object = GetNamedObject(Name);
  if (object == nullptr) {
    // The new object is appended, so later lookups of Name find it.
    FNamedObjects.push_back(std::make_unique<TVLMSessionNamedObjectSequenceValue>(Name, Value));
    return;
  }
  auto* sequenceValue = AsSequenceValue(object);
  // An object of the same name that is not a sequence value raises, and its contents stay
  // untouched.
  if (sequenceValue == nullptr) throw EInvalidCast();
  sequenceValue->Value = Value;
}

// ---- TVLMSQLProcessor -------------------------------------------------------------------

TVLMSQLProcessor::TVLMSQLProcessor(TDataSet* Dataset)
    : FDataset(Dataset), FParams(std::make_unique<TVLMSQLParams>()) {}

TVLMSQLProcessor::~TVLMSQLProcessor() = default;

void TVLMSQLProcessor::PrepareStatement(const char* SQL) {
  // A nil pointer is stored as empty text.
  FSQL = SQL != nullptr ? SQL : "";
}

TVLMCursor* TVLMSQLProcessor::OpenQuery() {
  // The result fields are reset before the (absent) result is returned.
  RowsAffected = 0;
  ReadOnly = false;
  return nullptr;
}

TVLMCursor* TVLMSQLProcessor::ExecuteQuery() {
  return OpenQuery();
}

bool TVLMBaseSession::GetSequenceValue(const std::string& Name, int64_t& Value) const {
  // A missing object, or one that is not a sequence value, gives false and leaves Value unchanged.
  const auto* value = AsSequenceValue(GetNamedObject(Name));
  if (value == nullptr) return false;
  Value = value->Value;
  return true;
}
