// A new record takes the default values and auto-increment values that the table's definitions
// hold when the record is made. The defaults change between inserts through a restructure: by
// the inserting component's own session, by another session of this process and by another
// process, on MEMORY and on database files (plain and Blowfish/CTS; the checker after every
// disk case). Every insert sets only QTY where the step says so, and the stored rows are
// compared with the rows the definitions of each moment give (ID, drawn from the table's
// sequence on every insert, is only asked to be there: a restructure may start it anew).
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMSessions.h"
#include "engine/access/VLMTable.h"
#include "tests/engine/access/TableTestSupport.h"
#include "tests/support/ChildPeer.h"

namespace table_new_record_defaults_test {

// Who restructures the table between two inserts.
enum class TChanger { ThisSession, OtherSession, OtherProcess };

struct TDefaultsCase {
  const char* Name;
  table_test::Store Store;
  TChanger Changer;
};

void SetText(TVLMAdvFieldDef& Def, const std::string& Text) {
  Def.DefaultValue.Clear(bftVarchar);
  Def.DefaultValue.SetDataAsString(Text);
}

void SetInteger(TVLMAdvFieldDef& Def, int32_t Value) {
  Def.DefaultValue.Clear(bftSignedInt32);
  Def.DefaultValue.SetDataAsSignedInt32(Value);
}

// The restructure of step Step on the closed component Table (which may never have been
// opened): 1 NAME "sown", QTY 7, NOTE none; 2 NAME none, QTY 9; 3 TAG "new" added last (its
// null flag in the second byte of the flags).
void Restructure(TVLMTable& Table, int32_t Step) {
  Table.Open();
  Table.Close();
  TVLMAdvFieldDefs& defs = Table.RestructureFieldDefs();
  switch (Step) {
    case 1:
      SetText(*defs.Find("NAME"), "sown");
      SetInteger(*defs.Find("QTY"), 7);
      defs.Find("NOTE")->DefaultValue.SetNull();
      break;
    case 2:
      defs.Find("NAME")->DefaultValue.SetNull();
      SetInteger(*defs.Find("QTY"), 9);
      break;
    default:
      SetText(*defs.Add("TAG", aftString, 8, false), "new");
      break;
  }
  std::string log;
  if (!Table.RestructureTable(log)) throw std::runtime_error("restructure failed: " + log);
}

// The other process's side: a session and database of its own on the file; "N" runs step N.
test_support::ChildPeer::Handler ChangingPeer(const std::string& File, bool Encrypted) {
  auto form = std::make_shared<std::unique_ptr<TComponent>>();
  return [form, File, Encrypted](const std::string& command) -> std::string {
    if (*form == nullptr) {
      *form = std::make_unique<TComponent>(nullptr);
      access_test::OpenSessionDatabase(form->get(), "PEER", "PeerGarden", File,
                                        Encrypted ? table_test::kTablePassword : "");
    }
    TVLMTable table(nullptr);
    table.SetSessionName("PEER");
    table.SetDatabaseName("PeerGarden");
    table.SetTableName("SEED");
    Restructure(table, std::stoi(command));
    return "1";
  };
}

class TableNewRecordDefaults : public access_test::AccessTest,
                               public ::testing::WithParamInterface<TDefaultsCase> {
 protected:
  const table_test::Store& Store() const { return GetParam().Store; }
  bool IsDisk() const { return Store().Kind == TVLMEngineKind::Disk; }

  void SetUp() override {
    if (IsDisk()) {
      FFile = Path("sowing.vdb");
      CreateWithComponent(FFile, Store().Encrypted ? table_test::kTablePassword : nullptr);
    }
    // The peer starts before this process opens the file.
    if (GetParam().Changer == TChanger::OtherProcess)
      FPeer = std::make_unique<test_support::ChildPeer>(ChangingPeer(FFile, Store().Encrypted));
    if (!IsDisk()) {
      // Kept connected between the opens of the components (KeepConnection).
      DefaultSession->CloseDatabase(DefaultSession->OpenDatabase(Store().DatabaseName));
    } else {
      FDatabase = NewComponent<TVLMDatabase>(DefaultSession);
      FDatabase->SetDatabaseName(Store().DatabaseName);
      FDatabase->SetDatabaseFileName(FFile);
      FDatabase->LockParams().SetLockParams({2, 1});
      if (Store().Encrypted) FDatabase->CryptoParams().SetPassword(table_test::kTablePassword);
      FDatabase->Open();
    }
    if (GetParam().Changer == TChanger::OtherSession) {
      FOtherForm = std::make_unique<TComponent>(nullptr);
      access_test::OpenSessionDatabase(FOtherForm.get(), "OTHER", "OtherGarden", FFile,
                                        Store().Encrypted ? table_test::kTablePassword : "");
    }
  }

  void TearDown() override {
    FTables.clear();
    FPeer.reset();
    FOtherForm.reset();
    if (FDatabase != nullptr) {
      ExpectFileConsistent(FDatabase, "the database is not consistent:\n");
      FDatabase->Close();
      delete FDatabase;
    }
  }

  TVLMTable& NewTable() {
    FTables.push_back(std::make_unique<TVLMTable>(nullptr));
    TVLMTable& table = *FTables.back();
    table.SetDatabaseName(Store().DatabaseName);
    table.SetTableName("SEED");
    return table;
  }

  // SEED: ID auto-increment (the key), NAME string 16 default "none", QTY integer, NOTE
  // string 8 default "n/a", and four integers A to D without defaults (eight fields: the
  // null flag of TAG, added later, lies in the second byte of the flags).
  void MakeSeed() {
    TVLMTable& table = NewTable();
    TVLMAdvFieldDefs& defs = table.MutableAdvFieldDefs();
    defs.Add("ID", aftAutoInc, 0, false);
    SetText(*defs.Add("NAME", aftString, 16, false), "none");
    defs.Add("QTY", aftInteger, 0, false);
    SetText(*defs.Add("NOTE", aftString, 8, false), "n/a");
    for (const char* name : {"A", "B", "C", "D"}) defs.Add(name, aftInteger, 0, false);
    table.IndexDefs().Add("PK_SEED", "ID", {ixPrimary, ixUnique});
    table.CreateTable();
  }

  void Change(int32_t Step) {
    switch (GetParam().Changer) {
      case TChanger::ThisSession:
        Restructure(NewTable(), Step);
        break;
      case TChanger::OtherSession: {
        TVLMTable table(nullptr);
        table.SetSessionName("OTHER");
        table.SetDatabaseName("OtherGarden");
        table.SetTableName("SEED");
        Restructure(table, Step);
        break;
      }
      case TChanger::OtherProcess:
        ASSERT_EQ(FPeer->Ask(std::to_string(Step)), "1");
        break;
    }
  }

  std::string FFile;
  TVLMDatabase* FDatabase = nullptr;
  std::unique_ptr<TComponent> FOtherForm;
  std::unique_ptr<test_support::ChildPeer> FPeer;
  std::vector<std::unique_ptr<TVLMTable>> FTables;
};

const TDefaultsCase kCases[] = {
    {"MemoryThisSession", table_test::kTableStores[0], TChanger::ThisSession},
    {"PlainFileThisSession", table_test::kTableStores[2], TChanger::ThisSession},
    {"PlainFileOtherSession", table_test::kTableStores[2], TChanger::OtherSession},
    {"PlainFileOtherProcess", table_test::kTableStores[2], TChanger::OtherProcess},
    {"EncryptedFileOtherSession", table_test::kTableStores[3], TChanger::OtherSession},
    {"EncryptedFileOtherProcess", table_test::kTableStores[3], TChanger::OtherProcess},
};

INSTANTIATE_TEST_SUITE_P(Changers, TableNewRecordDefaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TDefaultsCase>& Info) {
                           return std::string(Info.param.Name);
                         });

