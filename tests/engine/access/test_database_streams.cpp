// The database component's all-tables stream (a table count, then each table's own stream) and
// its SQL text of every table: round trips with each compression, the errors of the count and
// of the list, a damaged stream that keeps the tables loaded before the damage and leaves no
// part of the damaged one, the script of a small schema against a golden file, and the disk
// engine, whose tables have no stream form, refusing instead of writing nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMTable.h"
#include "engine/disk/VLMDiskTableData.h"
#include "engine/foundation/VLMException.h"
#include "platform/Classes.h"
#include "platform/StringList.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/engine/access/TableTestSupport.h"

namespace database_streams_test {

using access_test::ExpectEngineError;

// A stream that takes no byte.
class TFullStream : public TMemoryStream {
 public:
  int32_t Write(const void*, int32_t) override { return 0; }
};

class DatabaseStreams : public table_test::TableTest {
 protected:
  // Tables BED (ID, NAME; primary key PK_BED, unique case-insensitive BY_NAME) with two rows and
  // CROP (CODE, LABEL; index BY_LABEL) with one, made through table components.
  void MakeGarden() {
    Database();
    TVLMTable& bed = NewTable("BED");
    bed.FieldDefs().Add("ID", ftInteger);
    bed.FieldDefs().Add("NAME", ftString, 12);
    bed.IndexDefs().Add("PK_BED", "ID", {ixPrimary, ixUnique});
    bed.IndexDefs().Add("BY_NAME", "NAME", {ixUnique, ixCaseInsensitive});
    bed.CreateTable();
    TVLMTable& crop = NewTable("CROP");
    crop.FieldDefs().Add("CODE", ftInteger);
    crop.FieldDefs().Add("LABEL", ftString, 8);
    crop.IndexDefs().Add("BY_LABEL", "LABEL", {});
    crop.CreateTable();
    if (IsDisk()) return;
    bed.Open();
    AddRow(bed, 1, "North");
    AddRow(bed, 2, "O'Brien");
    bed.Close();
    crop.Open();
    AddRow(crop, 7, "rye");
    crop.Close();
  }
  static void AddRow(TVLMTable& Table, int32_t Number, const char* Text) {
    Table.Append();
    Table.Fields()[0]->SetAsInteger(Number);
    Table.Fields()[1]->SetAsString(Text);
    Table.Post();
  }
  std::vector<std::string> TableNames() {
    TStringList list;
    Database().GetTablesList(&list);
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list[i]);
    return names;
  }
  // The rows of table Name, as table_test::Rows writes them.
  std::string RowsOf(const std::string& Name) {
    TVLMTable& table = NewTable(Name);
    table.Open();
    const std::string rows = table_test::Rows(table, table.Fields()[0]->FieldName() + ";" +
                                                         table.Fields()[1]->FieldName());
    table.Close();
    return rows;
  }
  void DropGarden() {
    for (const std::string& name : TableNames()) NewTable(name).DeleteTable();
  }
  static int32_t CountOf(TMemoryStream& Stream) {
    int32_t count = 0;
    std::memcpy(&count, Stream.Memory(), sizeof count);
    return count;
  }
};

class MemoryStreams : public DatabaseStreams {};
class DiskStreams : public DatabaseStreams {};

INSTANTIATE_TEST_SUITE_P(Memory, MemoryStreams, ::testing::Values(table_test::kTableStores[0]),
                         table_test::StoreName);
INSTANTIATE_TEST_SUITE_P(Disk, DiskStreams,
                         ::testing::Values(table_test::kTableStores[2], table_test::kTableStores[3]),
                         table_test::StoreName);

