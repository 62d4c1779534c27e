// Sizes damaged inside a table stream are refused with the engine's own error when the stream
// is loaded, and the table loaded into stays as it was: a BLOB entry whose sizes do not fit its
// bytes (MEMORY "VMS1" stream), a field size that makes the record too large (TEMP stream).
// Before, the first loaded and failed only when the value was read back, with the class
// library's range error; the second failed at load with the class library's overflow error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "MemTableStreamTestSupport.h"
#include "platform/SysUtils.h"
#include "tests/engine/core/TempEngineTestSupport.h"

namespace {

// The offset of the first occurrence of Pattern in Data at or after From; fails when none.
size_t Find(const std::vector<uint8_t>& Data, const std::string& Pattern, size_t From = 0) {
  const auto it = std::search(Data.begin() + static_cast<std::ptrdiff_t>(From), Data.end(),
                              Pattern.begin(), Pattern.end());
  EXPECT_NE(it, Data.end()) << "pattern not found";
  return static_cast<size_t>(it - Data.begin());
}

// Runs Action: the engine error's code, -1 for any other exception, 0 when it returned.
template <class F>
int32_t EngineCodeOf(F&& Action) {
  try {
    Action();
  } catch (const EVLMException& e) {
    return e.NativeError;
  } catch (...) {
    return -1;
  }
  return 0;
}

TEST(TableStreamDamagedSizes, ABLOBEntryWhoseSizesDoNotFitItsBytesIsRefusedAtLoad) {
  stream_test::StreamTable source("source");
  source.Create();
  const std::string doc = "seed packet notes";
  source.Insert(1, std::string("fern"), doc, std::string("compressed note"));
  const std::vector<uint8_t> saved = source.Save();
  // The DOC entry: 12 header bytes of the value block, the data length (int64), the data.
  const size_t entry = Find(saved, doc) - 20;
  ASSERT_EQ(LoadLE32(saved.data() + entry), doc.size());

  struct Case {
    const char* Name;
    size_t Offset;
    uint32_t Value;
  };
  const Case cases[] = {
      {"chain block size beyond the int32 range", 4, 0x80000000u},
      {"uncompressed size beyond the data", 0, 1000},
      {"negative uncompressed size", 0, 0xFFFFFFF0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> damaged = saved;
    StoreLE32(damaged.data() + entry + c.Offset, c.Value);
    stream_test::StreamTable target("target");
    target.Create();
    target.Insert(7, std::string("kept"));
    const stream_test::Snapshot before = stream_test::Take(target.Table());
    const size_t blocks = BLOBValues().BlockCount();
    const int32_t code = EngineCodeOf([&] {
      auto stream = stream_test::StreamOf(damaged);
      target.Table().LoadTableFromStream(&target.Cursor, *stream);
    });
    EXPECT_GT(code, 0);
    EXPECT_EQ(stream_test::Take(target.Table()), before);
    EXPECT_EQ(BLOBValues().BlockCount(), blocks);
  }
}

TEST(TableStreamDamagedSizes, AFieldSizeThatMakesTheRecordTooLargeIsRefusedAtLoad) {
  temp_test::TempTable t;
  t.Insert(t.Record(1, "ash"));
  TVLMMemoryStream stream;
  t.Table->SaveTableToStream(&t.Cursor, stream, acaNone, 0, 0);
  std::vector<uint8_t> saved = stream_test::Bytes(stream);
  // Field "Name": its advanced type (aftString, 2) and its size (12) follow its name.
  const size_t size = Find(saved, std::string("\x02\x0C\x00\x00\x00", 5), Find(saved, "Name")) + 1;
  for (const uint32_t value : {0x7FFFFF00u, 0x10000000u}) {
    SCOPED_TRACE(value);
    std::vector<uint8_t> damaged = saved;
    StoreLE32(damaged.data() + size, value);
    TVLMTemporaryTableData* target = t.NewTable("U");
    auto in = stream_test::StreamOf(damaged);
    const int32_t code = EngineCodeOf([&] { target->LoadTableFromStream(&t.Cursor, *in); });
    EXPECT_GT(code, 0);
    EXPECT_EQ(target->FieldDefs(), nullptr);  // the table is as it was: nothing loaded
  }
}

}  // namespace
