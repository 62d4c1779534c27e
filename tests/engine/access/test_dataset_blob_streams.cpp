// BLOB streams of a dataset on MEMORY tables and database files (plain and encrypted): the read,
// write and read-write modes, what counts as a change, the field-change event on closing, a
// stream the cursor drops (post, close) while the application still holds it, compressed BLOBs
// of a few MB, and the errors of the BLOB and SQL-processor hooks without a cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/VLMBlobStream.h"
#include "engine/access/VLMDataSet.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "platform/Component.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/support/CursorBuilder.h"

namespace dataset_blob_test {

class TBlobDataSet : public TVLMDataSet {
 public:
  TBlobDataSet() : TVLMDataSet(nullptr) {}
  ~TBlobDataSet() override { Close(); }

 protected:
  std::unique_ptr<TVLMCursor> CreateHandle() override {
    std::unique_ptr<TVLMCursor> cursor = NewCursor("PLOT", "");
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    return cursor;
  }
};

// Counts the field-change events per field.
class TChangeCounter : public TDataEventListener {
 public:
  void DataEvent(TDataSet& /*Sender*/, TDataEvent Event, intptr_t Info) override {
    if (Event == deFieldChange) Changed.push_back(reinterpret_cast<const TField*>(Info));
  }
  std::vector<const TField*> Changed;
};

struct Store {
  const char* Name;
  bool Disk;
  bool Encrypted;
};

const Store kStores[] = {
    {"Memory", false, false},
    {"PlainFile", true, false},
    {"EncryptedFile", true, true},
};

constexpr char kPassword[] = "plot-key";

// Table PLOT (ID auto-increment, NAME, NOTE a BLOB with the compression of the test) with one
// record "North" and no note; a disk case ends with the consistency checker.
class DataSetBlobStreams : public access_test::AccessTest,
                           public ::testing::WithParamInterface<Store> {
 protected:
  void MakeTable(TVLMCompressionAlgorithm Compression = TVLMCompressionAlgorithm::acaNone,
                 const std::string& FileName = "plot.vdb") {
    const Store& store = GetParam();
    if (store.Disk) {
      const std::string file = Path(FileName);
      CreateWithComponent(file, store.Encrypted ? kPassword : nullptr);
      FDatabase = NewComponent<TVLMDatabase>(DefaultSession);
      FDatabase->SetDatabaseName("Plot");
      FDatabase->SetDatabaseFileName(file);
      if (store.Encrypted) FDatabase->CryptoParams().SetPassword(kPassword);
      FDatabase->Open();
    } else {
      FDatabase = DefaultSession->OpenDatabase("MEMORY");
      ASSERT_NE(FDatabase, nullptr);
      DefaultSession->CloseDatabase(FDatabase);  // KeepConnection: stays connected
    }
    test_support::CursorBuilder builder =
        test_support::CursorBuilder(*FDatabase->Handle())
            .Engine(store.Disk ? TVLMEngineKind::Disk : TVLMEngineKind::Memory)
            .Table("PLOT")
            .Field("ID", aftAutoInc)
            .Field("NAME", aftString, 20)
            .Field("NOTE", aftBlob)
            .Index("PK_PLOT", {"ID"}, true, true);
    TVLMFieldDefs fields;
    TVLMIndexDefs indexes;
    builder.BuildDefinitions(fields, indexes);
    fields.GetDef(2)->BLOBCompressionAlgorithm = Compression;
    fields.GetDef(2)->BLOBCompressionLevel = Compression == TVLMCompressionAlgorithm::acaNone ? 0 : 6;
    if (store.Disk) builder.Closed()->CreateTable(&fields, &indexes, nullptr);
    FKeeper = std::make_unique<test_support::BuiltCursor>(builder.Closed());
    (*FKeeper)->OpenTableByFieldDefs(&fields, &indexes, nullptr);
    FKeeper->GiveBuffer();
    FDataSet = std::make_unique<TBlobDataSet>();
    FDataSet->SetDatabaseName(store.Disk ? "Plot" : "MEMORY");
    FDataSet->Open();
    FDataSet->Append();
    FDataSet->FieldByName("NAME")->SetAsString("North");
    FDataSet->Post();
    FDataSet->AddDataEventListener(&FChanges);
  }

  // Frees the dataset and the table's keeper; a disk case runs the consistency checker.
  void DropTable() {
    if (FDataSet) FDataSet->RemoveDataEventListener(&FChanges);
    FDataSet.reset();
    FKeeper.reset();
    if (GetParam().Disk && FDatabase != nullptr && FDatabase->Connected()) {
      auto* data = dynamic_cast<TVLMDiskDatabaseData*>(FDatabase->Handle()->GetDatabaseData());
      ASSERT_NE(data, nullptr);
      const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
      EXPECT_TRUE(report.IsClean()) << "the database is not consistent:\n" << report.ToString();
    }
  }
  void TearDown() override { DropTable(); }

  TField& Note() const { return *FDataSet->FieldByName("NOTE"); }

  // The whole note of the current record, read through a read stream.
  std::string ReadNote() {
    std::unique_ptr<TStream> stream = FDataSet->CreateBlobStream(Note(), bmRead);
    std::string text(static_cast<size_t>(stream->GetSize()), '\0');
    stream->Seek(0, soBeginning);
    if (!text.empty()) stream->ReadBuffer(text.data(), static_cast<int32_t>(text.size()));
    return text;
  }

  // Edits the record, runs Change on a stream of Mode, frees it and posts; answers whether the
  // stream counted a change and how many field-change events the freeing sent.
  std::pair<bool, size_t> EditThrough(TBlobStreamMode Mode,
                                      const std::function<void(TVLMBlobStream&)>& Change) {
    FDataSet->Edit();
    FChanges.Changed.clear();
    bool modified = false;
    {
      std::unique_ptr<TStream> stream = FDataSet->CreateBlobStream(Note(), Mode);
      auto& blob = dynamic_cast<TVLMBlobStream&>(*stream);
      Change(blob);
      modified = blob.WasModified();
    }
    const size_t events = FChanges.Changed.size();
    if (events > 0) {
      EXPECT_EQ(FChanges.Changed.back(), &Note());
    }
    EXPECT_EQ(FDataSet->Modified(), modified);
    FDataSet->Post();
    return {modified, events};
  }

  TVLMDatabase* FDatabase = nullptr;
  std::unique_ptr<test_support::BuiltCursor> FKeeper;
  std::unique_ptr<TBlobDataSet> FDataSet;
  TChangeCounter FChanges;
};

void WriteText(TStream& Stream, const std::string& Text) {
  Stream.WriteBuffer(Text.data(), static_cast<int32_t>(Text.size()));
}

// Write truncates, read-write keeps and extends, SetSize cuts; a change is a write of at least
// one byte or a SetSize that takes effect, and only a change sends the field-change event.
TEST_P(DataSetBlobStreams, ModesAndWhatCountsAsAChange) {
  MakeTable();
  struct Case {
    const char* Name;
    TBlobStreamMode Mode;
    std::function<void(TVLMBlobStream&)> Change;
    bool Modified;
    const char* After;
  };
  const std::vector<Case> cases = {
      {"write", bmWrite, [](TVLMBlobStream& s) { WriteText(s, "beans"); }, true, "beans"},
      {"read-write appends", bmReadWrite,
       [](TVLMBlobStream& s) {
         s.Seek(0, soEnd);
         WriteText(s, " and peas");
       },
       true, "beans and peas"},
      {"zero-byte write", bmReadWrite, [](TVLMBlobStream& s) { EXPECT_EQ(s.Write("x", 0), 0); },
       false, "beans and peas"},
      {"SetSize cuts", bmReadWrite, [](TVLMBlobStream& s) { s.SetSize(int64_t{5}); }, true,
       "beans"},
      {"Truncate at 3", bmReadWrite,
       [](TVLMBlobStream& s) {
         s.Seek(3, soBeginning);
         s.Truncate();
       },
       true, "bea"},
      // The truncation of the write mode counts as a change: the value becomes empty.
      {"write nothing", bmWrite, [](TVLMBlobStream&) {}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto [modified, events] = EditThrough(c.Mode, c.Change);
    EXPECT_EQ(modified, c.Modified);
    EXPECT_EQ(events, c.Modified ? 1u : 0u);
    EXPECT_EQ(ReadNote(), c.After);
  }
  // A read stream changes nothing and refuses writes with the engine's error.
  std::unique_ptr<TStream> reader = FDataSet->CreateBlobStream(Note(), bmRead);
  access_test::ExpectEngineError([&] { WriteText(*reader, "x"); }, 10115,
                                 "Cannot write to read only stream");
}

// A stream still open when the record is posted is stored with it and ends: later use raises
// 11171 and freeing it raises nothing. Closing the dataset ends the streams it has open.
TEST_P(DataSetBlobStreams, StreamsTheCursorDropsEndCleanly) {
  MakeTable();
  FDataSet->Edit();
  std::unique_ptr<TStream> held = FDataSet->CreateBlobStream(Note(), bmWrite);
  WriteText(*held, "kept through post");
  FDataSet->Post();
  EXPECT_TRUE(dynamic_cast<TVLMBlobStream&>(*held).Detached());
  access_test::ExpectEngineError(
      [&] { WriteText(*held, "x"); }, 11171,
      "Cannot use the BLOB stream of field #3 - its cursor has closed it");
  held.reset();
  EXPECT_EQ(ReadNote(), "kept through post");

  // Cancel drops the change along with the stream.
  FDataSet->Edit();
  held = FDataSet->CreateBlobStream(Note(), bmWrite);
  WriteText(*held, "dropped");
  FDataSet->Cancel();
  held.reset();
  EXPECT_EQ(ReadNote(), "kept through post");

  std::unique_ptr<TStream> reader = FDataSet->CreateBlobStream(Note(), bmRead);
  FDataSet->Close();
  char byte = 0;
  access_test::ExpectEngineError(
      [&] { (void)reader->Read(&byte, 1); }, 11171,
      "Cannot use the BLOB stream of field #3 - its cursor has closed it");
  reader.reset();
  FDataSet->Open();
  EXPECT_EQ(ReadNote(), "kept through post");
}

// Refusals: nothing is opened and nothing written.
TEST_P(DataSetBlobStreams, RefusedStreams) {
  MakeTable();
  // Writing outside edit and insert.
  access_test::ExpectEngineError([&] { (void)FDataSet->CreateBlobStream(Note(), bmWrite); },
                                 10111, "Dataset not in edit or insert mode");
  // A second writing stream on the field while one is open.
  FDataSet->Edit();
  {
    std::unique_ptr<TStream> first = FDataSet->CreateBlobStream(Note(), bmReadWrite);
    EXPECT_THROW((void)FDataSet->CreateBlobStream(Note(), bmWrite), EVLMException);
    WriteText(*first, "one");
  }
  FDataSet->Post();
  EXPECT_EQ(ReadNote(), "one");
  // A read-only dataset reads but does not write: 10107 through the dataset, 10106 through the
  // stream itself.
  FDataSet->Close();
  FDataSet->SetReadOnly(true);
  FDataSet->Open();
  EXPECT_EQ(ReadNote(), "one");
  access_test::ExpectEngineError([&] { (void)FDataSet->CreateBlobStream(Note(), bmWrite); },
                                 10107, "Dataset is in read only mode");
  access_test::ExpectEngineError([&] { TVLMBlobStream stream(Note(), bmReadWrite); }, 10106,
                                 "Dataset is in read only mode");
  // Without a cursor: 10108.
  TBlobDataSet closed;
  access_test::ExpectEngineError([&] { (void)closed.InternalCreateBlobStream(Note(), bmRead); },
                                 10108, "Nil pointer occured");
  access_test::ExpectEngineError([&] { closed.CloseBlob(Note()); }, 10108, "Nil pointer occured");
}

// BLOBs of a few MB, compressed with zlib and with bzip2, round-trip through the streams.
TEST_P(DataSetBlobStreams, CompressedBLOBsOfAFewMegabytesRoundTrip) {
  for (const TVLMCompressionAlgorithm algorithm :
       {TVLMCompressionAlgorithm::acaZLIB, TVLMCompressionAlgorithm::acaBZIP}) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    MakeTable(algorithm, algorithm == TVLMCompressionAlgorithm::acaZLIB ? "zlib.vdb" : "bzip.vdb");
    std::string value(3 * 1024 * 1024 + 17, '\0');
    uint32_t seed = 12345;
    for (size_t i = 0; i < value.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      // Runs of repeated text with noise in between: worth compressing, not trivially.
      value[i] = (i / 64) % 3 == 0 ? static_cast<char>(seed >> 24) : "sowbrook"[i % 8];
    }
    FDataSet->Edit();
    {
      std::unique_ptr<TStream> stream = FDataSet->CreateBlobStream(Note(), bmWrite);
      for (size_t at = 0; at < value.size(); at += 100000) {
        const size_t n = std::min<size_t>(100000, value.size() - at);
        stream->WriteBuffer(value.data() + at, static_cast<int32_t>(n));
      }
    }
    FDataSet->Post();
    FDataSet->Close();
    FDataSet->Open();
    EXPECT_EQ(ReadNote() == value, true);
    const std::string file =
        Path(algorithm == TVLMCompressionAlgorithm::acaZLIB ? "zlib.vdb" : "bzip.vdb");
    DropTable();
    if (GetParam().Disk) {
      FDatabase->Close();
      delete FDatabase;
      // A third of the value is noise; the rest compresses away.
      EXPECT_LT(std::filesystem::file_size(file), value.size() / 2);
    }
    FDatabase = nullptr;
  }
}

// Without a cursor, each hook raises "Nil pointer occured" with its own code.
class DataSetHooks : public access_test::AccessTest {};

TEST_F(DataSetHooks, WithoutACursorRaiseTheirCodes) {
  TBlobDataSet closed;
  const struct {
    const char* Name;
    std::function<void()> Action;
    int32_t Code;
  } cases[] = {
      {"IsRangeApplied", [&] { (void)closed.IsRangeApplied(); }, 10298},
      {"SetSQLFilter", [&] { closed.SetSQLFilter(nullptr); }, 10300},
      {"IsDistinctApplied", [&] { (void)closed.IsDistinctApplied(); }, 10326},
      {"IsIndexApplied", [&] { (void)closed.IsIndexApplied(); }, 10381},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    access_test::ExpectEngineError(c.Action, c.Code, "Nil pointer occured");
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, DataSetBlobStreams, ::testing::ValuesIn(kStores),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace dataset_blob_test