// Every table saved and loaded again with each compression: the count leads, the tables come
// back with their rows and indexes; a chosen list saves only its tables, in its order; the
// file forms through a table component do the same.
TEST_P(MemoryStreams, RoundTripsWithEachCompression) {
  MakeGarden();
  for (TCompressionAlgorithm algorithm : {caNone, caZLIB, caBZIP, caPPM}) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    TMemoryStream stream;
    Database().SaveAllTablesToStream(stream, algorithm, 6);
    ASSERT_GE(stream.GetSize(), 4);
    EXPECT_EQ(CountOf(stream), 2);
    DropGarden();
    ASSERT_TRUE(TableNames().empty());
    stream.SetPosition(0);
    Database().LoadAllTablesFromStream(stream);
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"BED", "CROP"}));
    EXPECT_EQ(RowsOf("BED"), "1/North 2/O'Brien");
    EXPECT_EQ(RowsOf("CROP"), "7/rye");
    TVLMTable& bed = NewTable("BED");
    bed.IndexDefs().Update();
    EXPECT_EQ(bed.IndexDefs().Count(), 2);
  }

  // A list naming a missing table fails on it; the stream is as it was.
  TStringList missing;
  missing.Add("BED");
  missing.Add("NO_SUCH_TABLE");
  TMemoryStream before;
  before.Write("seed", 4);
  EXPECT_THROW(Database().SaveTablesToStream(&missing, before), EVLMException);
  EXPECT_EQ(before.GetSize(), 4);
  EXPECT_EQ(before.GetPosition(), 4);

  TStringList one;
  one.Add("CROP");
  TMemoryStream stream;
  Database().SaveTablesToStream(&one, stream);
  EXPECT_EQ(CountOf(stream), 1);
  NewTable("CROP").DeleteTable();
  stream.SetPosition(0);
  Database().LoadAllTablesFromStream(stream);
  EXPECT_EQ(RowsOf("CROP"), "7/rye");

  const std::string file = Path("garden.vts");
  TVLMTable& component = NewTable("");
  component.SaveAllTablesToFile(file, caZLIB, 9);
  DropGarden();
  component.LoadAllTablesFromFile(file);
  EXPECT_EQ(RowsOf("BED"), "1/North 2/O'Brien");
  EXPECT_EQ(RowsOf("CROP"), "7/rye");
  TStringList list;
  list.Add("BED");
  component.SaveTablesToFile(&list, file);
  DropGarden();
  component.LoadAllTablesFromFile(file);
  EXPECT_EQ(TableNames(), std::vector<std::string>{"BED"});
  EXPECT_EQ(component.DBFlags(), 0);
}

// The six codes of the all-tables stream, each from its cause, with its text; none of them
// leaves a table behind or writes a byte past the count.
TEST_P(MemoryStreams, ErrorCodesOfTheAllTablesStream) {
  MakeGarden();
  auto* ghost = NewComponent<TVLMDatabase>(DefaultSession);
  ghost->SetDatabaseName("Ghost");
  ghost->SetDatabaseFileName(Path("missing.vdb"));
  TVLMTable& lost = NewTable("");
  lost.SetDatabaseName("Ghost");
  TStringList names;
  names.Add("BED");

  auto bytes = [](std::vector<uint8_t> Content) {
    auto stream = std::make_unique<TMemoryStream>();
    stream->Write(Content.data(), static_cast<int32_t>(Content.size()));
    stream->SetPosition(0);
    return stream;
  };
  std::vector<uint8_t> tooMany = {0xE8, 0x03, 0x00, 0x00};  // 1000 tables
  tooMany.resize(4 + 40, 0);
  std::vector<uint8_t> threeInNine = {0x03, 0x00, 0x00, 0x00};  // 3 tables in 9 bytes
  threeInNine.resize(4 + 9, 0);

  struct Case {
    const char* Cause;
    std::function<void()> Action;
    int32_t Code;
    std::string Text;
  };
  TMemoryStream sink;
  TFullStream full;
  auto shortCount = bytes({0x01, 0x00});
  auto negative = bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0});
  auto large = bytes(tooMany);
  auto three = bytes(threeInNine);
  const std::vector<Case> cases = {
      {"the count not written whole", [&] { Database().SaveAllTablesToStream(full); }, 11339,
       "Cannot write to stream. Position = 0, Stream size = 0, Block size = 4, Bytes Write = 0"},
      {"no database to save all", [&] { lost.SaveAllTablesToStream(sink); }, 11340,
       "Nil pointer occured"},
      {"no database to load", [&] { lost.LoadAllTablesFromStream(*shortCount); }, 11341,
       "Nil pointer occured"},
      {"the count cut short", [&] { Database().LoadAllTablesFromStream(*shortCount); }, 11342,
       "Cannot read from stream. Position = 0, Stream size = 2, Block size = 4, Bytes Read = 2"},
      {"a negative count", [&] { Database().LoadAllTablesFromStream(*negative); }, 11342,
       "Invalid table count = -1. Position = 4, Stream size = 12"},
      {"more tables than bytes", [&] { Database().LoadAllTablesFromStream(*large); }, 11342,
       "Invalid table count = 1000. Position = 4, Stream size = 44"},
      {"three tables in nine bytes", [&] { Database().LoadAllTablesFromStream(*three); }, 11342,
       "Invalid table count = 3. Position = 4, Stream size = 13"},
      {"no database to save a list", [&] { lost.SaveTablesToStream(&names, sink); }, 11608,
       "Nil pointer occured"},
      {"no list", [&] { Database().SaveTablesToStream(nullptr, sink); }, 11609,
       "Nil pointer occured"},
      {"no list through a component", [&] { NewTable("").SaveTablesToStream(nullptr, sink); },
       11609, "Nil pointer occured"},
  };
  DropGarden();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Cause);
    shortCount->SetPosition(0);
    ExpectEngineError(c.Action, c.Code, c.Text);
    EXPECT_TRUE(TableNames().empty());
    EXPECT_EQ(sink.GetSize(), 0);
  }
  EXPECT_FALSE(ghost->Connected());
  EXPECT_EQ(lost.DBFlags(), 0);
  delete ghost;
}

