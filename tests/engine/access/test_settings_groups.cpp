// The database component's settings groups: defaults and setter rules as one table, the crypto
// group's index and size errors, the wiping of key material, Assign of every group, and the
// backup block size kept within its bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMSettingsGroups.h"
#include "engine/foundation/VLMException.h"

namespace {

// One integer property: its default, then values set and what the property holds afterwards.
struct IntRule {
  const char* Name;
  // Every call builds a new group, so the value read is the group's default.
  std::function<int32_t()> Make;              // a fresh group's value
  // Every call also starts from a new group, so each case is independent of the case before it.
  std::function<int32_t(int32_t)> SetAndGet;  // a fresh group, the value set, the value read
  int32_t Default;
  // Each pair is the value passed to the setter and the value read back afterwards.
  std::vector<std::pair<int32_t, int32_t>> Cases;  // set -> read
};

// Binds a setter and a getter of G into one function; for example RetryCount set to 0 reads 10,
// because the setter ignores 0 and the new group's default remains.
template <class G>
std::function<int32_t(int32_t)> Setter(void (G::*set)(int32_t), int32_t (G::*get)() const) {
  return [set, get](int32_t value) {
    // A new default-constructed group on every call: G must be default-constructible.
    G group;
    (group.*set)(value);
    return (group.*get)();
  };
}

// Binds a getter into a function that reads a new group, for the default check.
template <class G>
std::function<int32_t()> Getter(int32_t (G::*get)() const) {
  return [get] {
    G group;
    return (group.*get)();
  };
}

TEST(SettingsGroups, DefaultsAndSetterRules) {
  using L = TVLMLockParamsEditor;
  using O = TVLMOptionsEditor;
  using B = TVLMBackupParamsEditor;
  using N = TVLMNetworkSettingsEditor;
  // The kinds of rule differ: RetryCount set to -5 keeps its default 10, while PageSize set to 100
  // rises to the lower bound 128 and 70000 falls to 65535; MaxSessionCount at INT32_MIN clamps to
  // 1.
  const std::vector<IntRule> rules = {
      // The lock group ignores a bad value.
      {"RetryCount",
       Getter<L>(&L::RetryCount),
       Setter<L>(&L::SetRetryCount, &L::RetryCount),
       10,
       {{1, 1}, {0, 10}, {-5, 10}, {7, 7}}},
      {"Delay",
       Getter<L>(&L::Delay),
       Setter<L>(&L::SetDelay, &L::Delay),
       500,
       {{0, 0}, {-1, 500}, {1000, 1000}}},
      // The options group clamps to the nearest bound.
      {"MaxSessionCount",
       Getter<O>(&O::MaxSessionCount),
       Setter<O>(&O::SetMaxSessionCount, &O::MaxSessionCount),
       367,
       {{0, 1}, {1, 1}, {1000000, 1000000}, {1000001, 1000000}, {INT32_MIN, 1}}},
      {"PageSize",
       Getter<O>(&O::PageSize),
       Setter<O>(&O::SetPageSize, &O::PageSize),
       4096,
       {{100, 128}, {128, 128}, {65535, 65535}, {70000, 65535}, {8192, 8192}}},
      {"ExtentPageCount",
       Getter<O>(&O::ExtentPageCount),
       Setter<O>(&O::SetExtentPageCount, &O::ExtentPageCount),
       8,
       {{3, 4}, {4, 4}, {100, 100}, {101, 100}}},
      {"RandomSearchRetryCount",
       Getter<O>(&O::RandomSearchRetryCount),
       Setter<O>(&O::SetRandomSearchRetryCount, &O::RandomSearchRetryCount),
       10,
       {{0, 1}, {100, 100}, {101, 100}}},
      {"BlockSize",
       Getter<B>(&B::BlockSize),
       Setter<B>(&B::SetBlockSize, &B::BlockSize),
       102400,
       {{1, 1}, {B::kMaxBlockSize, B::kMaxBlockSize}, {4096, 4096}}},
      // The network group ignores a packet size outside 128 .. 65507.
      {"PacketSize",
       Getter<N>(&N::PacketSize),
       Setter<N>(&N::SetPacketSize, &N::PacketSize),
       8192,
       {{127, 8192}, {128, 128}, {65507, 65507}, {65508, 8192}}},
  };
  for (const IntRule& rule : rules) {
    // Every failure names the rule it came from.
    SCOPED_TRACE(rule.Name);
    EXPECT_EQ(rule.Make(), rule.Default);
    // The streamed "set" value shows which case failed within a rule.
    for (const auto& [set, read] : rule.Cases)
      EXPECT_EQ(rule.SetAndGet(set), read) << "set " << set;
  }
}

TEST(SettingsGroups, OtherDefaults) {
  TVLMCryptoParamsEditor crypto;
  EXPECT_EQ(crypto.GetKeySize(), 56);
  // The maximum key size (56) and the vector size (32) are static, and they set the loop bounds
  // here and below.
  EXPECT_EQ(TVLMCryptoParamsEditor::GetMaxKeySize(), 56);
  EXPECT_EQ(TVLMCryptoParamsEditor::GetVectorSize(), 32);
  EXPECT_EQ(crypto.Password(), "VLMhedgerow");
  EXPECT_EQ(crypto.CryptoAlgorithm(), craNone);
  EXPECT_EQ(crypto.CryptoMode(), acmCTS);
  EXPECT_FALSE(crypto.UseInitVector());
  // Every key and vector byte of a new group is zero.
  for (int i = 0; i < 56; ++i) EXPECT_EQ(crypto.GetKey()[i], 0);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(crypto.GetInitVector()[i], 0);

  TVLMBackupParamsEditor backup;
  EXPECT_EQ(backup.CompressionAlgorithm(), caNone);
  EXPECT_EQ(backup.CompressionMode(), 1);
  EXPECT_EQ(backup.Description(), "");
  // The backup group holds its own crypto group, with the same default password as a standalone
  // one.
  EXPECT_EQ(backup.CryptoParams().Password(), "VLMhedgerow");

  TVLMConnectionParamsEditor connection;
  EXPECT_EQ(connection.RemotePort, 12007);
  EXPECT_EQ(connection.LocalPort, 12008);
  EXPECT_EQ(connection.ServerID, 0);
  EXPECT_EQ(connection.NetworkSettings().ConnectRetryCount, 20);
  EXPECT_EQ(connection.NetworkSettings().ThreadsTerminateDelay, 30000);
  // GetConnectParams flattens the connection group, its network settings and its crypto group into
  // one engine record.
  const TVLMConnectParams params = connection.GetConnectParams();
  EXPECT_EQ(params.RemoteHost, connection.RemoteHost);
  EXPECT_EQ(params.NetworkSettings.PacketSize, 8192);
  EXPECT_EQ(params.CryptoInfo.Password, "VLMhedgerow");
}

TEST(SettingsGroups, OptionsRecordsPassUnclamped) {
  TVLMOptionsEditor options;
  // A whole record goes in without the setters' clamping: PageSize 100000 is above 65535 and
  // ExtentPageCount 1 is below 4, yet both are read back unchanged.
  options.SetOptions({2, 100000, 1, 500});
  const TVLMOptions read = options.GetOptions();
  EXPECT_EQ(read.MaxSessionCount, 2);
  EXPECT_EQ(read.PageSize, 100000);
  EXPECT_EQ(read.ExtentPageCount, 1);
  EXPECT_EQ(read.RandomSearchRetryCount, 500);

  TVLMLockParamsEditor lock;
  // The lock record also goes in as it is, then comes back whole through GetLockParams.
  lock.SetLockParams({3, 25});
  EXPECT_EQ(lock.GetLockParams().RetryCount, 3);
  EXPECT_EQ(lock.GetLockParams().Delay, 25);
}

// Runs Action and expects EVLMException with Code and exactly Text (before the code's suffix).
void ExpectEngineError(const std::function<void()>& Action, int32_t Code, const std::string& Text) {
  // Expects the message to be Text, then " - Native error: " and the code; for example code 10717
  // ends the message with "- Native error: 10717". Any other exception type escapes the catch and
  // fails the test through gtest.
  try {
    Action();
    // This line is reached only when Action returned without throwing.
    ADD_FAILURE() << "no error, expected " << Code;
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, Code);
    EXPECT_EQ(e.Message(), Text + " - Native error: " + std::to_string(Code));
  }
}

