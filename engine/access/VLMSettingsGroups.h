// The database component's settings groups: LockParams, Options, CryptoParams, BackupParams and
// ConnectionParams (with its network settings).
//
// Each group is a small value object with the component's published properties, the range rule
// of each setter, an Assign from a group of the same class (a group of another class is
// ignored) and a conversion to or from the engine's plain settings record, which the database
// component hands to its engine session when it connects. Changing a group while the database is
// connected has no effect on the open session.
//
// Ownership: the database component owns one group of each kind. The backup group owns its crypto
// group; the connection group owns its crypto group and its client network group. Groups are not
// copyable (Assign copies values).
//
// Key material: the crypto group wipes the password before every replacement (SetPassword,
// SetCryptoParams, Assign), whenever a raw key is set (SetKeySize, SetKeyValue, SetKey,
// MakeRandomKey; the password is empty afterwards) and in its destructor, where key, key size and
// vector are zero-filled as well. Wiping overwrites every character of the password with the
// byte 0xFF (VLMWipeText) before the string is released or replaced.
//
// Failures: EVLMException with the codes of VLMAccessCodes.h; nothing changes when a setter
// raises. Threads: a group is used by the thread that uses its database component.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMConnectParams.h"
#include "engine/foundation/VLMRecords.h"

// Overwrites every character of Text with the byte 0xFF; the length stays. Never throws.
void VLMWipeText(std::string& Text) noexcept;

// The components' names for the engine's compression algorithms, one to one in this order.
enum TCompressionAlgorithm : uint8_t { caNone, caZLIB, caBZIP, caPPM };
TVLMCompressionAlgorithm ToVLMCompressionAlgorithm(TCompressionAlgorithm Algorithm);

// The base of the settings groups: a value object that copies itself from another of its class.
class TVLMSettingsGroup {
 public:
  TVLMSettingsGroup() = default;
  virtual ~TVLMSettingsGroup() = default;
  TVLMSettingsGroup(const TVLMSettingsGroup&) = delete;
  TVLMSettingsGroup& operator=(const TVLMSettingsGroup&) = delete;

  // Copies every property from Source when it is a group of this class; otherwise does nothing.
  virtual void Assign(const TVLMSettingsGroup& Source) = 0;
};

// How a session retries a lock that is held: RetryCount further tries, Delay ms apart.
class TVLMLockParamsEditor : public TVLMSettingsGroup {
 public:
  int32_t RetryCount() const { return FRetryCount; }
  // A value below 1 is ignored.
  void SetRetryCount(int32_t Value);
  int32_t Delay() const { return FDelay; }
  // A value below 0 is ignored.
  void SetDelay(int32_t Value);

  TVLMLockParams GetLockParams() const { return {FRetryCount, FDelay}; }
  // Takes both values as they are.
  void SetLockParams(const TVLMLockParams& Value);
  void Assign(const TVLMSettingsGroup& Source) override;

 private:
  int32_t FRetryCount = 10;
  int32_t FDelay = 500;
};

// The page and session options of a database (take effect when a file is created).
class TVLMOptionsEditor : public TVLMSettingsGroup {
 public:
  // The bounds that the setters clamp to.
  static constexpr int32_t kMinMaxSessionCount = 1, kMaxMaxSessionCount = 1000000;
  static constexpr int32_t kMinPageSize = 128, kMaxPageSize = 65535;
  static constexpr int32_t kMinExtentPageCount = 4, kMaxExtentPageCount = 100;
  static constexpr int32_t kMinRandomSearchRetryCount = 1, kMaxRandomSearchRetryCount = 100;

  int32_t MaxSessionCount() const { return FOptions.MaxSessionCount; }
  void SetMaxSessionCount(int32_t Value);  // clamped to 1 .. 1000000
  int32_t PageSize() const { return FOptions.PageSize; }
  void SetPageSize(int32_t Value);  // clamped to 128 .. 65535
  int32_t ExtentPageCount() const { return FOptions.ExtentPageCount; }
  void SetExtentPageCount(int32_t Value);  // clamped to 4 .. 100
  int32_t RandomSearchRetryCount() const { return FOptions.RandomSearchRetryCount; }
  void SetRandomSearchRetryCount(int32_t Value);  // clamped to 1 .. 100

  TVLMOptions GetOptions() const { return FOptions; }
  // Takes the four values as they are, without clamping (the values a file really has).
  void SetOptions(const TVLMOptions& Value) { FOptions = Value; }
  void Assign(const TVLMSettingsGroup& Source) override;

 private:
  TVLMOptions FOptions;  // 367, 4096, 8, 10
};

