// Single-byte changes of a small table stream (every byte but the unused page space, see
// Positions), each loaded through a local cursor: the load
// fails with an engine error and leaves nothing behind, or the loaded table opens, reads (a
// value may fail to read, with an engine error) and can be deleted, giving back every BLOB
// value it held. Never a table that can be neither opened nor deleted, never an error of the
// class library, never a BLOB block kept after the table went.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMBLOBValues.h"
#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/foundation/VLMEngine.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMStreams.h"
#include "tests/support/CursorBuilder.h"

namespace {

// What happened to one changed stream.
enum class Outcome { Refused, Loaded, Broken };

class TableStreamFlips {
 public:
  explicit TableStreamFlips(const char* Database) {
    Session.DatabaseName = Database;
    Session.SetConnected(true);
    FTemporary = std::string(Database) == "TEMP";
  }

  std::unique_ptr<TVLMLocalCursor> Cursor(const std::string& Name) {
    return test_support::CursorBuilder(Session)
        .Engine(FTemporary ? TVLMEngineKind::Temporary : TVLMEngineKind::Memory)
        .Table(Name)
        .KeepTable()
        .Closed();
  }

  // The table "beds": ID integer (primary index), NAME string(12) (index), NOTE memo (zlib,
  // blocks of 64 bytes), three records with notes of several sizes, one of them null.
  std::vector<uint8_t> Source() {
    auto cursor = Cursor("beds");
    TVLMFieldDefs fields;
    const auto add = [&](const char* name, TVLMAdvancedFieldType type, int32_t size) {
      TVLMFieldDef* field = fields.AddCreated();
      field->Name = name;
      field->SetFieldDefDataType(type, size);
      return field;
    };
    add("ID", aftInteger, 0);
    add("NAME", aftString, 12);
    TVLMFieldDef* note = add("NOTE", aftMemo, 0);
    note->BLOBCompressionAlgorithm = acaZLIB;
    note->BLOBCompressionLevel = 1;
    note->BLOBBlockSize = 64;
    TVLMIndexDefs indexes;
    TVLMIndexDef* pk = indexes.AddCreated();
    pk->Name = "PK";
    pk->Primary = true;
    pk->Unique = true;
    pk->AssignByNames({"ID"}, {"ASC"}, {"CASE"});
    TVLMIndexDef* byName = indexes.AddCreated();
    byName->Name = "BYNAME";
    byName->AssignByNames({"NAME"}, {"ASC"}, {"NO_CASE"});
    TVLMConstraintDefs constraints;
    constraints.AddNotNull()->FieldPair.Name = "NAME";
    cursor->CreateTable(&fields, &indexes, &constraints);
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor->FRecordBufferSize));
    cursor->FCurrentRecordBuffer = buffer.data();
    const char* names[] = {"fern", "ash", "birch"};
    const std::string notes[] = {"sow thinly", "", std::string(150, 'r')};
    for (int32_t i = 0; i < 3; ++i) {
      cursor->InternalInitRecord(buffer.data(), true);
      TVLMVariant v;
      v.SetDataAsSignedInt32(i + 1);
      cursor->SetFieldValue(v, 0, true, nullptr);
      v.Clear();
      v.SetDataAsString(names[i]);
      cursor->SetFieldValue(v, 1, true, nullptr);
      if (!notes[i].empty()) {
        TVLMStream* stream = cursor->InternalCreateBlobStream(false, 2, bomWrite);
        stream->WriteBuffer(notes[i].data(), static_cast<int32_t>(notes[i].size()));
        cursor->InternalCloseBLOB(2);
      }
      cursor->InternalPost(true);
      EXPECT_EQ(cursor->FStatusCode, 0) << cursor->FStatusMessage;
    }
    cursor->FCurrentRecordBuffer = nullptr;
    cursor->CloseTable();
    TVLMMemoryStream stream;
    Cursor("beds")->SaveTableToStream(stream, acaNone, 1, 0);
    Cursor("beds")->DeleteTable(true);
    const auto* p = static_cast<const uint8_t*>(stream.Memory());
    return std::vector<uint8_t>(p, p + stream.Size());
  }

  // Loads the stream from its start as a new table, opens, reads and deletes it. Failures that
  // are not engine errors, and a table that cannot be opened or deleted, are test failures.
  Outcome Try(TVLMMemoryStream& stream, std::string& Why) {
    stream.SetPosition(0);
    auto loader = Cursor("target");
    try {
      loader->LoadTableFromStream(stream);
    } catch (const EVLMException&) {
      return Outcome::Refused;
    } catch (const std::exception& e) {
      Why = std::string("load: ") + e.what();
      return Outcome::Broken;
    }
    const std::string name = loader->FTableName;
    auto reader = Cursor(name);
    try {
      reader->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    } catch (const std::exception& e) {
      Why = "open " + name + ": " + e.what();
      return Outcome::Broken;
    }
    try {
      ReadEverything(*reader);
    } catch (const EVLMException&) {
      // A damaged value may fail to read.
    } catch (const std::exception& e) {
      Why = std::string("read: ") + e.what();
    }
    reader->FCurrentRecordBuffer = nullptr;
    try {
      reader->CloseTable();
      Cursor(name)->DeleteTable(true);
    } catch (const std::exception& e) {
      Why += std::string(" delete: ") + e.what();
      return Outcome::Broken;
    }
    return Why.empty() ? Outcome::Loaded : Outcome::Broken;
  }

  int32_t TableCount() { return Session.GetDatabaseData()->TableDataCount(); }

  TVLMEngineScope Engine;
  TVLMLocalSession Session;

 private:
  static void ReadEverything(TVLMLocalCursor& Cursor) {
    std::vector<uint8_t> buffer(static_cast<size_t>(Cursor.FRecordBufferSize));
    Cursor.FCurrentRecordBuffer = buffer.data();
    Cursor.InternalFirst();
    for (int32_t n = 0; n < 100 && Cursor.GetRecordBuffer(grmNext) == grrOK; ++n) {
      for (int32_t i = 0; i < Cursor.FFieldDefs->GetCount(); ++i) {
        TVLMVariant value;
        Cursor.GetFieldValue(value, i, true, true);
      }
    }
    for (int32_t index = 0; index < Cursor.FIndexDefs->GetCount(); ++index) {
      Cursor.SetIndexName(Cursor.FIndexDefs->GetDef(index)->Name.str());
      Cursor.InternalFirst();
      for (int32_t n = 0; n < 100 && Cursor.GetRecordBuffer(grmNext) == grrOK; ++n) {
      }
    }
  }

  bool FTemporary = false;
};

