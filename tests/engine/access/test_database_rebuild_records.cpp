// A rebuild moves each record as it is: a table of every field kind, with nulls, BLOB values
// of many sizes (several past the copy's chunk) and deleted rows, compared row by row and
// field by field with the source after a compact, a copy, a change of page size with
// encryption and a change back to a plain file; its definitions and auto-increment counters
// unchanged, the checker clean. The table's own progress runs as a dataset copy reports it,
// and an abort there fails the compact with the old file kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMTable.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/core/VLMSequences.h"
#include "engine/core/VLMTableData.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/foundation/VLMVariant.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/support/CursorBuilder.h"
#include "tests/support/ScratchFolder.h"

namespace rebuild_records_test {

namespace fs = std::filesystem;

constexpr char kPassword[] = "seed-tray";
constexpr int32_t kRows = 30;

// Every field kind but the unknown one; the text and byte kinds with a size.
struct Kind {
  const char* Name;
  TVLMAdvancedFieldType Type;
  int32_t Size;
};
const std::vector<Kind>& FieldKinds() {
  static const std::vector<Kind> kinds{
      {"ID", aftInteger, 0},          {"C", aftChar, 12},
      {"S", aftString, 30},           {"WC", aftWideChar, 6},
      {"WS", aftWideString, 20},      {"SI8", aftShortint, 0},
      {"SI16", aftSmallint, 0},       {"I64", aftLargeint, 0},
      {"U8", aftByte, 0},             {"U16", aftWord, 0},
      {"U32", aftCardinal, 0},        {"SEQ", aftAutoInc, 0},
      {"SEQ64", aftAutoIncLargeint, 0}, {"F32", aftSingle, 0},
      {"F64", aftDouble, 0},          {"F80", aftExtended, 0},
      {"OK", aftBoolean, 0},          {"MONEY", aftCurrency, 0},
      {"D", aftDate, 0},              {"T", aftTime, 0},
      {"DT", aftDateTime, 0},         {"TS", aftTimeStamp, 0},
      {"BY", aftBytes, 9},            {"VB", aftVarBytes, 14},
      {"BL", aftBlob, 0},             {"GR", aftGraphic, 0},
      {"ME", aftMemo, 0},             {"FM", aftFormattedMemo, 0},
      {"WM", aftWideMemo, 0},
  };
  return kinds;
}

// One table as the engine holds it: its definitions and counters as text, and each row's
// fields (their bytes, or "<null>") by ID.
struct Snapshot {
  std::string Definitions;
  std::map<int32_t, std::vector<std::string>> Rows;
};

bool IsBlob(const TVLMFieldDef& Field) { return IsBLOBFieldType(Field.BaseFieldType); }

class DatabaseRebuildRecords : public access_test::AccessTest {
 protected:
  void TearDown() override { FDatabases.clear(); }

  TVLMDatabase& Component(const std::string& File, const char* Password = nullptr) {
    auto database = std::make_unique<TVLMDatabase>(nullptr);
    database->SetDatabaseName("Kinds" + std::to_string(++FNames));
    database->SetDatabaseFileName(File);
    database->LockParams().SetLockParams({2, 1});
    database->SetExclusive(true);
    if (Password != nullptr) {
      database->CryptoParams().SetCryptoAlgorithm(craBlowfish);
      database->CryptoParams().SetCryptoMode(acmCTS);
      database->CryptoParams().SetPassword(Password);
    }
    FDatabases.push_back(std::move(database));
    return *FDatabases.back();
  }

  // A plain file "kinds.vdb" in the test's folder as MakeKinds makes it; made once, and
  // written from its bytes for each test after.
  std::string Kinds() {
    static std::vector<char> bytes;
    if (bytes.empty()) {
      const std::string file = MakeKinds();
      bytes = test_support::ReadWholeFile<std::vector<char>>(file);
      return file;
    }
    const std::string file = Path("kinds.vdb");
    test_support::WriteWholeFile(file, bytes.data(), bytes.size());
    return file;
  }