// Each accessor reports its own code, from 10717 to 10723, so the code tells which call failed.
TEST(SettingsGroups, CryptoIndexAndSizeErrors) {
  TVLMCryptoParamsEditor c;
  // Fifty-seven zero bytes: one more than the maximum key size.
  const uint8_t bytes[57] = {};
  auto vectorText = [](int i) {
    return "Error setting InitVector, invalid index = " + std::to_string(i) +
           ". Index should be >= 0 and < 32";
  };
  auto sizeText = [](int n) {
    return "Error setting Key, invalid KeySize = " + std::to_string(n) +
           ". KeySize should be >= 0 and < 56";
  };
  auto indexText = [](int i, int size) {
    return "Error setting Key, invalid index = " + std::to_string(i) +
           ". Index should be >= 0 and < " + std::to_string(size);
  };
  // Index 32 equals the vector size, so it is one past the last valid index, 31.
  ExpectEngineError([&] { c.GetInitVectorValue(32); }, 10717, vectorText(32));
  ExpectEngineError([&] { c.GetInitVectorValue(-1); }, 10717, vectorText(-1));
  ExpectEngineError([&] { c.SetInitVectorValue(32, 1); }, 10718, vectorText(32));
  ExpectEngineError([&] { c.SetKey(bytes, 57); }, 10719, sizeText(57));
  ExpectEngineError([&] { c.SetKey(bytes, -1); }, 10719, sizeText(-1));
  ExpectEngineError([&] { c.SetKeySize(57); }, 10720, sizeText(57));
  // The upper bound in the message is the current key size: 56 here, and 0 after SetKeySize(0)
  // further down.
  ExpectEngineError([&] { c.GetKeyValue(56); }, 10721, indexText(56, 56));
  ExpectEngineError([&] { c.SetKeyValue(-1, 0); }, 10722, indexText(-1, 56));
  ExpectEngineError([&] { c.MakeRandomKey(57); }, 10723, sizeText(57));
  // Nothing changed on the way: the password is still there.
  EXPECT_EQ(c.Password(), "VLMhedgerow");

  // A key size of exactly 56 is accepted, although the message names 56 as exclusive.
  c.SetKeySize(56);
  // The value 56 that the message names is accepted by SetKeySize, SetKey and MakeRandomKey alike.
  EXPECT_EQ(c.GetKeySize(), 56);
  c.SetKey(bytes, 56);
  c.MakeRandomKey(56);
  EXPECT_EQ(c.GetKeySize(), 56);
  c.SetKeySize(0);
  // With a key size of 0, no index is valid, not even 0.
  ExpectEngineError([&] { c.GetKeyValue(0); }, 10721, indexText(0, 0));
  // Index 31 is the last valid byte of the 32-byte vector.
  c.SetInitVectorValue(31, 0xAB);
  EXPECT_EQ(c.GetInitVectorValue(31), 0xAB);
}

