// The engines the storage-engine suites run on, and the database each test of such a suite works
// in. A suite that states behaviour every engine shares is a value-parameterised test over
// TVLMEngineKind; it runs on every engine of the table below that has what the suite needs, so
// that an engine joins all of them with one line of that table (and the maker of its test
// database).
//
//   class Writes : public test_support::EngineSuite {};
//   TEST_P(Writes, AnInsertIsReadBack) { auto cursor = Builder().Table("T")...Open(); ... }
//   INSTANTIATE_TEST_SUITE_P(Engines, Writes, test_support::EnginesWith(),
//                            test_support::EngineName);
//
// The database of one test (EngineDatabase) gives the test a connected session and the cursor
// flags of its engine, and is checked when the test ends (CheckConsistency); Reopen closes and
// opens it again between steps of a test. MEMORY and TEMP are the process's built-in databases:
// their test database is a session on them, the check has nothing to look at and reopening
// nothing to do. The disk engine registers its own maker (RegisterEngineDatabaseMaker): a
// database file created in a scratch folder (ScratchFolder.h), a session connected to it, and at
// teardown the file's consistency check; a binary that registers it at static initialisation
// runs the suites over disk files too (EngineTable's Disk row), as engine_tests does.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/foundation/VLMEngine.h"
#include "tests/support/CursorBuilder.h"

// How GoogleTest prints an engine kind: its name.
inline void PrintTo(TVLMEngineKind Kind, std::ostream* Out) {
  *Out << VLMEngineKindName(Kind);
}

namespace test_support {

// What an engine under test does, for the suites that state behaviour only some engines have.
struct EngineUnderTest {
  TVLMEngineKind Kind;
  bool UpdatesRecords;  // updates and deletes single records (not a store of query results)
  bool ForeignKeys;     // holds foreign keys and runs their actions
  bool Transactions;    // its sessions start transactions
  bool CreatesOnOpen;   // opening a missing table creates it from the cursor's definitions
  bool BLOBBlocksStored;  // a stored BLOB value is a block of the process's value table
};

// "Memory", "Temporary", "Disk": the suffix of a parameterised test's name.
inline std::string EngineName(const ::testing::TestParamInfo<TVLMEngineKind>& Info) {
  return VLMEngineKindName(Info.param);
}

// The database one test works in.
class EngineDatabase {
 public:
  explicit EngineDatabase(TVLMEngineKind Kind) : FKind(Kind) {}
  virtual ~EngineDatabase() = default;
  EngineDatabase(const EngineDatabase&) = delete;
  EngineDatabase& operator=(const EngineDatabase&) = delete;

  TVLMEngineKind Kind() const { return FKind; }
  // A connected session on the database.
  virtual TVLMLocalSession& Session() = 0;
  // Runs when the test ends, before the session goes: the database must be consistent. The
  // built-in databases have nothing to check.
  virtual void CheckConsistency() {}
  // Closes the database and opens it again, so that what a test reads next comes from what the
  // database stored (its cursors must be closed). The built-in databases live in the process:
  // nothing happens.
  virtual void Reopen() {}

 private:
  TVLMEngineKind FKind;
};

// A session connected to the built-in database of Kind ("MEMORY" or "TEMP").
class BuiltInEngineDatabase : public EngineDatabase {
 public:
  explicit BuiltInEngineDatabase(TVLMEngineKind Kind) : EngineDatabase(Kind) {
    FSession.DatabaseName =
        Kind == TVLMEngineKind::Memory ? kVLMMemoryDatabaseName : kVLMTemporaryDatabaseName;
    FSession.SetConnected(true);
  }
  ~BuiltInEngineDatabase() override {
    try {
      FSession.SetConnected(false);
    } catch (...) {
      // The session's destructor tries again and swallows.
    }
  }
  TVLMLocalSession& Session() override { return FSession; }

