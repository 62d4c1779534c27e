/*
 * Editors for groups of engine settings: lock retries, engine options, encryption, backup, and
 * client network and connection parameters. Each group copies from another group of its own kind
 * through Assign, which leaves it unchanged for a source of another class. Setters either clamp,
 * silently ignore or reject out-of-range values with EVLMException, depending on the group. The
 * crypto group overwrites its password text before replacing or releasing it and reports each wipe
 * to OnPasswordWiped; any change of the key clears the password. The backup and connection groups
 * own their sub-groups, and the connection group flattens everything into a TVLMConnectParams.
 */
#include "engine/access/VLMSettingsGroups.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "engine/access/VLMAccessCodes.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMCrypto.h"
#include "engine/foundation/VLMException.h"

namespace {

// Stores through a volatile pointer, so that a wipe of memory about to be freed stays.
void FillVolatile(void* Buffer, uint8_t Value, size_t Size) noexcept {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(Buffer);
  for (size_t i = 0; i < Size; ++i) p[i] = Value;
}

}  // namespace

// Overwrites the characters in place with 0xFF but keeps the length, so the text is not empty
// afterwards; ClearPassword empties it separately.
void VLMWipeText(std::string& Text) noexcept {
  if (!Text.empty()) FillVolatile(Text.data(), 0xFF, Text.size());
}

// Maps the settings' compression choice to the engine's; any value other than the three listed
// becomes acaNone.
TVLMCompressionAlgorithm ToVLMCompressionAlgorithm(TCompressionAlgorithm Algorithm) {
  switch (Algorithm) {
    case caZLIB:
      return acaZLIB;
    case caBZIP:
      return acaBZIP;
    case caPPM:
      return acaPPM;
    default:
      return acaNone;
  }
}

// ---- Lock group -----------------------------------------------------------------------------

void TVLMLockParamsEditor::SetRetryCount(int32_t Value) {
  // Values below 1 are ignored silently and the previous count stays, e.g. SetRetryCount(0)
  // changes nothing.
  if (Value >= 1) FRetryCount = Value;
}

void TVLMLockParamsEditor::SetDelay(int32_t Value) {
  // A negative delay is ignored; 0 is accepted.
  if (Value >= 0) FDelay = Value;
}

// Takes both fields as given, without the range checks that SetRetryCount and SetDelay make.
void TVLMLockParamsEditor::SetLockParams(const TVLMLockParams& Value) {
  FRetryCount = Value.RetryCount;
  FDelay = Value.Delay;
}

void TVLMLockParamsEditor::Assign(const TVLMSettingsGroup& Source) {
  // Copies only from another lock group (or a class derived from it); any other source leaves this
  // group unchanged.
  if (const auto* other = dynamic_cast<const TVLMLockParamsEditor*>(&Source)) {
    FRetryCount = other->FRetryCount;
    FDelay = other->FDelay;
  }
}

// ---- Options group --------------------------------------------------------------------------

void TVLMOptionsEditor::SetMaxSessionCount(int32_t Value) {
  // Out-of-range values are clamped, not rejected: a value above kMaxMaxSessionCount is stored as
  // kMaxMaxSessionCount, one below the minimum as kMinMaxSessionCount.
  FOptions.MaxSessionCount = std::clamp(Value, kMinMaxSessionCount, kMaxMaxSessionCount);
}

void TVLMOptionsEditor::SetPageSize(int32_t Value) {
  FOptions.PageSize = std::clamp(Value, kMinPageSize, kMaxPageSize);
}

void TVLMOptionsEditor::SetExtentPageCount(int32_t Value) {
  FOptions.ExtentPageCount = std::clamp(Value, kMinExtentPageCount, kMaxExtentPageCount);
}

void TVLMOptionsEditor::SetRandomSearchRetryCount(int32_t Value) {
  FOptions.RandomSearchRetryCount =
      std::clamp(Value, kMinRandomSearchRetryCount, kMaxRandomSearchRetryCount);
}

void TVLMOptionsEditor::Assign(const TVLMSettingsGroup& Source) {
  // Copies the whole options record at once from another options group; any other source does
  // nothing.
  if (const auto* other = dynamic_cast<const TVLMOptionsEditor*>(&Source))
    FOptions = other->FOptions;
}

// ---- Crypto group ---------------------------------------------------------------------------

TVLMCryptoParamsEditor::~TVLMCryptoParamsEditor() {
  // Zeroes the key buffer, its size and the init vector through volatile stores before the members
  // are destroyed; the password gets the 0xFF wipe.
  FillVolatile(FKey.data(), 0, FKey.size());
  FillVolatile(&FKeySize, 0, sizeof(FKeySize));
  FillVolatile(FInitVector.data(), 0, FInitVector.size());
  VLMWipeText(FPassword);
  // The observer hears of the final wipe; any exception it raises is swallowed here.
  if (OnPasswordWiped) {
    try {
      OnPasswordWiped(*this);
    } catch (...) {
      // A destructor never throws.
    }
  }
}