TEST(SettingsGroups, KeyAndPasswordReplaceEachOther) {
  TVLMCryptoParamsEditor c;
  // A raw key empties the password ...
  c.SetPassword("secret");
  // Setting the key size counts as a raw key change, just as SetKeyValue, SetKey and MakeRandomKey
  // do.
  c.SetKeySize(16);
  EXPECT_EQ(c.Password(), "");
  c.SetPassword("again");
  c.SetKeyValue(3, 0x42);
  EXPECT_EQ(c.Password(), "");
  const uint8_t key[4] = {1, 2, 3, 4};
  c.SetPassword("again");
  c.SetKey(key, 4);
  EXPECT_EQ(c.Password(), "");
  // SetKey takes its key size from its count argument, here 4.
  EXPECT_EQ(c.GetKeySize(), 4);
  c.SetPassword("again");
  c.MakeRandomKey(8);
  EXPECT_EQ(c.Password(), "");
  EXPECT_EQ(c.GetKeySize(), 8);
  // ... while a password leaves the key as it is.
  c.SetKey(key, 4);
  c.SetPassword("later");
  EXPECT_EQ(c.GetKeySize(), 4);
  // GetKeyValue(3) reads the fourth byte of {1, 2, 3, 4}, which is 4.
  EXPECT_EQ(c.GetKeyValue(3), 4);
}

