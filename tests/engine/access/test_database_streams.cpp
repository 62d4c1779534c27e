// The database component's all-tables stream (a table count, then each table's own stream) and
// its SQL text of every table: round trips with each compression, the errors of the count and
// of the list, a damaged stream that keeps the tables loaded before the damage and leaves no
// part of the damaged one, the script of a small schema against a golden file, and the tables
// of a database file in the same stream form, into the file, into "MEMORY" and back.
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

class TempStreams : public DatabaseStreams {
 protected:
  // Table Name of TEMP made with the garden's rows, kept after its cursors close.
  void MakeKept(const std::string& Name, const std::vector<std::pair<int32_t, std::string>>& Rows) {
    TVLMTable& table = NewTable(Name);
    table.FieldDefs().Add("ID", ftInteger);
    table.FieldDefs().Add("NAME", ftString, 12);
    table.IndexDefs().Add("BY_ID", "ID", {});
    table.CreateTable();
    table.Open();
    for (const auto& [id, text] : Rows) AddRow(table, id, text.c_str());
    CloseKept(table);
  }
  static void CloseKept(TVLMTable& Table) {
    Table.Handle()->FKeepTable = true;
    Table.Close();
  }
  // The rows of TEMP table Name, read without letting the table go.
  std::string KeptRows(const std::string& Name) {
    TVLMTable& table = NewTable(Name);
    table.Open();
    const std::string rows = table_test::Rows(table, "ID;NAME");
    CloseKept(table);
    return rows;
  }
};

INSTANTIATE_TEST_SUITE_P(Temp, TempStreams, ::testing::Values(table_test::kTableStores[1]),
                         table_test::StoreName);

// TEMP's tables through the all-tables stream: saving reads them and leaves every one in place
// (it dropped each table it saved, its cursor being the table's last); loading gives each table
// a fresh TEMPORARY_TABLE_ name (a TEMP table's stream carries none) and keeps the loaded tables
// after the load, with their rows and index, until they are dropped.
TEST_P(TempStreams, AllTablesStreamKeepsTheSavedAndTheLoadedTables) {
  Database();
  MakeKept("BED", {{1, "North"}, {2, "O'Brien"}});
  MakeKept("CROP", {{7, "rye"}});
  for (TCompressionAlgorithm algorithm : {caNone, caZLIB}) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    TMemoryStream stream;
    Database().SaveAllTablesToStream(stream, algorithm);
    EXPECT_EQ(CountOf(stream), 2);
    const std::vector<std::string> saved = TableNames();
    ASSERT_EQ(saved.size(), 2U);
    const std::string bedRows = KeptRows(saved[0]);
    const std::string cropRows = KeptRows(saved[1]);
    EXPECT_EQ(bedRows + "|" + cropRows, "1/North 2/O'Brien|7/rye");

    DropGarden();
    stream.SetPosition(0);
    Database().LoadAllTablesFromStream(stream);
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    const std::vector<std::string> loaded = TableNames();
    ASSERT_EQ(loaded.size(), 2U);
    for (const std::string& name : loaded) EXPECT_EQ(name.rfind("TEMPORARY_TABLE_", 0), 0U) << name;
    EXPECT_EQ(KeptRows(loaded[0]) + "|" + KeptRows(loaded[1]), "1/North 2/O'Brien|7/rye");
    TVLMTable& first = NewTable(loaded[0]);
    first.Open();
    EXPECT_EQ(first.IndexDefs().Count(), 1);
    CloseKept(first);
    EXPECT_EQ(TableNames(), loaded);
  }
  // One table through the component: its name is the one the load gave it.
  TVLMTable& one = NewTable(TableNames()[1]);
  TMemoryStream single;
  one.SaveTableToStream(single);
  TVLMTable& loader = NewTable("");
  single.SetPosition(0);
  loader.LoadTableFromStream(single);
  EXPECT_EQ(loader.TableName().rfind("TEMPORARY_TABLE_", 0), 0U);
  EXPECT_EQ(KeptRows(loader.TableName()), "7/rye");
  EXPECT_EQ(TableNames().size(), 3U);
  DropGarden();
  EXPECT_TRUE(TableNames().empty());
}