void TVLMCryptoParamsEditor::WipePassword() noexcept {
  // An empty password has nothing to wipe, and the observer is not called for it.
  if (FPassword.empty()) return;
  VLMWipeText(FPassword);
  if (OnPasswordWiped) {
    try {
      OnPasswordWiped(*this);
    } catch (...) {
      // The observer may not stop a wipe.
    }
  }
}

// WipePassword overwrites the text but keeps its length; clear then empties it, so the password
// reads as empty afterwards.
void TVLMCryptoParamsEditor::ClearPassword() noexcept {
  WipePassword();
  FPassword.clear();
}

// Returns a copy of every crypto field, the password text included; that copy is not wiped by this
// editor.
TVLMCryptoInfo TVLMCryptoParamsEditor::GetCryptoParams() const {
  TVLMCryptoInfo info;
  info.Key = FKey;
  info.KeySize = FKeySize;
  info.InitVector = FInitVector;
  info.Password = FPassword;
  info.CryptoAlgorithm = FCryptoAlgorithm;
  info.CryptoMode = FCryptoMode;
  info.UseInitVector = FUseInitVector;
  return info;
}

void TVLMCryptoParamsEditor::SetCryptoParams(const TVLMCryptoInfo& Info) {
  std::string password = Info.Password;  // may throw: nothing has changed yet
  // The old password is wiped and the observer told before the swap; after the swap the local
  // holds the old, already wiped buffer.
  WipePassword();
  FPassword.swap(password);
  VLMWipeText(password);  // the wiped old text, released here
  FKey = Info.Key;
  FKeySize = Info.KeySize;
  FInitVector = Info.InitVector;
  FCryptoAlgorithm = Info.CryptoAlgorithm;
  FCryptoMode = Info.CryptoMode;
  FUseInitVector = Info.UseInitVector;
}

void TVLMCryptoParamsEditor::SetKeySize(int32_t Value) {
  // Accepts 0..kMaxKeySize; the key bytes stay as they were, and the password is cleared, as it is
  // by SetKeyValue, SetKey and MakeRandomKey.
  if (Value < 0 || Value > kMaxKeySize)
    throw EVLMException(kVLMCodeSetKeySize, ErrorLInvalidKeySize, Value, kMaxKeySize);
  FKeySize = static_cast<uint16_t>(Value);
  ClearPassword();
}

uint8_t TVLMCryptoParamsEditor::GetKeyValue(int32_t Index) const {
  // Valid indexes are 0..FKeySize-1; with a key size of 0 every index raises.
  if (Index < 0 || Index >= FKeySize)
    throw EVLMException(kVLMCodeGetKeyValue, ErrorLInvalidKeyIndex, Index,
                        static_cast<int32_t>(FKeySize));
  return FKey[static_cast<size_t>(Index)];
}

void TVLMCryptoParamsEditor::SetKeyValue(int32_t Index, uint8_t Value) {
  if (Index < 0 || Index >= FKeySize)
    throw EVLMException(kVLMCodeSetKeyValue, ErrorLInvalidKeyIndex, Index,
                        static_cast<int32_t>(FKeySize));
  FKey[static_cast<size_t>(Index)] = Value;
  ClearPassword();
}

void TVLMCryptoParamsEditor::SetKey(const uint8_t* Buffer, int32_t Size) {
  if (Size < 0 || Size > kMaxKeySize)
    throw EVLMException(kVLMCodeSetKey, ErrorLInvalidKeySize, Size, kMaxKeySize);
  // With Size 0 Buffer is not read and the key becomes empty.
  if (Size > 0) std::memcpy(FKey.data(), Buffer, static_cast<size_t>(Size));
  FKeySize = static_cast<uint16_t>(Size);
  ClearPassword();
}

void TVLMCryptoParamsEditor::MakeRandomKey(int32_t Size) {
  if (Size < 0 || Size > kMaxKeySize)
    throw EVLMException(kVLMCodeMakeRandomKey, ErrorLInvalidKeySize, Size, kMaxKeySize);
  FKeySize = static_cast<uint16_t>(Size);
  // Only the first Size bytes get random data; bytes beyond keep their old values but lie outside
  // the key size.
  if (Size > 0) VLMGenerateRandomBuffer(FKey.data(), Size);
  ClearPassword();
}