// Encryption settings: a raw key (KeySize bytes of 56) or a password, a vector, the cipher and
// its mode.
class TVLMCryptoParamsEditor : public TVLMSettingsGroup {
 public:
  static constexpr int32_t kMaxKeySize = static_cast<int32_t>(kVLMCryptoKeyBytes);         // 56
  static constexpr int32_t kVectorSize = static_cast<int32_t>(kVLMCryptoInitVectorBytes);  // 32
  static constexpr char kDefaultPassword[] = "VLMhedgerow";

  // Key and vector zero, key size 56, password "VLMhedgerow", craNone, acmCTS, no vector use.
  TVLMCryptoParamsEditor() = default;
  // Zero-fills key, key size and vector, wipes the password, calls OnSecretsWiped, then
  // releases the password. Never throws.
  ~TVLMCryptoParamsEditor() override;

  static int32_t GetMaxKeySize() { return kMaxKeySize; }
  static int32_t GetVectorSize() { return kVectorSize; }

  // A record with every field of the group (the caller's copy wipes itself, VLMRecords.h).
  TVLMCryptoInfo GetCryptoParams() const;
  // Wipes the old password, then takes every field of Info.
  void SetCryptoParams(const TVLMCryptoInfo& Info);

  int32_t GetKeySize() const { return FKeySize; }
  // Requires 0 <= Value <= 56, else 10720. Sets the size; wipes and clears the password.
  void SetKeySize(int32_t Value);
  // Requires 0 <= Index < key size, else 10721.
  uint8_t GetKeyValue(int32_t Index) const;
  // Requires 0 <= Index < key size, else 10722. Writes the byte; wipes and clears the password.
  void SetKeyValue(int32_t Index, uint8_t Value);
  // Requires 0 <= Size <= 56, else 10719; Buffer holds Size bytes. Copies them into the key,
  // key size := Size; wipes and clears the password.
  void SetKey(const uint8_t* Buffer, int32_t Size);
  // The 56 key bytes (the first key-size ones are in use).
  const uint8_t* GetKey() const { return FKey.data(); }
  // Requires 0 <= Size <= 56, else 10723. Size random bytes into the key, key size := Size;
  // wipes and clears the password.
  void MakeRandomKey(int32_t Size);

  // Requires 0 <= Index < 32, else 10717.
  uint8_t GetInitVectorValue(int32_t Index) const;
  // Requires 0 <= Index < 32, else 10718.
  void SetInitVectorValue(int32_t Index, uint8_t Value);
  // Copies 32 bytes from Buffer.
  void SetInitVector(const uint8_t* Buffer);
  const uint8_t* GetInitVector() const { return FInitVector.data(); }
  void MakeRandomInitVector();

  const std::string& Password() const { return FPassword; }
  // Wipes the old password, then takes Value; the key stays as it is.
  void SetPassword(const std::string& Value);
  TVLMCryptoAlgorithm CryptoAlgorithm() const { return FCryptoAlgorithm; }
  void SetCryptoAlgorithm(TVLMCryptoAlgorithm Value) { FCryptoAlgorithm = Value; }
  TVLMCryptoMode CryptoMode() const { return FCryptoMode; }
  void SetCryptoMode(TVLMCryptoMode Value) { FCryptoMode = Value; }
  bool UseInitVector() const { return FUseInitVector; }
  void SetUseInitVector(bool Value) { FUseInitVector = Value; }

  // From another crypto group only: wipes the old password, then copies key, key size, vector,
  // password, algorithm, mode and the vector flag.
  void Assign(const TVLMSettingsGroup& Source) override;

  // Called each time the password has just been wiped (its characters are 0xFF), before it is
  // released or replaced; and by the destructor after key, size and vector are zero. Lets a test
  // see what the group leaves behind. Must not throw (an exception is swallowed).
  std::function<void(const TVLMCryptoParamsEditor&)> OnPasswordWiped;

 private:
  // VLMWipeText on the password, then OnPasswordWiped (when the password was not empty).
  void WipePassword() noexcept;
  // WipePassword, then an empty password.
  void ClearPassword() noexcept;

  std::array<uint8_t, kVLMCryptoKeyBytes> FKey{};
  uint16_t FKeySize = kVLMCryptoKeyBytes;
  std::array<uint8_t, kVLMCryptoInitVectorBytes> FInitVector{};
  std::string FPassword = kDefaultPassword;
  TVLMCryptoAlgorithm FCryptoAlgorithm = craNone;
  TVLMCryptoMode FCryptoMode = acmCTS;
  bool FUseInitVector = false;
};

// Settings of a backup: compression, its own encryption, a description and the block size.
class TVLMBackupParamsEditor : public TVLMSettingsGroup {
 public:
  // The largest block a backup reads and compresses at once (16 MiB): one block is held in
  // memory with its compressed copy.
  static constexpr int32_t kMaxBlockSize = 16 * 1024 * 1024;