TEST_P(TableNewRecordDefaults, EveryInsertTakesTheDefaultsOfItsMoment) {
  MakeSeed();
  TVLMTable& writer = NewTable();
  // Inserts one record with QTY set when Qty >= 0, and answers the record as it was posted.
  auto insert = [&](int32_t Qty) {
    writer.Open();
    writer.Insert();
    if (Qty >= 0) writer.FieldByName("QTY")->SetAsInteger(Qty);
    writer.Post();
    EXPECT_FALSE(writer.FieldByName("ID")->IsNull());
    const std::string fields =
        writer.FindField("TAG") != nullptr ? "NAME;QTY;NOTE;A;TAG" : "NAME;QTY;NOTE;A";
    std::string row = table_test::Current(writer, fields);
    writer.Close();
    return row;
  };
  EXPECT_EQ(insert(-1), "none/-/n/a/-");
  EXPECT_EQ(insert(4), "none/4/n/a/-");
  Change(1);
  EXPECT_EQ(insert(-1), "sown/7/-/-");
  EXPECT_EQ(insert(5), "sown/5/-/-");
  Change(2);
  EXPECT_EQ(insert(-1), "-/9/-/-");
  Change(3);
  EXPECT_EQ(insert(-1), "-/9/-/-/new");
  EXPECT_EQ(insert(2), "-/2/-/-/new");
  writer.Open();
  EXPECT_EQ(writer.RecordCount(), 7);
  // The restructure that added TAG gave the rows already there its default.
  EXPECT_EQ(table_test::Rows(writer, "NAME;QTY;NOTE;TAG"),
            "none/-/n/a/new none/4/n/a/new sown/7/-/new sown/5/-/new -/9/-/new -/9/-/new "
            "-/2/-/new");
  writer.Close();
}

}  // namespace table_new_record_defaults_test
