// An emptied temporary table that stays in use: it takes records and BLOB values again, the
// old BLOB file goes (with the old values) and a new one takes the new values.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/VLMSpillFile.h"
#include "tests/engine/core/TempEngineTestSupport.h"

namespace {

using namespace temp_test;

TEST(TempEngineEmpty, AnEmptiedTableStoresBLOBValuesAgain) {
  for (const bool withCursor : {false, true}) {
    SCOPED_TRACE(withCursor);
    TableOptions options;
    options.WithBlob = true;
    options.WithIndex = true;
    options.MemoryLimit = 0;  // records and BLOB values in files from the first byte
    TempTable t(options);
    for (int32_t id = 0; id < 3; ++id) {
      std::memcpy(t.Buffer.data(), t.Record(id, "old").data(), t.Buffer.size());
      t.PutBlob(std::string(100 + id, 'o'));
      t.Table->InsertRecord(&t.Cursor);
    }
    const int32_t filesBefore = t.Files.MadeCount();
    t.Table->EmptyTable(withCursor ? &t.Cursor : nullptr);
    EXPECT_EQ(t.Scan(), std::vector<int32_t>{});
    EXPECT_EQ(t.Table->BlobFileSize(), 0);
    ASSERT_NE(t.Table->BlobFile(), nullptr);             // a new file for the values to come
    EXPECT_EQ(t.Files.MadeCount(), filesBefore);         // made at its first byte
    EXPECT_EQ(t.Files.Inner().OpenTemporaryCount(), 0);  // the old one went

    std::memcpy(t.Buffer.data(), t.Record(7, "new").data(), t.Buffer.size());
    ASSERT_EQ(CodeOf([&] { t.PutBlob("sown again"); }), 0);
    t.Table->InsertRecord(&t.Cursor);
    EXPECT_EQ(t.Scan(), std::vector<int32_t>{7});
    EXPECT_EQ(t.IndexScan(), std::vector<int32_t>{7});
    EXPECT_EQ(t.GetBlob(t.Read(0)), std::optional<std::string>("sown again"));
    // At its first byte the new BLOB file went to disk (a limit of 0).
    EXPECT_EQ(t.Files.Inner().OpenTemporaryCount(), 1);
    const auto* blobFile = dynamic_cast<const TVLMSpillFile*>(t.Table->BlobFile());
    ASSERT_NE(blobFile, nullptr);
    EXPECT_TRUE(blobFile->Spilled());
  }
}

}  // namespace