  // Table KINDS with every kind, kRows rows of random values (a quarter of the fields null,
  // BLOB values up to 70 KB), every third row and the last one deleted again; and a large
  // table made and dropped, which leaves free pages for a compact.
  std::string MakeKinds() {
    const std::string file = Path("kinds.vdb");
    CreateWithComponent(file);
    TVLMDatabase& database = Component(file);
    database.Open();
    std::mt19937 random(20261212);
    {
      test_support::CursorBuilder builder(*database.Handle());
      builder.Table("KINDS").Exclusive();
      for (const Kind& kind : FieldKinds()) builder.Field(kind.Name, kind.Type, kind.Size);
      builder.Index("BY_ID", {"ID"}, true).Index("BY_S", {"S"});
      auto cursor = builder.Create();
      for (int32_t id = 1; id <= kRows; ++id) {
        (*cursor)->InternalInitRecord(cursor->Buffer(), true);
        Fill(**cursor, id, random);
        (*cursor)->InternalPost(true);
        EXPECT_EQ((*cursor)->FStatusCode, 0) << (*cursor)->FStatusMessage;
      }
      // One row deleted per walk: the walk starts again after each delete.
      for (bool deleted = true; deleted;) {
        deleted = false;
        (*cursor)->InternalFirst();
        while ((*cursor)->GetRecordBuffer(grmNext) == grrOK) {
          TVLMVariant id;
          (*cursor)->GetFieldValue(id, 0, true, true);
          const int32_t value = id.GetDataAsSignedInt32();
          if (value % 3 == 0 || value == kRows) {
            // The delete goes by the bookmark of the record buffer, which a read leaves alone.
            TVLMLocalCursor& engine = **cursor;
            uint8_t* bookmark = engine.FCurrentRecordBuffer + engine.FBookmarkOffset;
            const uint32_t page = static_cast<uint32_t>(engine.FCurrentRecordID.PageNo);
            const uint16_t item = static_cast<uint16_t>(engine.FCurrentRecordID.PageItemNo);
            for (int32_t b = 0; b < 4; ++b)
              bookmark[kVLMBookmarkPageNoOffset + b] = static_cast<uint8_t>(page >> (8 * b));
            for (int32_t b = 0; b < 2; ++b)
              bookmark[kVLMBookmarkPageItemNoOffset + b] = static_cast<uint8_t>(item >> (8 * b));
            engine.InternalDelete();
            EXPECT_EQ(engine.FStatusCode, 0) << engine.FStatusMessage;
            deleted = engine.FStatusCode == 0;
            break;
          }
        }
      }
    }
    {
      auto scratch = test_support::CursorBuilder(*database.Handle())
                         .Table("SCRATCH")
                         .Exclusive()
                         .Field("N", aftInteger)
                         .Field("PAD", aftString, 200)
                         .Create();
      for (int32_t n = 0; n < 200; ++n) {
        (*scratch)->InternalInitRecord(scratch->Buffer(), true);
        TVLMVariant value;
        value.SetDataAsSignedInt32(n);
        (*scratch)->SetFieldValue(value, 0, true, nullptr);
        TVLMVariant pad;
        pad.SetDataAsString(std::string(150, 'p'));
        (*scratch)->SetFieldValue(pad, 1, true, nullptr);
        (*scratch)->InternalPost(true);
      }
    }
    test_support::CursorBuilder(*database.Handle()).Table("SCRATCH").Closed()->DeleteTable(false);
    database.Close();
    return file;
  }