// A stream damaged in its second table: the first table is loaded whole, the second is not
// there at all, and the error is the engine's, with its code. A count above the tables the
// stream holds stops at the missing one the same way.
TEST_P(MemoryStreams, DamagedStreamKeepsTheTablesBeforeTheDamage) {
  MakeGarden();
  TStringList bed;
  bed.Add("BED");
  for (TCompressionAlgorithm algorithm : {caNone, caZLIB}) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    TMemoryStream whole;
    Database().SaveAllTablesToStream(whole, algorithm, 6);
    const std::string saved(static_cast<const char*>(whole.Memory()),
                            static_cast<size_t>(whole.GetSize()));
    TMemoryStream plain;
    Database().SaveTablesToStream(&bed, plain, algorithm, 6);
    const int64_t cropStart = plain.GetSize();

    struct Damage {
      const char* What;
      std::string Bytes;
    };
    const std::string cut =
        saved.substr(0, static_cast<size_t>(cropStart + (whole.GetSize() - cropStart) / 2));
    std::string flipped = saved;
    flipped[static_cast<size_t>(cropStart + 1)] ^= 0x5A;  // CROP's signature
    std::string tail = saved;
    tail[tail.size() - 3] ^= 0x5A;  // inside CROP's last part
    std::string extra = saved;
    extra[0] = 3;  // one table more than there is
    extra += std::string(16, '\0');
    for (const Damage& damage : {Damage{"cut in CROP", cut}, Damage{"CROP's signature", flipped},
                                 Damage{"CROP's last part", tail},
                                 Damage{"a third table missing", extra}}) {
      SCOPED_TRACE(damage.What);
      DropGarden();
      TMemoryStream stream;
      stream.Write(damage.Bytes.data(), static_cast<int32_t>(damage.Bytes.size()));
      stream.SetPosition(0);
      bool raised = false;
      try {
        Database().LoadAllTablesFromStream(stream);
      } catch (const EVLMException& e) {
        raised = true;
        EXPECT_NE(e.NativeError, 0) << e.Message();
      }
      const std::vector<std::string> names = TableNames();
      if (!raised) {
        // Only a flip inside the last record of an uncompressed table may leave a sound one:
        // then it is all there.
        EXPECT_TRUE(algorithm == caNone && std::string(damage.What) == "CROP's last part");
        EXPECT_EQ(names.size(), 2U);
        continue;
      }
      if (std::string(damage.What) == "a third table missing") {
        EXPECT_EQ(names, (std::vector<std::string>{"BED", "CROP"}));
        EXPECT_EQ(RowsOf("CROP"), "7/rye");
      } else {
        EXPECT_EQ(names, std::vector<std::string>{"BED"});
      }
      EXPECT_EQ(RowsOf("BED"), "1/North 2/O'Brien");
    }
    // The database is whole again for the next algorithm.
    DropGarden();
    whole.SetPosition(0);
    Database().LoadAllTablesFromStream(whole);
  }
}