  TVLMBackupParamsEditor();
  ~TVLMBackupParamsEditor() override;

  TCompressionAlgorithm CompressionAlgorithm() const { return FCompressionAlgorithm; }
  void SetCompressionAlgorithm(TCompressionAlgorithm Value) { FCompressionAlgorithm = Value; }
  uint8_t CompressionMode() const { return FCompressionMode; }  // the compression level
  void SetCompressionMode(uint8_t Value) { FCompressionMode = Value; }
  TVLMCryptoParamsEditor& CryptoParams() { return *FCryptoParams; }
  const TVLMCryptoParamsEditor& CryptoParams() const { return *FCryptoParams; }
  const std::string& Description() const { return FDescription; }
  void SetDescription(const std::string& Value) { FDescription = Value; }
  int32_t BlockSize() const { return FBlockSize; }
  // Requires 1 <= Value <= kMaxBlockSize, else 10758 (a block of 0 bytes or fewer would never
  // end a backup); the size stays then.
  void SetBlockSize(int32_t Value);

  // Copies BlockSize, Description, the compression, and the crypto group through its Assign.
  void Assign(const TVLMSettingsGroup& Source) override;

 private:
  TCompressionAlgorithm FCompressionAlgorithm = caNone;
  uint8_t FCompressionMode = 1;
  std::unique_ptr<TVLMCryptoParamsEditor> FCryptoParams;
  std::string FDescription;
  int32_t FBlockSize = 102400;
};

// Client/server settings. This system has no client/server mode: the groups only hold what a
// form resource sets.
class TVLMNetworkSettingsEditor : public TVLMSettingsGroup {
 public:
  int32_t PacketSize() const { return FPacketSize; }
  // A value outside 128 .. 65507 is ignored.
  void SetPacketSize(int32_t Value);
  void Assign(const TVLMSettingsGroup& Source) override;

  int32_t MaxThreadCount = 100;
  bool ConnectionParamsTunning = false;
  int32_t TestPacketCount = 8;
  int32_t DisconnectRetryCount = 12;
  int32_t DisconnectDelay = 300;

 protected:
  void AssignNetwork(const TVLMNetworkSettingsEditor& Source);

 private:
  int32_t FPacketSize = 8192;
};

class TVLMClientNetworkSettingsEditor : public TVLMNetworkSettingsEditor {
 public:
  void Assign(const TVLMSettingsGroup& Source) override;
  // Every property into the engine's record.
  void CopySettingsTo(TVLMClientNetworkSettings& Settings) const;

  int32_t ConnectRetryCount = 20;
  int32_t ConnectDelay = 500;
  int32_t StartReceiveTimeOut = 60000;
  int32_t ReceiveTimeOut = 600000;
  int32_t ReceiveSleep = 1;
  int32_t MinSendTimeOut = 10000;
  int32_t SendTimeOut = 180000;
  int32_t WaitForSendSleep = 0;
  int32_t ResendDelay = 300;
  int32_t RequestDelay = 300;
  int32_t WaitForTimeOut = 120000;
  int32_t ThreadsTerminateDelay = 30000;
};

class TVLMConnectionParamsEditor : public TVLMSettingsGroup {
 public:
  static constexpr char kDefaultRemoteHost[] = "127.0.0.1";
  static constexpr char kDefaultDatabaseName[] = "VellumarkDB";

  TVLMConnectionParamsEditor();
  ~TVLMConnectionParamsEditor() override;

  TVLMCryptoParamsEditor& CryptoParams() { return *FCryptoParams; }
  const TVLMCryptoParamsEditor& CryptoParams() const { return *FCryptoParams; }
  TVLMClientNetworkSettingsEditor& NetworkSettings() { return *FNetworkSettings; }
  const TVLMClientNetworkSettingsEditor& NetworkSettings() const { return *FNetworkSettings; }

  // Every property; the two owned groups through their Assign.
  void Assign(const TVLMSettingsGroup& Source) override;
  // Fills Params from the properties (the compression algorithm mapped to the engine's, the
  // crypto group through GetCryptoParams).
  void CopySettingsToConnectParams(TVLMConnectParams& Params) const;
  TVLMConnectParams GetConnectParams() const;

  std::string RemoteHost = kDefaultRemoteHost;
  int32_t RemotePort = 12007;
  int32_t LocalPort = 12008;
  std::string DatabaseName = kDefaultDatabaseName;
  TCompressionAlgorithm CompressionAlgorithm = caNone;
  uint8_t CompressionMode = 1;
  int32_t ServerID = 0;

 private:
  std::unique_ptr<TVLMCryptoParamsEditor> FCryptoParams;
  std::unique_ptr<TVLMClientNetworkSettingsEditor> FNetworkSettings;
};