  // Random values for the fields of the record being inserted (ID = Id; the counters as the
  // engine gave them, or null).
  static void Fill(TVLMLocalCursor& Cursor, int32_t Id, std::mt19937& Random) {
    const TVLMFieldDefs& fields = *Cursor.FFieldDefs;
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
      const TVLMFieldDef& field = *fields.GetDef(i);
      if (i == 0) {
        TVLMVariant value;
        value.SetDataAsSignedInt32(Id);
        Cursor.SetFieldValue(value, i, true, nullptr);
        continue;
      }
      const bool null = Random() % 4 == 0;
      if (IsAutoincFieldType(field.AdvancedFieldType)) {
        if (null) SetNullFlag(true, i, Cursor.FCurrentRecordBuffer);
        continue;
      }
      if (null) {
        SetNullFlag(true, i, Cursor.FCurrentRecordBuffer);
        continue;
      }
      if (IsBlob(field)) {
        // Sizes around the copy's 64 KiB chunk and the page sizes; the bytes a cheap
        // sequence of a random start (letters for the text kinds).
        static const size_t kSizes[] = {2, 100, 3000, 4098, 70002};
        size_t size = kSizes[Random() % 5];
        if (size > 65536 && field.BaseFieldType != bftBlob && field.BaseFieldType != bftClob)
          size = 65536;
        std::vector<uint8_t> bytes(size);
        uint32_t state = static_cast<uint32_t>(Random());
        for (uint8_t& byte : bytes) {
          state = state * 1664525u + 1013904223u;
          byte = field.BaseFieldType == bftBlob ? static_cast<uint8_t>(state >> 24)
                                                : static_cast<uint8_t>('a' + (state >> 24) % 26);
        }
        TVLMStream* stream = Cursor.InternalCreateBlobStream(false, i, bomWrite);
        ASSERT_NE(stream, nullptr);
        stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        Cursor.InternalCloseBLOB(i);
        continue;
      }
      TVLMVariant value;
      if (IsStringFieldType(field.BaseFieldType)) {
        const size_t length = 1 + Random() % static_cast<size_t>(field.Size - 1);
        if (IsWideStringFieldType(field.BaseFieldType)) {
          std::u16string text;
          for (size_t c = 0; c < length; ++c)
            text.push_back(static_cast<char16_t>(0x100 + Random() % 0x500));
          value.SetDataAsWideString(text);
        } else {
          std::string text;
          for (size_t c = 0; c < length; ++c) text.push_back(static_cast<char>('a' + Random() % 26));
          value.SetDataAsString(text);
        }
        Cursor.SetFieldValue(value, i, true, nullptr);
        continue;
      }
      // Dates, times, money, floats and logicals valid values; the integer and byte kinds
      // bytes as they come.
      bool set = true;
      switch (field.BaseFieldType) {
        case bftDate: value.SetDataAsVLMDate(static_cast<int32_t>(693596 + Random() % 60000)); break;
        case bftTime: value.SetDataAsVLMTime(static_cast<int32_t>(Random() % 86400000)); break;
        case bftDateTime:
          value.SetDataAsVLMDateTime(TVLMDateTime{static_cast<int32_t>(693596 + Random() % 60000),
                                                  static_cast<int32_t>(Random() % 86400000)});
          break;
        case bftCurrency: value.SetDataAsCurrency(static_cast<double>(Random() % 10000000) / 100); break;
        case bftSingle: value.SetDataAsSingle(static_cast<float>(Random() % 100000) / 7.0f); break;
        case bftDouble: value.SetDataAsDouble(static_cast<double>(Random()) / 3.0 - 1e9); break;
        case bftExtended: value.SetDataAsExtended(static_cast<long double>(Random()) / 9.0L); break;
        case bftLogical: value.SetDataAsBoolean(Random() % 2 == 0); break;
        default: set = false; break;
      }
      if (set) {
        Cursor.SetFieldValue(value, i, true, nullptr);
        continue;
      }
      std::vector<uint8_t> bytes(static_cast<size_t>(field.MemoryDataSize));
      for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(Random());
      std::memcpy(Cursor.FCurrentRecordBuffer + field.MemoryOffset, bytes.data(), bytes.size());
      SetNullFlag(false, i, Cursor.FCurrentRecordBuffer);
    }
  }