uint8_t TVLMCryptoParamsEditor::GetInitVectorValue(int32_t Index) const {
  // Indexes are checked against kVectorSize, independent of the key size.
  if (Index < 0 || Index >= kVectorSize)
    throw EVLMException(kVLMCodeGetInitVectorValue, ErrorLInvalidVectorIndex, Index, kVectorSize);
  return FInitVector[static_cast<size_t>(Index)];
}

void TVLMCryptoParamsEditor::SetInitVectorValue(int32_t Index, uint8_t Value) {
  if (Index < 0 || Index >= kVectorSize)
    throw EVLMException(kVLMCodeSetInitVectorValue, ErrorLInvalidVectorIndex, Index, kVectorSize);
  FInitVector[static_cast<size_t>(Index)] = Value;
}

void TVLMCryptoParamsEditor::SetInitVector(const uint8_t* Buffer) {
  // Reads FInitVector.size() bytes from Buffer, which must hold at least that many.
  std::memcpy(FInitVector.data(), Buffer, FInitVector.size());
}

void TVLMCryptoParamsEditor::MakeRandomInitVector() {
  // Replaces the whole vector; unlike key changes, the password is left alone.
  VLMGenerateRandomBuffer(FInitVector.data(), kVectorSize);
}

void TVLMCryptoParamsEditor::SetPassword(const std::string& Value) {
  // Copies Value first, so a failed allocation leaves the old password in place; then wipes the
  // old text, swaps, and wipes the old buffer again before it is freed.
  std::string password = Value;
  WipePassword();
  FPassword.swap(password);
  VLMWipeText(password);
}

void TVLMCryptoParamsEditor::Assign(const TVLMSettingsGroup& Source) {
  const auto* other = dynamic_cast<const TVLMCryptoParamsEditor*>(&Source);
  // Self-assignment and sources of another class change nothing; the password goes through
  // SetPassword so the old one is wiped and the observer told.
  if (other == nullptr || other == this) return;
  SetPassword(other->FPassword);
  FKey = other->FKey;
  FKeySize = other->FKeySize;
  FInitVector = other->FInitVector;
  FCryptoAlgorithm = other->FCryptoAlgorithm;
  FCryptoMode = other->FCryptoMode;
  FUseInitVector = other->FUseInitVector;
}

// ---- Backup group ---------------------------------------------------------------------------

TVLMBackupParamsEditor::TVLMBackupParamsEditor()
    : FCryptoParams(std::make_unique<TVLMCryptoParamsEditor>()) {}

TVLMBackupParamsEditor::~TVLMBackupParamsEditor() = default;

void TVLMBackupParamsEditor::SetBlockSize(int32_t Value) {
  // Accepts 1..kMaxBlockSize; e.g. 0 raises ErrorAInvalidBackupBlockSize instead of being clamped.
  if (Value < 1 || Value > kMaxBlockSize)
    throw EVLMException(kVLMCodeBackupBlockSize, ErrorAInvalidBackupBlockSize, Value,
                        kMaxBlockSize);
  FBlockSize = Value;
}

void TVLMBackupParamsEditor::Assign(const TVLMSettingsGroup& Source) {
  const auto* other = dynamic_cast<const TVLMBackupParamsEditor*>(&Source);
  if (other == nullptr || other == this) return;
  FBlockSize = other->FBlockSize;
  FDescription = other->FDescription;
  FCompressionAlgorithm = other->FCompressionAlgorithm;
  FCompressionMode = other->FCompressionMode;
  // The owned crypto group is copied through its own Assign, so its password is wiped and replaced
  // rather than the group being shared.
  FCryptoParams->Assign(*other->FCryptoParams);
}

// ---- Client/server groups -------------------------------------------------------------------

void TVLMNetworkSettingsEditor::SetPacketSize(int32_t Value) {
  // Values outside 128..65507 are ignored silently; e.g. 64 keeps the previous packet size.
  if (Value >= 128 && Value <= 65507) FPacketSize = Value;
}

// Copies the fields common to both network groups; both Assign methods use it.
void TVLMNetworkSettingsEditor::AssignNetwork(const TVLMNetworkSettingsEditor& Source) {
  FPacketSize = Source.FPacketSize;
  MaxThreadCount = Source.MaxThreadCount;
  ConnectionParamsTunning = Source.ConnectionParamsTunning;
  TestPacketCount = Source.TestPacketCount;
  DisconnectRetryCount = Source.DisconnectRetryCount;
  DisconnectDelay = Source.DisconnectDelay;
}

void TVLMNetworkSettingsEditor::Assign(const TVLMSettingsGroup& Source) {
  // Only a group of exactly this class: a client group is assigned by its own Assign.
  if (typeid(Source) != typeid(TVLMNetworkSettingsEditor)) return;
  AssignNetwork(static_cast<const TVLMNetworkSettingsEditor&>(Source));
}

