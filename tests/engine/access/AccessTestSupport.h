// Helpers of the access component tests: a fixture that starts the access layer for each test
// and gives it a scratch folder, the making of a real database file, and checks of engine and
// database errors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/access/VLMSessions.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/foundation/VLMException.h"
#include "platform/db/DBError.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/ScratchFolder.h"

namespace access_test {

// Makes a new, empty database file FileName (plain, or keyed by Crypto).
inline void CreateDatabaseFile(const std::string& FileName,
                               const TVLMCryptoInfo& Crypto = TVLMCryptoInfo()) {
  TVLMLocalSession session;
  session.DatabaseName = FileName;
  session.DatabaseFileName = FileName;
  session.Settings = TVLMOptions();
  session.LockParams = TVLMLockParams{2, 1};
  session.CryptoInfo = Crypto;
  session.CreateDatabase();
}

// Runs Action and expects EVLMException with Code and the text Text (before " - Native error").
inline void ExpectEngineError(const std::function<void()>& Action, int32_t Code,
                              const std::string& Text) {
  try {
    Action();
    ADD_FAILURE() << "no error, expected " << Code;
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, Code) << e.Message();
    EXPECT_EQ(e.Message(), Text + " - Native error: " + std::to_string(Code));
  }
}

// Runs Action and expects the class library's database error with exactly Text.
inline void ExpectDatabaseError(const std::function<void()>& Action, const std::string& Text) {
  try {
    Action();
    ADD_FAILURE() << "no error, expected \"" << Text << "\"";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), Text);
  }
}

// Every test runs with the access layer started, and a scratch folder of its own.
class AccessTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& Name) const { return FDir.File(Name); }
  // Creates the database file `File` through a component of its own (Blowfish/CTS with
  // `Password` when one is given, else plain), which is freed again.
  static void CreateWithComponent(const std::string& File, const char* Password = nullptr) {
    auto* creator = NewComponent<TVLMDatabase>(DefaultSession);
    creator->SetDatabaseName("Creator");
    creator->SetDatabaseFileName(File);
    if (Password != nullptr) {
      creator->CryptoParams().SetCryptoAlgorithm(craBlowfish);
      creator->CryptoParams().SetCryptoMode(acmCTS);
      creator->CryptoParams().SetPassword(Password);
    }
    creator->CreateDatabase();
    delete creator;
  }

  TVLMMainScope FAccess;
  test_support::ScratchFolder FDir{"sowbrook-access"};
};

// A child process's side that holds a database file: "open" connects an engine session of its
// own to FileName, "close" drops it.
inline test_support::ChildPeer::Handler FileHoldingPeer(const std::string& FileName) {
  auto session = std::make_shared<std::unique_ptr<TVLMLocalSession>>();
  return [session, FileName](const std::string& command) -> std::string {
    if (command == "open") {
      auto made = std::make_unique<TVLMLocalSession>();
      made->DatabaseName = "Holder";
      made->DatabaseFileName = FileName;
      made->Settings = TVLMOptions();
      made->LockParams = TVLMLockParams{2, 1};
      made->SetConnected(true);
      *session = std::move(made);
      return "1";
    }
    if (command == "close") {
      session->reset();
      return "1";
    }
    return "E:unknown command";
  };
}

}  // namespace access_test