  // KINDS in File as the engine holds it, and the checker's verdict on the file (and its page
  // size, when PageSize is given).
  Snapshot Take(const std::string& File, const char* Password = nullptr, int32_t PageSize = 0) {
    TVLMDatabase& database = Component(File, Password);
    database.Open();
    Snapshot snapshot;
    {
      auto cursor = test_support::CursorBuilder(*database.Handle()).Table("KINDS").Exclusive().Open();
      (*cursor)->InternalInitFieldDefs();
      cursor->GiveBuffer();
      TVLMLocalCursor& engine = **cursor;
      const TVLMFieldDefs& fields = *engine.FFieldDefs;
      std::string& defs = snapshot.Definitions;
      for (int32_t i = 0; i < fields.GetCount(); ++i) {
        const TVLMFieldDef& field = *fields.GetDef(i);
        defs += field.Name.str() + ":" + std::to_string(field.AdvancedFieldType) + "/" +
                std::to_string(field.BaseFieldType) + "/" + std::to_string(field.Size) + "/" +
                std::to_string(field.MemoryDataSize) + "/" + std::to_string(field.MemoryOffset);
        if (IsAutoincFieldType(field.AdvancedFieldType))
          defs += " counter " + std::to_string(Counter(engine, i));
        defs += "\n";
      }
      if (const TVLMIndexDefs* indexes = engine.GetIndexDefs()) {
        for (int32_t i = 0; i < indexes->GetCount(); ++i) {
          const TVLMIndexDef& index = *indexes->GetDef(i);
          defs += "index " + index.Name.str() + (index.Unique ? " unique" : "") +
                  (index.Primary ? " primary" : "") + " columns " +
                  std::to_string(index.GetColumnCount()) + "\n";
        }
      }
      if (engine.FConstraintDefs) {
        for (int32_t i = 0; i < engine.FConstraintDefs->GetCount(); ++i) {
          const TVLMConstraintDef& constraint = *engine.FConstraintDefs->GetDef(i);
          defs += "constraint " + constraint.Name.str() + " " +
                  std::to_string(constraint.GetConstraintType()) + "\n";
        }
      }
      engine.InternalFirst();
      while (engine.GetRecordBuffer(grmNext) == grrOK) {
        std::vector<std::string> row;
        for (int32_t i = 0; i < fields.GetCount(); ++i) {
          TVLMVariant value;
          engine.GetFieldValue(value, i, true, true);
          row.push_back(value.GetIsNull()
                            ? std::string("<null>")
                            : std::string(static_cast<const char*>(value.Data),
                                          static_cast<size_t>(value.DataSize)));
        }
        TVLMVariant id;
        engine.GetFieldValue(id, 0, true, true);
        snapshot.Rows[id.GetDataAsSignedInt32()] = row;
      }
    }
    auto* data = dynamic_cast<TVLMDiskDatabaseData*>(database.Handle()->GetDatabaseData());
    EXPECT_NE(data, nullptr);
    if (data != nullptr) {
      if (PageSize != 0) {
        EXPECT_EQ(data->DiskPageManager()->Header().PageSize, PageSize);
      }
      const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
      EXPECT_TRUE(report.IsClean()) << report.ToString();
    }
    database.Close();
    return snapshot;
  }

  // Where the sequence of auto-increment field FieldNo of Cursor's table stands.
  static int64_t Counter(TVLMLocalCursor& Cursor, int32_t FieldNo) {
    return Cursor.TableData()
        ->SequenceManager()
        ->GetSequenceDef(Cursor.FFieldDefs->GetDef(FieldNo)->SequenceObjectId)
        ->Value;
  }

  static void ExpectSame(const Snapshot& Source, const Snapshot& Result) {
    EXPECT_EQ(Result.Definitions, Source.Definitions);
    ASSERT_EQ(Result.Rows.size(), Source.Rows.size());
    for (const auto& [id, row] : Source.Rows) {
      auto found = Result.Rows.find(id);
      ASSERT_NE(found, Result.Rows.end()) << "row " << id;
      for (size_t i = 0; i < row.size(); ++i)
        EXPECT_EQ(found->second[i], row[i]) << "row " << id << ", field " << FieldKinds()[i].Name;
    }
  }

  std::vector<std::unique_ptr<TVLMDatabase>> FDatabases;
  int32_t FNames = 0;
};

