// A table's metadata file (a stream in, the same stream out) and most-updated file (the table's
// resynchronisation test decides when a cached page is read again).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/disk/VLMTableFiles.h"
#include "platform/Classes.h"
#include "platform/MemoryFile.h"
#include "tests/engine/disk/DatabaseCheckSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/EngineErrors.h"

namespace {

using namespace disk_test;
using test_support::CodeOf;

// Copies the stream's whole contents, whatever its position.
std::vector<uint8_t> StreamBytes(TMemoryStream& stream) {
  const auto* data = static_cast<const uint8_t*>(stream.Memory());
  return std::vector<uint8_t>(data, data + stream.GetSize());
}

TEST(TableMetadataFile, AStreamWrittenReadsBackWholeAndPositionedAtItsStart) {
  TMemoryFileSystem files;
  auto manager = NewManager(files);
  manager->CreateAndOpenDatabase("a.vdb", 1024, 8);
  CreateSystemFiles(*manager);
  TVLMTableMetadataFile metadata(*manager);
  // The metadata file gets owner 7, the owner the checker is told about later.
  const int32_t first = metadata.CreateFile(-2, 7);
  manager->ApplyChanges(-2);
  // The size grows to 5000 and then shrinks to 300, so each rewrite must replace the earlier
  // contents whole and leave no bytes from the longer one.
  for (const int32_t size : {1, 5000, 300}) {
    SCOPED_TRACE(size);
    TMemoryStream out;
    const std::vector<uint8_t> bytes = PageData(size, static_cast<uint8_t>(size));
    out.WriteBuffer(bytes.data(), size);
    metadata.WriteFile(-2, first, out);
    // WriteFile leaves the stream it wrote from at position 0.
    EXPECT_EQ(out.GetPosition(), 0);
    manager->ApplyChanges(-2);

    TVLMTableMetadataFile reader(*manager);
    TMemoryStream in;
    // The target stream is filled with 22 bytes first; ReadFile must replace them, because
    // StreamBytes compares the whole stream.
    in.WriteBuffer("leftover bytes that go", 22);
    // A separate reader object, using session 3, reads the applied pages rather than anything the
    // writer object holds.
    reader.ReadFile(3, first, in);
    EXPECT_EQ(in.GetPosition(), 0);
    EXPECT_EQ(StreamBytes(in), bytes);
  }
  ExpectConsistentDatabase(*manager, {OwnedFilesCheck({{first, VLMPageTypeIDTableMetadata, 7, "metadata"}})});

  TMemoryStream empty;
  // Writing an empty stream is refused with its own code; EmptyFile then empties the file, and
  // reading it gives the size-zero error.
  EXPECT_EQ(CodeOf([&] { metadata.WriteFile(-2, first, empty); }), kMetadataWriteEmptyCode);
  metadata.EmptyFile(-2);
  manager->ApplyChanges(-2);
  ExpectEngineError([&] { TVLMTableMetadataFile(*manager).ReadFile(3, first, empty); },
                    kMetadataReadEmptyCode, "invalid file size = 0");
  // After DeleteFile the checker passes without being told of the file.
  metadata.DeleteFile(-2, first);
  manager->ApplyChanges(-2);
  ExpectConsistentDatabase(*manager);
}

TEST(TableMostUpdatedFile, TheTableDecidesWhenACachedPageIsReadAgain) {
  TMemoryFileSystem files;
  int32_t first = -1;
  {
    auto manager = NewManager(files);
    manager->CreateAndOpenDatabase("a.vdb", 4096, 8);
    CreateSystemFiles(*manager);
    TVLMTableMostUpdatedFile file(*manager, {});
    first = file.CreateFile(-2, 1);
    manager->ApplyChanges(-2);
    manager->CloseDatabase();
  }
  // Each write uses a new file object on the writer and applies session 1's changes.
  auto write = [&](TVLMDiskPageManager& manager, const std::string& text) {
    TVLMTableMostUpdatedFile file(manager, {});
    file.OpenFile(first, false);
    file.File().ResizeFileData(static_cast<int32_t>(text.size()));
    std::memcpy(file.File().Data(), text.data(), text.size());
    file.WriteFile(1);
    manager.ApplyChanges(1);
  };
  auto writer = OpenDatabase(files, "a.vdb");  // shared: another process
  auto reader = OpenDatabase(files, "a.vdb");
  write(*writer, "first state");
  bool resync = false;
  int asked = 0;
  // This callback is the table's resynchronisation test: what it returns decides whether ReadFile
  // reads the page again, and asked counts how often it is called.
  TVLMTableMostUpdatedFile file(*reader, [&](uint32_t) {
    ++asked;
    return resync;
  });
  file.OpenFile(first, false);
  auto text = [&] {
    file.ReadFile(2);
    return std::string(reinterpret_cast<const char*>(file.File().Data()), file.File().Size());
  };
  EXPECT_EQ(text(), "first state");
  write(*writer, "second state");
  // While the callback returns false, the reader keeps its cached page even though the writer has
  // changed it.
  EXPECT_EQ(text(), "first state") << "the table said its cached page is current";
  EXPECT_GT(asked, 0);
  resync = true;
  EXPECT_EQ(text(), "second state");

  // Kept loaded, the first complete read stays.
  file.OpenFile(first, true);
  EXPECT_EQ(text(), "second state");
  write(*writer, "third");
  EXPECT_EQ(text(), "second state");
  file.File().Unload();
  EXPECT_EQ(text(), "third");
  ExpectConsistentDatabase(*reader, {OwnedFilesCheck({{first, VLMPageTypeIDTableMostUpdated, 1, "state"}})});
}

}  // namespace