void TVLMClientNetworkSettingsEditor::Assign(const TVLMSettingsGroup& Source) {
  // Accepts only a client group (or a derived one); a plain network group as source does nothing,
  // although it has the common fields.
  const auto* other = dynamic_cast<const TVLMClientNetworkSettingsEditor*>(&Source);
  if (other == nullptr) return;
  AssignNetwork(*other);
  ConnectRetryCount = other->ConnectRetryCount;
  ConnectDelay = other->ConnectDelay;
  StartReceiveTimeOut = other->StartReceiveTimeOut;
  ReceiveTimeOut = other->ReceiveTimeOut;
  ReceiveSleep = other->ReceiveSleep;
  MinSendTimeOut = other->MinSendTimeOut;
  SendTimeOut = other->SendTimeOut;
  WaitForSendSleep = other->WaitForSendSleep;
  ResendDelay = other->ResendDelay;
  RequestDelay = other->RequestDelay;
  WaitForTimeOut = other->WaitForTimeOut;
  ThreadsTerminateDelay = other->ThreadsTerminateDelay;
}

void TVLMClientNetworkSettingsEditor::CopySettingsTo(TVLMClientNetworkSettings& Settings) const {
  // Copies each client field into the engine's plain settings record; the editor itself is not
  // changed.
  Settings.PacketSize = PacketSize();
  Settings.MaxThreadCount = MaxThreadCount;
  Settings.ConnectionParamsTunning = ConnectionParamsTunning;
  Settings.TestPacketCount = TestPacketCount;
  Settings.DisconnectRetryCount = DisconnectRetryCount;
  Settings.DisconnectDelay = DisconnectDelay;
  Settings.ConnectRetryCount = ConnectRetryCount;
  Settings.ConnectDelay = ConnectDelay;
  Settings.StartReceiveTimeOut = StartReceiveTimeOut;
  Settings.ReceiveTimeOut = ReceiveTimeOut;
  Settings.ReceiveSleep = ReceiveSleep;
  Settings.MinSendTimeOut = MinSendTimeOut;
  Settings.SendTimeOut = SendTimeOut;
  Settings.WaitForSendSleep = WaitForSendSleep;
  Settings.ResendDelay = ResendDelay;
  Settings.RequestDelay = RequestDelay;
  Settings.WaitForTimeOut = WaitForTimeOut;
  Settings.ThreadsTerminateDelay = ThreadsTerminateDelay;
}

// Each connection group owns its crypto and client network groups for its whole life; Assign
// copies into them rather than replacing them.
TVLMConnectionParamsEditor::TVLMConnectionParamsEditor()
    : FCryptoParams(std::make_unique<TVLMCryptoParamsEditor>()),
      FNetworkSettings(std::make_unique<TVLMClientNetworkSettingsEditor>()) {}

TVLMConnectionParamsEditor::~TVLMConnectionParamsEditor() = default;

void TVLMConnectionParamsEditor::Assign(const TVLMSettingsGroup& Source) {
  const auto* other = dynamic_cast<const TVLMConnectionParamsEditor*>(&Source);
  if (other == nullptr || other == this) return;
  RemoteHost = other->RemoteHost;
  RemotePort = other->RemotePort;
  LocalPort = other->LocalPort;
  DatabaseName = other->DatabaseName;
  CompressionAlgorithm = other->CompressionAlgorithm;
  CompressionMode = other->CompressionMode;
  ServerID = other->ServerID;
  FCryptoParams->Assign(*other->FCryptoParams);
  FNetworkSettings->Assign(*other->FNetworkSettings);
}

void TVLMConnectionParamsEditor::CopySettingsToConnectParams(TVLMConnectParams& Params) const {
  Params.RemoteHost = RemoteHost;
  Params.RemotePort = RemotePort;
  Params.LocalPort = LocalPort;
  Params.DatabaseName = DatabaseName;
  // The compression algorithm is the only converted field; an unlisted algorithm reaches the
  // engine as acaNone.
  Params.CompressionAlgorithm = ToVLMCompressionAlgorithm(CompressionAlgorithm);
  Params.CompressionMode = CompressionMode;
  // The crypto info is a copy that includes the password text.
  Params.CryptoInfo = FCryptoParams->GetCryptoParams();
  Params.ServerID = ServerID;
  FNetworkSettings->CopySettingsTo(Params.NetworkSettings);
}

// Builds a fresh record and fills it through CopySettingsToConnectParams, so both ways of getting
// the parameters give the same values.
TVLMConnectParams TVLMConnectionParamsEditor::GetConnectParams() const {
  TVLMConnectParams params;
  CopySettingsToConnectParams(params);
  return params;
}
