// Fuzz target: loading a temporary table's stream form (or its record manager's alone) from
// damaged or hostile bytes.
//
// Input: byte 0 chooses the form. Bit 0 clear: the record manager's form, for a manager whose
// record size is the form's own (offset 0, when it is 1 to 4096, else 16), so that loads get
// past the size check; set: the whole table form, loaded into a table of a "TEMP" database. Files
// live in an in-memory file system; the free memory is 1 MiB. Checks: no crash, no hang, no
// unbounded allocation, only the engine's and the class library's exceptions; a table form
// that does not load is refused with the engine's own error, and a table that loads can be
// deleted. A loaded store
// answers for every record it counts (each reads back, forwards and backwards alike), takes more
// records (also past its memory limit), and saves a form that loads back to the same records; every
// BLOB value of a loaded table opens or is refused with an error; when the objects are gone no file
// is left open.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMLocalBLOBStream.h"
#include "engine/core/VLMTempEngine.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/ByteOrder.h"
#include "platform/MemoryFile.h"

namespace {

constexpr uint64_t kFreeMemory = 1 << 20;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Every record, directly and by navigation both ways; returns them.
std::vector<std::vector<uint8_t>> ReadAll(TVLMTemporaryRecordManager& m) {
  const int64_t count = m.GetRecordCount();
  const auto size = static_cast<size_t>(m.RecordSize());
  std::vector<std::vector<uint8_t>> records;
  std::vector<uint8_t> b(size);
  for (int64_t n = 0; n < count; ++n) {
    m.ReadRecord(b.data(), n);
    records.push_back(b);
  }
  TVLMNavigationInfo info;
  info.RecordBuffer = b.data();
  info.LastPosition = true;
  info.GetRecordMode = grmPrior;
  for (int64_t n = count - 1; n >= 0; --n) {
    m.GetRecordBuffer(info);
    Check(info.GetRecordResult == grrOK && b == records[static_cast<size_t>(n)]);
  }
  m.GetRecordBuffer(info);
  Check(info.GetRecordResult == (count == 0 ? grrEOF : grrBOF));
  return records;
}

void Exercise(TVLMTemporaryRecordManager& m, TFileSystem& files) {
  std::vector<std::vector<uint8_t>> records = ReadAll(m);
  std::vector<uint8_t> b(static_cast<size_t>(m.RecordSize()), 0x5A);
  for (int32_t i = 0; i < 7; ++i) {
    TVLMRecordID id{};
    m.AddRecord(b.data(), id, 0);
    Check(VLMTempRecordNumber(id) == static_cast<int64_t>(records.size()));
    records.push_back(b);
  }
  TVLMMemoryStream stream;
  m.SaveToStream(stream);
  stream.SetPosition(0);
  TVLMTemporaryRecordManager again(m.RecordSize(), 1, 1, files, [] { return kFreeMemory; });
  again.LoadFromStream(stream);
  Check(stream.GetPosition() == stream.GetSize());
  Check(ReadAll(again) == records);
}

void ExerciseTable(TVLMTemporaryTableData* table);

void LoadTable(TVLMMemoryStream& stream, TMemoryFileSystem& files) {
  TVLMTemporaryDatabaseData db({}, files, [] { return kFreeMemory; });
  auto* table = new TVLMTemporaryTableData(&db, files, [] { return kFreeMemory; });
  table->TableName = "T";
  db.AddTableData(table);  // the database frees it
  try {
    table->LoadTableFromStream(nullptr, stream);
  } catch (const EVLMException&) {
    return;  // a damaged stream: refused with the engine's own error
  }
  try {
    ExerciseTable(table);
  } catch (const Exception&) {
    // A damaged record or value is refused.
  }
  // Every table a load accepts can be deleted.
  try {
    table->DeleteTable(nullptr, true, false);
  } catch (...) {
    Check(false);
  }
}

void ExerciseTable(TVLMTemporaryTableData* table) {
  TVLMTemporaryRecordManager& records = *table->TemporaryRecordManager();
  Check(records.RecordSize() == table->GetRecordBufferSize());
  std::vector<std::vector<uint8_t>> all = ReadAll(records);
  TVLMCursor cursor;
  const TVLMFieldDefs& fields = *table->FieldDefs();
  for (std::vector<uint8_t>& record : all) {
    cursor.FCurrentRecordBuffer = record.data();
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
      if (!IsBLOBFieldType(fields.GetDef(i)->BaseFieldType)) continue;
      try {
        std::unique_ptr<TVLMLocalBLOBStream> blob(
            table->InternalCreateBlobStream(&cursor, true, i, bomRead));
        uint8_t chunk[4096];
        const int64_t size = std::min<int64_t>(blob->GetSize(), 1 << 16);
        for (int64_t done = 0; done < size;) {
          const int32_t n =
              blob->Read(chunk, static_cast<int32_t>(std::min<int64_t>(size - done, 4096)));
          if (n <= 0) break;
          done += n;
        }
      } catch (const Exception&) {
        // A damaged entry or chain is refused.
      }
    }
  }
  cursor.FCurrentRecordBuffer = nullptr;
  TVLMMemoryStream saved;
  table->SaveTableToStream(nullptr, saved, acaNone, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const bool table = (data[0] & 1) != 0;
  TVLMMemoryStream stream;
  if (size > 1) stream.WriteBuffer(data + 1, static_cast<int32_t>(size - 1));
  stream.SetPosition(0);
  TMemoryFileSystem files;
  try {
    if (table) {
      LoadTable(stream, files);
    } else {
      const int64_t stated = size >= 5 ? int64_t{LoadLE32(data + 1)} : 0;
      const int32_t recordSize = stated >= 1 && stated <= 4096 ? static_cast<int32_t>(stated) : 16;
      TVLMTemporaryRecordManager m(recordSize, 1000, 10, files, [] { return kFreeMemory; });
      m.LoadFromStream(stream);
      Exercise(m, files);
    }
  } catch (const Exception&) {
    // EVLMException for damaged streams; the class library's for sizes out of range.
  }
  Check(files.OpenTemporaryCount() == 0);
  return 0;
}