TEST(SettingsGroups, WipeTextOverwritesEveryCharacter) {
  // The cases cover an empty text, one character, a long text and a text with a NUL inside.
  for (const std::string& text : {std::string(), std::string("a"), std::string("VLMhedgerow"),
                                  std::string(200, 'x'), std::string("nul\0inside", 10)}) {
    std::string wiped = text;
    VLMWipeText(wiped);
    // The wipe writes 0xFF over every byte, embedded NUL included, and keeps the length; an empty
    // text stays empty.
    EXPECT_EQ(wiped, std::string(text.size(), '\xFF'));
  }
}

// Records what the password held each time the group reported a wipe.
struct WipeLog {
  std::vector<std::string> Passwords;
  // Holds one entry per wipe: true only if the key size was 0 and all 56 key bytes and 32 vector
  // bytes were zero at that moment.
  std::vector<bool> KeyZero;
  void Attach(TVLMCryptoParamsEditor& c) {
    // The handler captures this, so the WipeLog must outlive the group; the destructor case
    // declares the log outside the group's block for that reason.
    c.OnPasswordWiped = [this](const TVLMCryptoParamsEditor& g) {
      Passwords.push_back(g.Password());
      bool zero = g.GetKeySize() == 0;
      for (int i = 0; i < 56; ++i) zero = zero && g.GetKey()[i] == 0;
      for (int i = 0; i < 32; ++i) zero = zero && g.GetInitVector()[i] == 0;
      KeyZero.push_back(zero);
    };
  }
};