 private:
  TVLMLocalSession FSession;
};

// Makes the test database of one engine; the engine is started.
using EngineDatabaseMaker = std::function<std::unique_ptr<EngineDatabase>()>;

inline std::map<TVLMEngineKind, EngineDatabaseMaker>& EngineDatabaseMakers() {
  static std::map<TVLMEngineKind, EngineDatabaseMaker> makers;
  return makers;
}
// The hook through which an engine whose databases are files brings its test database.
inline void RegisterEngineDatabaseMaker(TVLMEngineKind Kind, EngineDatabaseMaker Maker) {
  EngineDatabaseMakers()[Kind] = std::move(Maker);
}
inline std::unique_ptr<EngineDatabase> MakeEngineDatabase(TVLMEngineKind Kind) {
  const auto it = EngineDatabaseMakers().find(Kind);
  if (it != EngineDatabaseMakers().end()) return it->second();
  return std::make_unique<BuiltInEngineDatabase>(Kind);
}

// The engines the suites run on, one row each. The disk engine's row is there in a test binary
// that links the disk engine and has registered its test database (RegisterEngineDatabaseMaker
// before the suites are instantiated: at static initialisation).
inline std::vector<EngineUnderTest> EngineTable() {
  std::vector<EngineUnderTest> table = {
      // kind, updates records, foreign keys, transactions, creates on open, BLOB blocks stored
      {TVLMEngineKind::Memory, true, true, false, true, true},
      {TVLMEngineKind::Temporary, false, false, false, false, false},
  };
  if (EngineDatabaseMakers().count(TVLMEngineKind::Disk) != 0)
    table.push_back({TVLMEngineKind::Disk, true, true, true, false, false});
  return table;
}

// The row of Kind (every engine has one, the disk engine's where its maker is registered).
inline EngineUnderTest EngineRow(TVLMEngineKind Kind) {
  for (const EngineUnderTest& engine : EngineTable())
    if (engine.Kind == Kind) return engine;
  return EngineUnderTest{Kind, false, false, false, false, false};
}

// The kinds whose row has every flag Need names (none: every engine).
inline ::testing::internal::ParamGenerator<TVLMEngineKind> EnginesWith(
    std::vector<bool EngineUnderTest::*> Need = {}) {
  std::vector<TVLMEngineKind> kinds;
  for (const EngineUnderTest& engine : EngineTable()) {
    bool all = true;
    for (bool EngineUnderTest::*flag : Need) all = all && engine.*flag;
    if (all) kinds.push_back(engine.Kind);
  }
  return ::testing::ValuesIn(kinds);
}

// The kinds whose row lacks the flag Lacks.
inline ::testing::internal::ParamGenerator<TVLMEngineKind> EnginesWithout(
    bool EngineUnderTest::*Lacks) {
  std::vector<TVLMEngineKind> kinds;
  for (const EngineUnderTest& engine : EngineTable())
    if (!(engine.*Lacks)) kinds.push_back(engine.Kind);
  return ::testing::ValuesIn(kinds);
}

// The base of a suite parameterised over the engine: the engine started, the test's database
// made for the parameter, its consistency checked at the end.
class EngineSuite : public ::testing::TestWithParam<TVLMEngineKind> {
 protected:
  EngineSuite() : FDatabase(MakeEngineDatabase(GetParam())) {}
  void TearDown() override { FDatabase->CheckConsistency(); }

  TVLMEngineKind Kind() const { return FDatabase->Kind(); }
  EngineDatabase& Database() const { return *FDatabase; }
  TVLMLocalSession& Session() const { return FDatabase->Session(); }
  // EngineDatabase::Reopen.
  void Reopen() const { FDatabase->Reopen(); }
  // A cursor builder on the test's session with the engine's flags.
  CursorBuilder Builder() const { return CursorBuilder(Session()).Engine(Kind()); }

 private:
  TVLMEngineScope FEngine;
  std::unique_ptr<EngineDatabase> FDatabase;
};

}  // namespace test_support