// Tables of a file for the disk stream tests: PLOT (ID autoincrement, primary key; NAME with
// an index; NOTE a memo, null in one row) with three rows, one of them deleted so that the
// last autoincrement value is ahead of the largest stored one; SOWING (PLOT_ID, WEEK) whose
// foreign key names PLOT, empty (checking rows against a key needs the SQL processor, which
// these tests leave out).
class DiskTableStreams : public DatabaseStreams {
 protected:
  void MakePlots() {
    Database();
    TVLMTable& plot = NewTable("PLOT");
    plot.FieldDefs().Add("ID", ftAutoInc);
    plot.FieldDefs().Add("NAME", ftString, 20);
    plot.FieldDefs().Add("NOTE", ftMemo);
    plot.IndexDefs().Add("PK_PLOT", "ID", {ixPrimary, ixUnique});
    plot.IndexDefs().Add("BY_NAME", "NAME", {});
    plot.CreateTable();
    plot.Open();
    const std::pair<const char*, std::string> rows[] = {
        {"Herbs", std::string(5000, 'h') + "end"}, {"Roots", ""}, {"Beans", "climbing"}};
    for (const auto& [name, note] : rows) {
      plot.Append();
      plot.FieldByName("NAME")->SetAsString(name);
      if (!note.empty()) plot.FieldByName("NOTE")->SetAsString(note);
      plot.Post();
    }
    ASSERT_TRUE(table_test::MoveTo(plot, "NAME", "Beans"));
    plot.Delete();
    plot.Close();
    TVLMTable& sowing = NewTable("SOWING");
    sowing.FieldDefs().Add("PLOT_ID", ftInteger);
    sowing.FieldDefs().Add("WEEK", ftInteger);
    sowing.CreateTable();
    TVLMForeignKeyDef key;
    key.Name = "FK_SOWING_PLOT";
    key.ColumnNames = "PLOT_ID";
    key.ReferenceTableName = "PLOT";
    sowing.AddForeignKey(key);
  }
  // PLOT's rows as text: ID/NAME/the note's length and last three characters (- for null).
  static std::string PlotRows(TVLMTable& Plot) {
    std::string text;
    Plot.Open();
    Plot.First();
    while (!Plot.Eof()) {
      const std::string note = Plot.FieldByName("NOTE")->AsString();
      text += std::to_string(Plot.FieldByName("ID")->AsInteger()) + "/" +
              Plot.FieldByName("NAME")->AsString() + "/" +
              (Plot.FieldByName("NOTE")->IsNull()
                   ? std::string("-")
                   : std::to_string(note.size()) + note.substr(note.size() - 3)) +
              " ";
      Plot.Next();
    }
    Plot.Close();
    return text;
  }
  // The next ID PLOT gives: a row "Probe" appended (and removed again when Remove is set).
  static int32_t NextPlotId(TVLMTable& Plot, bool Remove = true) {
    Plot.Open();
    Plot.Append();
    Plot.FieldByName("NAME")->SetAsString("Probe");
    Plot.Post();
    const int32_t id = Plot.FieldByName("ID")->AsInteger();
    if (Remove) Plot.Delete();
    Plot.Close();
    return id;
  }
  std::vector<std::string> ForeignKeysOf(const std::string& Name) {
    TVLMTable& table = NewTable(Name);
    table.FieldDefs().Update();
    std::vector<std::string> keys;
    for (int32_t i = 0; i < table.ForeignKeyDefs().Count(); ++i)
      keys.push_back(table.ForeignKeyDefs().Defs(i)->Name + "->" +
                     table.ForeignKeyDefs().Defs(i)->ReferenceTableName);
    return keys;
  }
};

INSTANTIATE_TEST_SUITE_P(Disk, DiskTableStreams,
                         ::testing::Values(table_test::kTableStores[2], table_test::kTableStores[3]),
                         table_test::StoreName);

constexpr char kPlotRows[] = "1/Herbs/5003end 2/Roots/- ";

// A file's tables stream in the in-memory form: saved with each compression and loaded back
// into the emptied file, every row comes back with its memo, the indexes and the foreign key
// with it, and the autoincrement goes on after the last value drawn, not after the largest
// stored one. A table no cursor of the process has opened yet saves too (the file reopened).
TEST_P(DiskTableStreams, RoundTripsThroughTheFileWithEachCompression) {
  MakePlots();
  Database().Close();
  Database().Open();
  TStringList order;
  order.Add("PLOT");
  order.Add("SOWING");
  std::string probes;
  int32_t nextId = 4;
  for (TCompressionAlgorithm algorithm : {caNone, caZLIB, caBZIP, caPPM}) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    TMemoryStream stream;
    stream.Write("lead", 4);  // a table saved past the stream's start loads from there
    Database().SaveTablesToStream(&order, stream, algorithm, 6);
    EXPECT_EQ(std::string(static_cast<const char*>(stream.Memory()) + 8, 4), "VMS1");
    DropGarden();
    ASSERT_TRUE(TableNames().empty());
    stream.SetPosition(4);
    Database().LoadAllTablesFromStream(stream);
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"PLOT", "SOWING"}));
    EXPECT_EQ(PlotRows(NewTable("PLOT")), kPlotRows + probes);
    TVLMTable& plot = NewTable("PLOT");
    plot.IndexDefs().Update();
    EXPECT_EQ(plot.IndexDefs().Count(), 2);
    EXPECT_EQ(ForeignKeysOf("SOWING"), std::vector<std::string>{"FK_SOWING_PLOT->PLOT"});
    // (The probe row stays: removing a row of PLOT asks SOWING's key, which needs the SQL
    // processor.)
    const int32_t next = NextPlotId(NewTable("PLOT"), false);
    EXPECT_EQ(next, nextId++);
    probes += std::to_string(next) + "/Probe/- ";
    CheckConsistency();
  }
}

