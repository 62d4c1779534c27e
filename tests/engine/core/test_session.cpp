// The base session: its abstract and unsupported slots, per-session named values, the wiping of
// its secrets on destruction, and the base of the SQL processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/VLMBase.h"
#include "engine/foundation/VLMException.h"
#include "platform/SysUtils.h"

namespace session_test {

// A session whose connection is a flag; it records the calls it sees in Log.
class TFakeSession : public TVLMBaseSession {
 public:
  explicit TFakeSession(std::vector<std::string>& log) : FLog(log) {}
  ~TFakeSession() override { CloseSession(); }

  bool GetConnected() override { return FConnected; }
  void SetConnected(bool Value) override {
    FLog.push_back(Value ? "connect" : "disconnect");
    if (!Value && FailDisconnect) throw std::runtime_error("disconnect failed");
    FConnected = Value;
  }

  bool FailDisconnect = false;

 private:
  std::vector<std::string>& FLog;
  bool FConnected = false;
};

// A processor whose OpenQuery answers a fixed cursor after the base's work.
class TFakeProcessor : public TVLMSQLProcessor {
 public:
  using TVLMSQLProcessor::TVLMSQLProcessor;
  TVLMCursor* OpenQuery() override {
    TVLMSQLProcessor::OpenQuery();
    ++Opened;
    return Result;
  }
  TVLMCursor* Result = nullptr;
  int Opened = 0;
};

// What the destructor left in the session when it called OnSecretsWiped.
struct WipeSeen {
  bool Called = false;
  std::string CryptoPassword;
  std::string ConnectionPassword;
  bool KeyZero = false, VectorZero = false;
  uint16_t KeySize = 1;
  TVLMCryptoAlgorithm Algorithm = craBlowfish;
  bool UseInitVector = true;
};

void Watch(TVLMBaseSession& session, WipeSeen& seen, std::vector<std::string>& log) {
  session.OnSecretsWiped = [&seen, &log](const TVLMBaseSession& s) {
    log.push_back("wiped");
    seen.Called = true;
    seen.CryptoPassword = s.CryptoInfo.Password;
    seen.ConnectionPassword = s.ConnectionParams.Password;
    seen.KeyZero = std::all_of(s.CryptoInfo.Key.begin(), s.CryptoInfo.Key.end(),
                               [](uint8_t b) { return b == 0; });
    seen.VectorZero = std::all_of(s.CryptoInfo.InitVector.begin(), s.CryptoInfo.InitVector.end(),
                                  [](uint8_t b) { return b == 0; });
    seen.KeySize = s.CryptoInfo.KeySize;
    seen.Algorithm = s.CryptoInfo.CryptoAlgorithm;
    seen.UseInitVector = s.CryptoInfo.UseInitVector;
  };
}

void FillSecrets(TVLMBaseSession& session) {
  session.CryptoInfo.Password = "s3cret-passphrase";
  session.CryptoInfo.Key.fill(0xA5);
  session.CryptoInfo.InitVector.fill(0x5A);
  session.CryptoInfo.KeySize = 32;
  session.CryptoInfo.CryptoAlgorithm = craRijndael_256;
  session.CryptoInfo.CryptoMode = acmCBC;
  session.CryptoInfo.UseInitVector = true;
  session.ConnectionParams.Password = "second";
}

}  // namespace session_test

using session_test::TFakeProcessor;
using session_test::TFakeSession;
using session_test::WipeSeen;

TEST(Session, ConstructionLeavesANotConnectedSession) {
  std::vector<std::string> log;
  TFakeSession session(log);
  EXPECT_EQ(session.SessionID, -1);
  EXPECT_EQ(session.NamedObjectCount(), 0);
  EXPECT_EQ(session.CryptoInfo.CryptoAlgorithm, craNone);
  EXPECT_TRUE(session.CryptoInfo.Password.empty());
  EXPECT_TRUE(session.ConnectionParams.Password.empty());
}