TEST(SettingsGroups, PasswordWipedWhenReplacedKeyedOrDestroyed) {
  // "secret" has six characters, so after its wipe the password reads as six 0xFF bytes.
  const std::string ff6(6, '\xFF');
  struct Case {
    const char* Name;
    std::function<void(TVLMCryptoParamsEditor&)> Action;
  };
  const uint8_t key[2] = {9, 9};
  const std::vector<Case> cases = {
      {"SetPassword", [](TVLMCryptoParamsEditor& c) { c.SetPassword("other"); }},
      {"SetKeySize", [](TVLMCryptoParamsEditor& c) { c.SetKeySize(8); }},
      {"SetKeyValue", [](TVLMCryptoParamsEditor& c) { c.SetKeyValue(0, 1); }},
      {"SetKey", [&key](TVLMCryptoParamsEditor& c) { c.SetKey(key, 2); }},
      {"MakeRandomKey", [](TVLMCryptoParamsEditor& c) { c.MakeRandomKey(4); }},
      {"SetCryptoParams", [](TVLMCryptoParamsEditor& c) { c.SetCryptoParams(TVLMCryptoInfo()); }},
      {"Assign",
       [](TVLMCryptoParamsEditor& c) {
         TVLMCryptoParamsEditor other;
         c.Assign(other);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    WipeLog log;
    {
      TVLMCryptoParamsEditor c;
      c.SetPassword("secret");
      // Attaching after SetPassword("secret") keeps that call's own wipe of the earlier password
      // out of the log.
      log.Attach(c);
      k.Action(c);
      // Each action wipes the old password exactly once before the new value takes its place.
      ASSERT_EQ(log.Passwords.size(), 1u);
      EXPECT_EQ(log.Passwords[0], ff6);
    }
  }
  // The destructor: key, size and vector zero, and the password 0xFF for its length.
  WipeLog log;
  {
    // The handler fires from this group's destructor at the closing brace, and reads the group
    // while it is being destroyed.
    TVLMCryptoParamsEditor c;
    c.MakeRandomKey(56);
    c.MakeRandomInitVector();
    c.SetPassword("secret");
    log.Attach(c);
  }
  ASSERT_EQ(log.Passwords.size(), 1u);
  EXPECT_EQ(log.Passwords[0], ff6);
  // The key, its size and the vector were already zero when the destructor reported the wipe.
  EXPECT_TRUE(log.KeyZero[0]);
}

TEST(SettingsGroups, AssignCopiesEveryField) {
  TVLMCryptoParamsEditor source;
  source.MakeRandomKey(20);
  source.SetPassword("pw");
  source.MakeRandomInitVector();
  source.SetCryptoAlgorithm(craTwofish_256);
  source.SetCryptoMode(acmOFB);
  // UseInitVector is false here, but Assign still copies the vector.
  source.SetUseInitVector(false);  // the vector is copied whatever this says
  TVLMCryptoParamsEditor target;
  target.Assign(source);
  EXPECT_EQ(target.GetKeySize(), 20);
  // All 56 key bytes are compared, not only the 20 in use.
  EXPECT_EQ(std::vector<uint8_t>(target.GetKey(), target.GetKey() + 56),
            std::vector<uint8_t>(source.GetKey(), source.GetKey() + 56));
  EXPECT_EQ(std::vector<uint8_t>(target.GetInitVector(), target.GetInitVector() + 32),
            std::vector<uint8_t>(source.GetInitVector(), source.GetInitVector() + 32));
  EXPECT_EQ(target.Password(), "pw");
  EXPECT_EQ(target.CryptoAlgorithm(), craTwofish_256);
  EXPECT_EQ(target.CryptoMode(), acmOFB);
  // A group of another class is ignored.
  TVLMLockParamsEditor lock;
  // Assigning a group of another class leaves the target unchanged.
  target.Assign(lock);
  EXPECT_EQ(target.Password(), "pw");
  // The round trip through the engine's record keeps every field too.
  TVLMCryptoParamsEditor viaRecord;
  // The record returned by GetCryptoParams carries the key, the vector and the key size.
  viaRecord.SetCryptoParams(source.GetCryptoParams());
  EXPECT_EQ(viaRecord.GetCryptoParams().Key, source.GetCryptoParams().Key);
  EXPECT_EQ(viaRecord.GetCryptoParams().InitVector, source.GetCryptoParams().InitVector);
  EXPECT_EQ(viaRecord.GetCryptoParams().KeySize, 20);

  TVLMLockParamsEditor lockSource;
  lockSource.SetRetryCount(3);
  lockSource.SetDelay(7);
  TVLMLockParamsEditor lockTarget;
  lockTarget.Assign(lockSource);
  EXPECT_EQ(lockTarget.RetryCount(), 3);
  EXPECT_EQ(lockTarget.Delay(), 7);

  TVLMOptionsEditor optionsSource;
  // The record's fields are MaxSessionCount, PageSize, ExtentPageCount and RandomSearchRetryCount,
  // in that order.
  optionsSource.SetOptions({5, 8192, 16, 20});
  TVLMOptionsEditor optionsTarget;
  optionsTarget.Assign(optionsSource);
  EXPECT_EQ(optionsTarget.MaxSessionCount(), 5);
  EXPECT_EQ(optionsTarget.PageSize(), 8192);
  EXPECT_EQ(optionsTarget.ExtentPageCount(), 16);
  EXPECT_EQ(optionsTarget.RandomSearchRetryCount(), 20);

  TVLMBackupParamsEditor backupSource;
  backupSource.SetBlockSize(4096);
  backupSource.SetDescription("weekly");
  backupSource.SetCompressionAlgorithm(caBZIP);
  backupSource.SetCompressionMode(9);
  backupSource.CryptoParams().SetPassword("backup");
  TVLMBackupParamsEditor backupTarget;
  backupTarget.Assign(backupSource);
  EXPECT_EQ(backupTarget.BlockSize(), 4096);
  EXPECT_EQ(backupTarget.Description(), "weekly");
  EXPECT_EQ(backupTarget.CompressionAlgorithm(), caBZIP);
  EXPECT_EQ(backupTarget.CompressionMode(), 9);
  EXPECT_EQ(backupTarget.CryptoParams().Password(), "backup");

  TVLMConnectionParamsEditor connectionSource;
  connectionSource.RemoteHost = "server";
  connectionSource.RemotePort = 1;
  connectionSource.LocalPort = 2;
  connectionSource.DatabaseName = "db";
  connectionSource.CompressionAlgorithm = caPPM;
  connectionSource.CompressionMode = 5;
  connectionSource.ServerID = 3;
  connectionSource.CryptoParams().SetCryptoAlgorithm(craBlowfish);
  // 512 lies inside 128 .. 65507, so SetPacketSize keeps it.
  connectionSource.NetworkSettings().SetPacketSize(512);
  connectionSource.NetworkSettings().ConnectDelay = 77;
  connectionSource.NetworkSettings().DisconnectDelay = 88;
  TVLMConnectionParamsEditor connectionTarget;
  connectionTarget.Assign(connectionSource);
  const TVLMConnectParams params = connectionTarget.GetConnectParams();
  EXPECT_EQ(params.RemoteHost, "server");
  EXPECT_EQ(params.RemotePort, 1);
  EXPECT_EQ(params.LocalPort, 2);
  EXPECT_EQ(params.DatabaseName, "db");
  // The group's caPPM turns into acaPPM in the engine record, which is a different enumeration.
  EXPECT_EQ(params.CompressionAlgorithm, acaPPM);
  EXPECT_EQ(params.CompressionMode, 5);
  EXPECT_EQ(params.ServerID, 3);
  EXPECT_EQ(params.CryptoInfo.CryptoAlgorithm, craBlowfish);
  EXPECT_EQ(params.NetworkSettings.PacketSize, 512);
  EXPECT_EQ(params.NetworkSettings.ConnectDelay, 77);
  EXPECT_EQ(params.NetworkSettings.DisconnectDelay, 88);
}

TEST(SettingsGroups, BackupBlockSizeOutsideItsBoundsIsRefused) {
  // "%d" stands for the refused value; the bounds are 1 and kMaxBlockSize, both inclusive.
  const std::string text =
      "Invalid backup block size = %d. Block size should be >= 1 and <= 16777216";
  for (const int32_t bad :
       {0, -1, INT32_MIN, TVLMBackupParamsEditor::kMaxBlockSize + 1, INT32_MAX}) {
    TVLMBackupParamsEditor backup;
    std::string expected = text;
    // For example, bad = 0 gives "Invalid backup block size = 0. Block size should be >= 1 and <=
    // 16777216".
    expected.replace(expected.find("%d"), 2, std::to_string(bad));
    ExpectEngineError([&] { backup.SetBlockSize(bad); }, kVLMCodeBackupBlockSize, expected);
    // A refused size leaves the default of 102400 in place.
    EXPECT_EQ(backup.BlockSize(), 102400);
  }
}

}  // namespace