// One stream form for every database: a file's table loads into "MEMORY" and an in-memory
// table into a file, rows, memo and autoincrement alike.
TEST_P(DiskTableStreams, StreamsCrossBetweenTheFileAndMemory) {
  MakePlots();
  // (PLOT alone: the half of SOWING's key that PLOT holds would name a table "MEMORY" lacks.)
  NewTable("SOWING").DeleteTable();
  TMemoryStream fromFile;
  NewTable("PLOT").SaveTableToStream(fromFile, caZLIB, 9);
  TVLMTable& memory = NewTable("");
  memory.SetDatabaseName("MEMORY");
  fromFile.SetPosition(0);
  memory.LoadTableFromStream(fromFile);
  EXPECT_EQ(memory.TableName(), "PLOT");
  EXPECT_EQ(PlotRows(memory), kPlotRows);
  EXPECT_EQ(NextPlotId(memory), 4);

  TMemoryStream fromMemory;
  memory.SaveTableToStream(fromMemory);
  NewTable("PLOT").DeleteTable();
  TVLMTable& back = NewTable("");
  fromMemory.SetPosition(0);
  back.LoadTableFromStream(fromMemory);
  EXPECT_EQ(back.TableName(), "PLOT");
  EXPECT_EQ(PlotRows(back), kPlotRows);
  EXPECT_EQ(NextPlotId(back), 5);  // 4 was drawn in "MEMORY"
  memory.DeleteTable();
}

// A load never replaces a table of the file, also not the one the component names: 11170, and
// the table keeps its rows. A foreign key whose master is not in the file, a damaged stream
// and a file open read only each refuse the load and make no table.
TEST_P(DiskTableStreams, RefusedLoadsMakeNoTable) {
  MakePlots();
  TMemoryStream plot;
  NewTable("PLOT").SaveTableToStream(plot);
  TMemoryStream sowing;
  NewTable("SOWING").SaveTableToStream(sowing, caZLIB);

  plot.SetPosition(0);
  ExpectEngineError([&] { NewTable("").LoadTableFromStream(plot); }, 11170,
                    "Table 'PLOT' already exists");
  sowing.SetPosition(0);
  ExpectEngineError([&] { NewTable("PLOT").LoadTableFromStream(sowing); }, 11170,
                    "Table 'PLOT' already exists");
  EXPECT_EQ(PlotRows(NewTable("PLOT")), kPlotRows);

  NewTable("SOWING").DeleteTable();
  NewTable("PLOT").DeleteTable();
  sowing.SetPosition(0);
  EXPECT_THROW(NewTable("").LoadTableFromStream(sowing), EVLMException);
  EXPECT_TRUE(TableNames().empty());

  const std::string whole(static_cast<const char*>(plot.Memory()),
                          static_cast<size_t>(plot.GetSize()));
  for (const size_t keep : {size_t{20}, whole.size() / 2, whole.size() - 2}) {
    SCOPED_TRACE(keep);
    TMemoryStream cut;
    cut.Write(whole.data(), static_cast<int32_t>(keep));
    cut.SetPosition(0);
    try {
      NewTable("").LoadTableFromStream(cut);
      ADD_FAILURE() << "a cut stream loaded";
    } catch (const EVLMException& e) {
      EXPECT_NE(e.NativeError, 0);
    }
    EXPECT_TRUE(TableNames().empty());
  }

  Database().Close();
  Database().SetReadOnly(true);
  Database().Open();
  plot.SetPosition(0);
  EXPECT_ANY_THROW(NewTable("").LoadTableFromStream(plot));
  EXPECT_TRUE(TableNames().empty());
  Database().Close();
  Database().SetReadOnly(false);
  Database().Open();
  plot.SetPosition(0);
  NewTable("").LoadTableFromStream(plot);
  EXPECT_EQ(PlotRows(NewTable("PLOT")), kPlotRows);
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