// Slots an engine kind must supply raise the abstract error; the database-level operations that
// the base does not support raise their own codes; the notifications do nothing.
TEST(Session, BaseSlotsAreAbstractUnsupportedOrEmpty) {
  TVLMBaseSession session;
  TStringList list;
  const std::vector<std::pair<const char*, std::function<void()>>> abstractSlots = {
      {"GetConnected", [&] { session.GetConnected(); }},
      {"SetConnected", [&] { session.SetConnected(true); }},
      {"FlushFileBuffers", [&] { session.FlushFileBuffers(); }},
      {"GetFormatVersion", [&] { session.GetFormatVersion(); }},
      {"GetTotalPageCount", [&] { session.GetTotalPageCount(); }},
      {"GetFreePageCount", [&] { session.GetFreePageCount(); }},
      {"IsDatabaseEncrypted", [&] { session.IsDatabaseEncrypted(); }},
      {"IsDatabaseEncryptedByPassword", [&] { session.IsDatabaseEncryptedByPassword(); }},
      {"IsCryptoParamsValid", [&] { session.IsCryptoParamsValid(); }},
      {"GetDatabaseExists", [&] { session.GetDatabaseExists(); }},
      {"GetTablesList", [&] { session.GetTablesList(list); }},
      {"TableExists", [&] { session.TableExists("plant"); }},
      {"MakeExeDatabase", [&] { session.MakeExeDatabase("a", "b"); }},
      {"RemoveDatabaseFromExe", [&] { session.RemoveDatabaseFromExe(); }},
      {"IsVellumarkDatabaseFile", [&] { session.IsVellumarkDatabaseFile(); }},
      {"GetInTransaction", [&] { session.GetInTransaction(); }},
      {"StartTransaction", [&] { session.StartTransaction(); }},
      {"Commit", [&] { session.Commit(true); }},
      {"Rollback", [&] { session.Rollback(); }},
  };
  for (const auto& [name, call] : abstractSlots) EXPECT_THROW(call(), EAbstractError) << name;

  const std::vector<std::pair<int32_t, std::function<void()>>> unsupported = {
      {10888, [&] { session.CreateDatabase(); }},
      {10889, [&] { session.DeleteDatabase(); }},
      {10890, [&] { session.RenameDatabase("other"); }},
  };
  for (const auto& [code, call] : unsupported) {
    try {
      call();
      ADD_FAILURE() << code << " not raised";
    } catch (const EVLMException& e) {
      EXPECT_EQ(e.NativeError, code);
      EXPECT_EQ(e.Message(),
                "Error - operation is not supported - Native error: " + std::to_string(code));
    }
  }
  EXPECT_EQ(abstractSlots.size() + unsupported.size() + 3, 25u);
  uint8_t data[4] = {};
  EXPECT_NO_THROW(session.ReceiveData(data, 4));
  EXPECT_NO_THROW(session.OnDisconnect());
  EXPECT_NO_THROW(session.RemoveAllLocks());
}

// Named values: one object per exact name, the last value kept; "A" and "a" are two names.
TEST(Session, SequenceValuesAreKeptPerExactName) {
  std::vector<std::string> log;
  TFakeSession session(log);
  EXPECT_EQ(session.GetNamedObject("plant_id"), nullptr);
  session.SetSequenceValue("plant_id", 5);
  session.SetSequenceValue("plant_id", 9);
  ASSERT_EQ(session.NamedObjectCount(), 1);
  auto* value =
      dynamic_cast<TVLMSessionNamedObjectSequenceValue*>(session.GetNamedObject("plant_id"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->Value, 9);

  session.SetSequenceValue("a", 1);
  EXPECT_EQ(session.GetNamedObject("A"), nullptr);
  session.SetSequenceValue("A", 2);
  EXPECT_EQ(session.NamedObjectCount(), 3);
  EXPECT_EQ(static_cast<TVLMSessionNamedObjectSequenceValue*>(session.GetNamedObject("a"))->Value,
            1);
  EXPECT_EQ(static_cast<TVLMSessionNamedObjectSequenceValue*>(session.GetNamedObject("A"))->Value,
            2);
  EXPECT_EQ(session.GetNamedObject("Plant_id"), nullptr);

  // The same values, as the sequence manager reads them through the session's interface.
  TVLMSessionSequenceValues& values = session;
  int64_t last = 0;
  EXPECT_TRUE(values.GetSequenceValue("plant_id", last));
  EXPECT_EQ(last, 9);
  EXPECT_FALSE(values.GetSequenceValue("Plant_id", last));
  values.SetSequenceValue(std::string("plant_id"), 10);
  EXPECT_TRUE(values.GetSequenceValue("plant_id", last));
  EXPECT_EQ(last, 10);

  // A name is a short string: only its first 255 characters are kept.
  const std::string longName(300, 'q');
  session.SetSequenceValue(longName, 7);
  EXPECT_EQ(session.GetNamedObject(longName), nullptr);
  ASSERT_NE(session.GetNamedObject(longName.substr(0, 255)), nullptr);
  session.SetSequenceValue(longName, 8);
  EXPECT_EQ(session.NamedObjectCount(), 4);
}

// The sequence manager sets a value through the session's interface at every row it draws; that
// path names the same objects as a short string of the name does. Each case sets through the
// interface, then through a short string of the other name, and must land on one object.
TEST(Session, InterfaceSetsNameTheObjectsAShortStringNames) {
  struct TCase {
    std::string ViaInterface;
    std::string ViaShortString;
    bool SameObject;
  };
  const std::string cut(255, 'n');
  const TCase cases[] = {
      {"$S_Autoinc$plants$ID", "$S_Autoinc$plants$ID", true},  // past the inline string room
      {"", "", true},
      {cut, cut, true},
      {cut + "tail", cut, true},        // only the first 255 characters name it
      {cut + "tail", cut + "x", true},  // differences past them do not count
      {cut.substr(0, 254), cut, false},
      {"Plants", "plants", false},  // exact names
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ViaInterface.size() << "/" << c.ViaShortString.size()
                                    << " " << c.ViaInterface.substr(0, 12));
    std::vector<std::string> log;
    TFakeSession session(log);
    TVLMSessionSequenceValues& values = session;
    values.SetSequenceValue(c.ViaInterface, 3);
    values.SetSequenceValue(c.ViaInterface, 4);  // the second value goes to the same object
    ASSERT_EQ(session.NamedObjectCount(), 1);
    session.SetSequenceValue(TVLMShortString(c.ViaShortString), 11);
    EXPECT_EQ(session.NamedObjectCount(), c.SameObject ? 1 : 2);
    int64_t last = 0;
    ASSERT_TRUE(values.GetSequenceValue(c.ViaInterface.substr(0, 255), last));
    EXPECT_EQ(last, c.SameObject ? 11 : 4);
    EXPECT_EQ(session.GetNamedObject(c.ViaInterface.substr(0, 255))->Name,
              c.ViaInterface.substr(0, 255));
  }
}