// A table name the database has already: that table is refused (the engine's 11170) and keeps
// its rows; the tables before it are loaded.
TEST_P(MemoryStreams, NameTakenIsRefusedAndTheTableKept) {
  MakeGarden();
  TMemoryStream stream;
  Database().SaveAllTablesToStream(stream);
  NewTable("BED").DeleteTable();
  TVLMTable& crop = NewTable("CROP");
  crop.Open();
  AddRow(crop, 8, "kale");
  crop.Close();
  stream.SetPosition(0);
  try {
    Database().LoadAllTablesFromStream(stream);
    ADD_FAILURE() << "CROP loaded over the table of that name";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 11170) << e.Message();
  }
  EXPECT_EQ(RowsOf("BED"), "1/North 2/O'Brien");
  EXPECT_EQ(RowsOf("CROP"), "7/rye 8/kale");
}

// The script of the whole database is every table's script, in the database's table order,
// with a line break between them, the seven flags reaching each table unchanged; the text of
// the small schema is the golden one.
TEST_P(MemoryStreams, ExportDatabaseToSQL) {
  MakeGarden();
  std::ifstream golden(std::string(SOWBROOK_ACCESS_TEST_DATA_DIR) + "/garden_export.sql",
                       std::ios::binary);
  ASSERT_TRUE(golden.good());
  std::stringstream expected;
  expected << golden.rdbuf();
  EXPECT_EQ(Database().ExportDatabaseToSQL(true, true, true, true, true, true, true),
            expected.str());

  const bool masks[][7] = {{true, false, false, false, false, false, false},
                           {true, true, true, false, true, false, false},
                           {false, false, true, true, false, false, true},
                           {false, false, false, false, true, false, true}};
  for (const auto& f : masks) {
    std::string joined;
    for (const std::string& name : TableNames()) {
      if (!joined.empty()) joined += "\r\n";
      joined += NewTable(name).ExportTableToSQL(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    }
    EXPECT_EQ(Database().ExportDatabaseToSQL(f[0], f[1], f[2], f[3], f[4], f[5], f[6]), joined);
  }
  EXPECT_TRUE(Database().Connected());
}

// A disk table has no stream form: saving it raises the engine's error instead of writing
// nothing and reporting success, and loading into a database file makes no table.
TEST_P(DiskStreams, DiskTablesRefuseTheStream) {
  MakeGarden();
  TMemoryStream stream;
  TStringList bed;
  bed.Add("BED");
  NewTable("BED").Open();  // the table data object of BED exists in the process
  FTables.back()->Close();
  ExpectEngineError([&] { Database().SaveTablesToStream(&bed, stream); },
                    kDiskSaveTableToStreamCode, "Error - operation is not supported");
  TVLMTable& table = NewTable("BED");
  TMemoryStream single;
  ExpectEngineError([&] { table.SaveTableToStream(single); }, kDiskSaveTableToStreamCode,
                    "Error - operation is not supported");
  EXPECT_EQ(single.GetSize(), 0);

  // An all-tables stream written by the in-memory database.
  TMemoryStream memory;
  {
    TVLMTable plant(nullptr);
    plant.SetDatabaseName("MEMORY");
    plant.SetTableName("PLANT");
    plant.FieldDefs().Add("ID", ftInteger);
    plant.CreateTable();
    TStringList list;
    list.Add("PLANT");
    TVLMDatabase* database = DefaultSession->OpenDatabase("MEMORY");
    database->SaveTablesToStream(&list, memory);
    DefaultSession->CloseDatabase(database);
    plant.DeleteTable();
  }
  memory.SetPosition(0);
  ExpectEngineError([&] { Database().LoadAllTablesFromStream(memory); },
                    kDiskLoadTableFromStreamCode, "Error - operation is not supported");
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"BED", "CROP"}));
}

// The script of a closed database file: opened for the call and closed again; structure only,
// without brackets, as the table export writes it for a table outside the in-memory database.
TEST_P(DiskStreams, ExportDatabaseToSQLOfAClosedFile) {
  MakeGarden();
  Database().Close();
  const std::string text =
      Database().ExportDatabaseToSQL(true, false, false, false, false, false, false);
  EXPECT_FALSE(Database().Connected());
  EXPECT_EQ(text,
            "CREATE TABLE BED (\r\n\tID SIGNEDINT32,\r\n\tNAME STRING (12),\r\n"
            "PRIMARY KEY PK_BED (ID)\r\n);\r\n"
            "\r\n"
            "CREATE TABLE CROP (\r\n\tCODE SIGNEDINT32,\r\n\tLABEL STRING (8)\r\n);\r\n");
  Database().Open();
}

}  // namespace database_streams_test