// One chain on one source: a copy (the source untouched), a compact, a change to an encrypted
// file of another page size, a compact of that, and a change back to a plain file. After each:
// every row and field, the definitions and the counters as the source has them, and the
// checker clean on the new file. The source holds what the test means it to: deleted rows,
// nulls, BLOB values past the copy's chunk, and a counter ahead of the largest value left.
TEST_F(DatabaseRebuildRecords, EveryRebuildKeepsEachRowFieldDefinitionAndCounter) {
  const std::string file = Kinds();
  const Snapshot source = Take(file);
  size_t expected = 0;
  for (int32_t id = 1; id <= kRows; ++id) expected += id % 3 != 0 && id != kRows ? 1 : 0;
  EXPECT_EQ(source.Rows.size(), expected);
  size_t nulls = 0;
  size_t large = 0;
  for (const auto& [id, row] : source.Rows) {
    for (const std::string& value : row) {
      if (value == "<null>") ++nulls;
      if (value.size() > 65536) ++large;
    }
  }
  EXPECT_GT(nulls, 10u);
  EXPECT_GT(large, 2u);
  EXPECT_NE(source.Definitions.find("SEQ:12/"), std::string::npos);
  EXPECT_NE(source.Definitions.find(" counter " + std::to_string(kRows)), std::string::npos)
      << source.Definitions;

  std::string log;
  ASSERT_TRUE(Component(file).CopyDatabase(log, Path("copy.vdb"))) << log;
  EXPECT_EQ(log, "");
  {
    SCOPED_TRACE("copy");
    ExpectSame(source, Take(Path("copy.vdb")));
    ExpectSame(source, Take(file));
  }
  const auto size = fs::file_size(file);
  Component(file).CompactDatabase();
  EXPECT_LT(fs::file_size(file), size);
  {
    SCOPED_TRACE("compact");
    ExpectSame(source, Take(file));
  }

  TVLMDatabase& database = Component(file);
  TVLMOptionsEditor options;
  options.Assign(database.Options());
  options.SetPageSize(2048);
  TVLMCryptoParamsEditor crypto;
  crypto.SetCryptoAlgorithm(craBlowfish);
  crypto.SetCryptoMode(acmCTS);
  crypto.SetPassword(kPassword);
  ASSERT_TRUE(database.ChangeDatabaseSettings(&options, &crypto));
  {
    SCOPED_TRACE("to encrypted, page size 2048");
    ExpectSame(source, Take(file, kPassword, 2048));
  }
  Component(file, kPassword).CompactDatabase();
  {
    SCOPED_TRACE("compact encrypted");
    ExpectSame(source, Take(file, kPassword, 2048));
  }
  TVLMCryptoParamsEditor plain;
  ASSERT_TRUE(Component(file, kPassword).ChangeDatabaseSettings(nullptr, &plain));
  {
    SCOPED_TRACE("to plain");
    ExpectSame(source, Take(file, nullptr, 2048));
  }
}

// A counter ahead of every value left (the last rows deleted) stays ahead after a compact: the
// next row gets the next value, not one handed out before.
TEST_F(DatabaseRebuildRecords, ACompactDoesNotHandOutACounterValueAgain) {
  const std::string file = Kinds();
  Component(file).CompactDatabase();
  TVLMDatabase& database = Component(file);
  database.Open();
  {
    auto cursor = test_support::CursorBuilder(*database.Handle()).Table("KINDS").Exclusive().Open();
    (*cursor)->InternalInitFieldDefs();
    cursor->GiveBuffer();
    (*cursor)->InternalInitRecord(cursor->Buffer(), true);
    TVLMVariant id;
    id.SetDataAsSignedInt32(1000);
    (*cursor)->SetFieldValue(id, 0, true, nullptr);
    (*cursor)->InternalPost(true);
    ASSERT_EQ((*cursor)->FStatusCode, 0) << (*cursor)->FStatusMessage;
    TVLMVariant seq;
    (*cursor)->GetFieldValue(seq, 11, true, true);
    EXPECT_EQ(seq.GetDataAsSignedInt32(), kRows + 1);
  }
  database.Close();
}

// The table's progress runs from 0 to 100 in whole percents, as the copy of a dataset reports
// it; an abort half way fails the compact (10739, the log naming the table) and keeps the old
// file, with nothing left beside it.
TEST_F(DatabaseRebuildRecords, TheTablesProgressRunsAndItsAbortKeepsTheOldFile) {
  const std::string file = Kinds();
  const auto original = test_support::ReadWholeFile(file);
  TVLMDatabase& database = Component(file);
  std::vector<double> seen;
  database.OnTableProgress = [&](TComponent* Sender, double Percent, TVLMTableOperation Operation,
                                 bool& Abort) {
    EXPECT_EQ(Operation, tbopRepair);
    auto* table = dynamic_cast<TVLMTable*>(Sender);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->TableName(), "KINDS");
    seen.push_back(Percent);
    if (Percent >= 50 && Percent < 100) Abort = true;
  };
  try {
    database.CompactDatabase();
    ADD_FAILURE() << "the compact did not fail";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, kVLMCodeCompactDatabaseFailed);
    EXPECT_NE(e.Message().find("Error - repair table 'KINDS' failed. Cannot copy data due to "
                               "error: \r\n\r\nOperation aborted"),
              std::string::npos)
        << e.Message();
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0);
  EXPECT_GE(seen.back(), 50);
  EXPECT_EQ(test_support::ReadWholeFile(file), original);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(FDir.Path()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"kinds.vdb"}));

  seen.clear();
  database.OnTableProgress = [&](TComponent*, double Percent, TVLMTableOperation, bool&) {
    seen.push_back(Percent);
  };
  database.CompactDatabase();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
}

}  // namespace rebuild_records_test