// A session destroyed while connected is disconnected first; then both passwords are
// overwritten in place (same length, all zero bytes) and the encryption settings zero-filled
// before anything is released.
TEST(Session, DestructionDisconnectsThenWipesTheSecrets) {
  std::vector<std::string> log;
  WipeSeen seen;
  {
    TFakeSession session(log);
    session.SetConnected(true);
    session_test::FillSecrets(session);
    session.SetSequenceValue("s", 1);
    session_test::Watch(session, seen, log);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"connect", "disconnect", "wiped"}));
  ASSERT_TRUE(seen.Called);
  EXPECT_EQ(seen.CryptoPassword, std::string(17, '\0'));
  EXPECT_EQ(seen.ConnectionPassword, std::string(6, '\0'));
  EXPECT_TRUE(seen.KeyZero);
  EXPECT_TRUE(seen.VectorZero);
  EXPECT_EQ(seen.KeySize, 0);
  EXPECT_EQ(seen.Algorithm, craNone);
  EXPECT_FALSE(seen.UseInitVector);
}

// A session that is not connected is not disconnected again; a failing disconnect does not stop
// the wipe and does not leave the destructor.
TEST(Session, DestructionWipesEvenWhenDisconnectingFails) {
  std::vector<std::string> log;
  WipeSeen seen;
  { TFakeSession session(log); }
  EXPECT_TRUE(log.empty());

  {
    TFakeSession session(log);
    session.SetConnected(true);
    session.FailDisconnect = true;
    session_test::FillSecrets(session);
    session_test::Watch(session, seen, log);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"connect", "disconnect", "wiped"}));
  EXPECT_EQ(seen.CryptoPassword, std::string(17, '\0'));
  EXPECT_TRUE(seen.KeyZero);
}

TEST(Session, ConnectionParamsClearWipesAndReleases) {
  TVLMSessionConnectionParams params;
  params.Password = "abc";
  params.WipePassword();
  EXPECT_EQ(params.Password, std::string(3, '\0'));
  params.Clear();
  EXPECT_TRUE(params.Password.empty());
}

// The SQL-processor base: statement text, parameters, and OpenQuery reached through
// ExecuteQuery.
TEST(SQLProcessor, BaseKeepsTheTextAndRunsOpenQuery) {
  int owner = 0;
  auto* dataset = reinterpret_cast<TDataSet*>(&owner);
  TVLMSQLProcessor base(dataset);
  EXPECT_EQ(base.GetDataset(), dataset);
  EXPECT_EQ(base.GetSQL(), "");
  EXPECT_EQ(base.Params().GetCount(), 0);
  base.PrepareStatement("SELECT * FROM plant");
  EXPECT_EQ(base.GetSQL(), "SELECT * FROM plant");
  base.PrepareStatement(nullptr);
  EXPECT_EQ(base.GetSQL(), "");
  base.RowsAffected = 12;
  base.ReadOnly = true;
  EXPECT_EQ(base.ExecuteQuery(), nullptr);
  EXPECT_EQ(base.RowsAffected, 0);
  EXPECT_FALSE(base.ReadOnly);

  TVLMCursor result;
  TFakeProcessor processor(nullptr);
  processor.Result = &result;
  processor.RowsAffected = 3;
  EXPECT_EQ(processor.ExecuteQuery(), &result);
  EXPECT_EQ(processor.Opened, 1);
  EXPECT_EQ(processor.RowsAffected, 0);
}