// The positions to change: every byte, except inside runs of at least kLongRun zero bytes (the
// page buffers of a page store that no page uses, and the unused ends of index pages), where
// the first and last byte of the run and every kRunStep-th byte between stand for the rest.
constexpr size_t kLongRun = 256;
constexpr size_t kRunStep = 509;

struct Position {
  size_t At;
  bool InLongRun;
};

std::vector<Position> Positions(const std::vector<uint8_t>& Data) {
  std::vector<Position> positions;
  size_t at = 0;
  while (at < Data.size()) {
    size_t end = at;
    while (end < Data.size() && Data[end] == 0) ++end;
    if (end - at >= kLongRun) {
      for (size_t p = at; p < end - 1; p += kRunStep) positions.push_back({p, true});
      positions.push_back({end - 1, true});
      at = end;
      continue;
    }
    positions.push_back({at, false});
    ++at;
  }
  return positions;
}

void FlipEveryByte(const char* Database) {
  TableStreamFlips t(Database);
  const std::vector<uint8_t> source = t.Source();
  const int32_t tables = t.TableCount();
  const size_t blocks = BLOBValues().BlockCount();
  // One stream holds the source for every change: each byte is changed in it, loaded and changed
  // back (the load only reads the stream, which is checked), so that a large stream is not copied
  // for each of its bytes.
  TVLMMemoryStream stream;
  stream.WriteBuffer(source.data(), static_cast<int32_t>(source.size()));
  auto* bytes = static_cast<uint8_t*>(stream.Memory());
  std::string why;
  ASSERT_EQ(t.Try(stream, why), Outcome::Loaded) << why;
  int32_t loaded = 0;
  int32_t broken = 0;
  const std::vector<Position> positions = Positions(source);
  size_t tried = 0;
  for (const Position& position : positions) {
    const size_t at = position.At;
    for (const uint8_t mask : {uint8_t{0xFF}, uint8_t{0x01}}) {
      // A zero byte of unused space is changed one way.
      if (position.InLongRun && mask != 0xFF) continue;
      ++tried;
      bytes[at] ^= mask;
      why.clear();
      const int32_t tablesBefore = t.TableCount();
      const size_t blocksBefore = BLOBValues().BlockCount();
      const Outcome outcome = t.Try(stream, why);
      ASSERT_EQ(stream.Memory(), static_cast<void*>(bytes));
      bytes[at] ^= mask;
      loaded += outcome == Outcome::Loaded;
      if (outcome == Outcome::Broken && ++broken <= 40) {
        ADD_FAILURE() << "byte " << at << " of " << source.size() << " ^ " << int(mask) << ": "
                      << why;
      }
      if (t.TableCount() != tablesBefore && ++broken <= 40) {
        ADD_FAILURE() << "byte " << at << " ^ " << int(mask) << ": a table was left behind";
      }
      if (BLOBValues().BlockCount() != blocksBefore && ++broken <= 40) {
        ADD_FAILURE() << "byte " << at << " ^ " << int(mask) << ": BLOB blocks were kept";
      }
      if (broken > 40) return;
    }
  }
  ASSERT_EQ(static_cast<size_t>(stream.Size()), source.size());
  EXPECT_TRUE(std::equal(source.begin(), source.end(), bytes)) << "the loads changed the stream";
  EXPECT_EQ(t.TableCount(), tables);
  EXPECT_EQ(BLOBValues().BlockCount(), blocks);
  std::printf("%s: %d of %zu changed streams of %zu bytes loaded\n", Database, loaded, tried,
              source.size());
}

TEST(TableStreamFlips, MemoryTableStream) {
  FlipEveryByte("MEMORY");
}

TEST(TableStreamFlips, TemporaryTableStream) {
  FlipEveryByte("TEMP");
}

}  // namespace
