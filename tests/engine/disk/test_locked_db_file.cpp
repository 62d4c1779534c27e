// Locked files: page chains inside the database file read, written and locked past the page
// cache. Content placement against the byte table, transfers plain and encrypted (also between
// two processes), damaged chains refused, every bound checked, and the bounded wait of an open
// while another process holds the file's byte 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/VLMPageHeader.h"
#include "engine/disk/VLMInternalLockedDBFile.h"
#include "platform/ByteOrder.h"
#include "platform/FaultFile.h"
#include "platform/FileWrapper.h"
#include "tests/engine/disk/LockTestSupport.h"
#include "tests/support/FaultFileSystem.h"
#include "tests/support/ScratchFolder.h"

namespace {

using disk_test::Crypto;
using disk_test::ExpectConsistentDatabase;
using disk_test::ExpectEngineError;

// Page size the tests assume for the lock database; the raw file offsets below are computed from
// it.
constexpr int32_t kPageSize = 4096;
// Bytes after the 40-byte page header. The first page gives 12 of them to the preamble (magic at
// page byte 40, size at 44), so it holds kDataSize - 12 content bytes and each later page holds
// kDataSize.
constexpr int32_t kDataSize = kPageSize - 40;

// A shared database with its system files, and a page manager on it.
struct Database {
  // Creates the database file in a new scratch folder, then opens a page manager on it through the
  // real file system with the given lock timing and wait clock, so a test can swap in its own
  // clock.
  explicit Database(const TVLMCryptoInfo& crypto = disk_test::Crypto(craNone),
                    const TVLMLockParams& params = disk_test::QuickLocks(),
                    TVLMWaitClock& clock = VLMSystemWaitClock())
      : Folder("sowbrook-locked-file"), Name(Folder.File("locked.vdb")) {
    lock_test::CreateLockDatabase(PosixFileSystem(), Name, crypto, {});
    Pages = std::make_unique<TVLMDiskPageManager>(params, PosixFileSystem(), clock);
    // The cipher is set before the open, so the manager reads the database's pages with the cipher
    // the database was created with.
    Pages->CryptoInfo() = crypto;
    bool readOnly = false;
    Pages->OpenDatabase(Name, readOnly, false, false);
  }
  // Declared before Name on purpose: members are built in declaration order, and Name's
  // initializer calls Folder.File.
  test_support::ScratchFolder Folder;
  std::string Name;
  std::unique_ptr<TVLMDiskPageManager> Pages;
};

// The entry OwnedFilesCheck is given for this file: its start page, page type and owner.
disk_test::TOwnedFile Owned(const TVLMInternalLockedDBFile& file, int32_t owner) {
  return {file.StartPageNo(), file.FileType(), owner, "the locked file"};
}

// A pattern fixed by count and seed, so a span read back can be compared with the one written.
std::vector<uint8_t> Bytes(int32_t count, uint8_t seed) {
  return disk_test::PageData(count, seed);
}

// With kDataSize = 4056, a size of 8112 puts 4044 bytes on the first page (positions 0 to 4043),
// 4056 on the second (4044 to 8099) and 12 on the third (8100 to 8111).
TEST(LockedFile, ContentBytesLieWhereTheByteTableSays) {
  Database db;
  TVLMInternalLockedDBFile file(*db.Pages, PageTypeIDTableLocks);
  file.CreateFile(2 * kDataSize, 77);  // three pages: 2 D + 12 bytes
  ASSERT_EQ(file.Pages().size(), 3u);
  struct Case {
    int32_t Position;
    int32_t Page;
    int32_t Offset;
  };
  // Position, chain index and in-page data offset. For example, kDataSize - 12 = 4044 is byte 0 of
  // the second page, and 2 * kDataSize - 1 = 8111 is byte 8111 - 8100 = 11 of the third.
  const Case cases[] = {{0, 0, 12},
                        {kDataSize - 13, 0, kDataSize - 1},
                        {kDataSize - 12, 1, 0},
                        {2 * kDataSize - 13, 1, kDataSize - 1},
                        {2 * kDataSize - 1, 2, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Position);
    EXPECT_EQ(file.GetPageNo(c.Position), c.Page);
    EXPECT_EQ(file.GetPageOffset(c.Position), c.Offset);
    const uint8_t value = static_cast<uint8_t>(0xA0 + c.Page);
    file.DirectWriteBuffer(&value, 1, c.Position);
    // The default Database has no cipher, so the written value must appear as it is at its
    // computed file offset.
    const auto bytes = disk_test::FileBytes(PosixFileSystem(), db.Name);
    // File offset of the byte: the page's offset in the database file, plus the 40-byte header,
    // plus the in-page data offset.
    const int64_t at = db.Pages->GetPageOffset(file.Pages()[static_cast<size_t>(c.Page)]) + 40 + c.Offset;
    EXPECT_EQ(bytes.at(static_cast<size_t>(at)), value);
    // Its lock byte is the same file byte: another handle of the process finds it held.
    ASSERT_TRUE(file.LockByte(c.Position));
    auto other = PosixFileSystem().Open(db.Name, true);
    EXPECT_FALSE(other->LockRange(at, 1));
    EXPECT_TRUE(other->LockRange(at + 1, 1));
    EXPECT_TRUE(other->UnlockRange(at + 1, 1));
    EXPECT_TRUE(file.UnlockByte(c.Position));
    // Once this file lets the byte go, the second handle can take it. That handle is dropped at
    // the end of each pass.
    EXPECT_TRUE(other->LockRange(at, 1));
  }
  // The file-wide byte is the first byte of the first page.
  ASSERT_TRUE(file.LockFile());
  auto other = PosixFileSystem().Open(db.Name, true);
  // The file-wide lock sits on the start page's file offset, which is the page's first header byte
  // and not any content byte.
  EXPECT_FALSE(other->LockRange(db.Pages->GetPageOffset(file.StartPageNo()), 1));
  EXPECT_TRUE(file.IsFileLocked());
  EXPECT_TRUE(file.UnlockFile());
  // The second handle is dropped before the checker reads the database.
  other.reset();
  ExpectConsistentDatabase(*db.Pages, {disk_test::OwnedFilesCheck({Owned(file, 77)})});
}

TEST(LockedFile, ValuesComeBackPlainAndEncryptedAndTheChainStaysReadable) {
  // Five cipher and chaining-mode pairs, and each one gets its own database.
  const TVLMCryptoInfo cryptos[] = {Crypto(craNone), Crypto(craBlowfish, acmCTS),
                                    Crypto(craRijndael_128, acmCBC), Crypto(craTwofish_256, acmCFB),
                                    Crypto(craDES_Triple_24, acmOFB)};
  for (const TVLMCryptoInfo& crypto : cryptos) {
    SCOPED_TRACE(int32_t{crypto.CryptoAlgorithm});
    Database db(crypto);
    TVLMInternalLockedDBFile file(*db.Pages, PageTypeIDTableLocks);
    // 4156 bytes: 4044 on the first page and 112 on the second.
    file.CreateFile(kDataSize + 100, 5);
    // Values at the start, across the page boundary and at the very end.
    const struct {
      int32_t Position;
      int32_t Count;
    } spans[] = {{0, 6}, {kDataSize - 15, 6}, {kDataSize + 94, 6}, {500, 1000}};
    // The spans are 0..5; 4041..4046, which crosses the boundary at 4044 with three bytes on each
    // page; 4150..4155, which ends at the size; and 500..1499, inside the first page. Each span is
    // written with its position as the seed.
    for (const auto& span : spans)
      file.DirectWriteBuffer(Bytes(span.Count, static_cast<uint8_t>(span.Position)).data(), span.Count,
                             span.Position);
    // A second object opens the same start page, so the size and chain it reports come from the
    // disk and not from `file`'s state.
    TVLMInternalLockedDBFile again(*db.Pages, PageTypeIDTableLocks);
    again.OpenFile(file.StartPageNo());
    EXPECT_EQ(again.FileSize(), kDataSize + 100);
    EXPECT_EQ(again.Pages(), file.Pages());
    for (const auto& span : spans) {
      std::vector<uint8_t> read(static_cast<size_t>(span.Count));
      again.DirectReadBuffer(read.data(), span.Count, span.Position);
      EXPECT_EQ(read, Bytes(span.Count, static_cast<uint8_t>(span.Position))) << span.Position;
    }
    if (crypto.CryptoAlgorithm != craNone) {
      const auto bytes = disk_test::FileBytes(PosixFileSystem(), db.Name);
      const size_t at = static_cast<size_t>(file.Pages()[0] * int64_t{kPageSize} + 298 + 52);
      EXPECT_NE(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + 6), Bytes(6, 0))
          << "stored in plain";
    }
    // The content writes leave every page's header and the preamble readable by the cache.
    ExpectConsistentDatabase(*db.Pages, {disk_test::OwnedFilesCheck({Owned(file, 5)})});
  }
}

// Files that log the reads made of them (offset, count); every read goes through ReadAt (no
// view).
class TReadLoggingFileSystem : public TFileSystemWrapper {
 public:
  // Every file this opens is wrapped so that each read's offset and count go into Reads, which all
  // wrapped files share. The file system must therefore outlive them.
  explicit TReadLoggingFileSystem(TFileSystem& inner) : TFileSystemWrapper(inner) {}
  std::vector<std::pair<int64_t, int64_t>> Reads;

 protected:
  std::unique_ptr<TFile> Wrap(std::unique_ptr<TFile> file) override {
    return std::make_unique<TLoggingFile>(std::move(file), Reads);
  }

 private:
  class TLoggingFile : public TFileWrapper {
   public:
    TLoggingFile(std::unique_ptr<TFile> inner, std::vector<std::pair<int64_t, int64_t>>& reads)
        : TFileWrapper(std::move(inner)), FReads(reads) {}
    // Logs the read, then forwards it unchanged to the wrapped file.
    void ReadAt(int64_t offset, void* buffer, int64_t count) override {
      FReads.emplace_back(offset, count);
      TFileWrapper::ReadAt(offset, buffer, count);
    }
    // With no view offered, every read takes the logged ReadAt path, and RefreshView has nothing
    // to refresh.
    bool ViewRead(int64_t, void*, int64_t) override { return false; }
    const uint8_t* ViewBytes(int64_t, int64_t) override { return nullptr; }
    void RefreshView() override {}

   private:
    std::vector<std::pair<int64_t, int64_t>>& FReads;
  };
};

TEST(LockedFile, AnOpenReadsOnlyTheHeadersItChecks) {
  // The first page's header and preamble up to the size, a later page's header up to the owner:
  // whole cipher blocks, deciphered alone; the content is read only when asked for.
  constexpr int64_t kOpenBytes = 48 + 32 + 32;
  for (const TVLMCryptoInfo& crypto : {Crypto(craNone), Crypto(craBlowfish, acmCTS),
                                       Crypto(craRijndael_128, acmCBC)}) {
    SCOPED_TRACE(int32_t{crypto.CryptoAlgorithm});
    Database db(crypto);
    TVLMInternalLockedDBFile file(*db.Pages, PageTypeIDTableLocks);
    file.CreateFile(2 * kDataSize, 3);  // three pages
    const int32_t position = kDataSize + 50;
    file.DirectWriteBuffer(Bytes(40, 7).data(), 40, position);
    TReadLoggingFileSystem logging(PosixFileSystem());
    // A separate manager over the logging file system, so only reads made through it are counted,
    // while `file` keeps writing through db.Pages.
    TVLMDiskPageManager pages(disk_test::QuickLocks(), logging);
    pages.CryptoInfo() = crypto;
    bool readOnly = false;
    pages.OpenDatabase(db.Name, readOnly, false, false);
    TVLMInternalLockedDBFile again(pages, PageTypeIDTableLocks);
    // The bytes read from the chain's pages (the database header is read as well).
    const auto chainBytes = [&] {
      int64_t bytes = 0;
      for (const auto& [offset, count] : logging.Reads) {
        for (const int32_t pageNo : file.Pages()) {
          const int64_t start = pages.GetPageOffset(pageNo);
          if (offset >= start && offset < start + kPageSize) bytes += count;
        }
      }
      return bytes;
    };
    // Drops the reads made by the database open, so only the locked-file open is counted.
    logging.Reads.clear();
    again.OpenFile(file.StartPageNo());
    EXPECT_EQ(chainBytes(), kOpenBytes);
    EXPECT_EQ(again.Pages(), file.Pages());
    EXPECT_EQ(again.FileSize(), 2 * kDataSize);
    std::vector<uint8_t> read(40);
    // Position kDataSize + 50 = 4106 lies 62 bytes into the second page. The read adds exactly its
    // 40 content bytes, whatever the cipher.
    again.DirectReadBuffer(read.data(), 40, position);
    EXPECT_EQ(read, Bytes(40, 7));
    EXPECT_EQ(chainBytes(), kOpenBytes + 40);
    ExpectConsistentDatabase(*db.Pages, {disk_test::OwnedFilesCheck({Owned(file, 3)})});
  }
}

// A file that was never created or opened refuses each operation with the closed code.
// ExpectEngineError is given the operation's name in parentheses.
TEST(LockedFile, EveryOperationOfAClosedFileIsRefused) {
  Database db;
  TVLMInternalLockedDBFile file(*db.Pages, PageTypeIDTableLocks);
  uint8_t byte = 0;
  const struct {
    const char* Name;
    std::function<void()> Action;
  } cases[] = {{"DeleteFile", [&] { file.DeleteFile(); }},
               {"DirectReadBuffer", [&] { file.DirectReadBuffer(&byte, 1, 0); }},
               {"DirectWriteBuffer", [&] { file.DirectWriteBuffer(&byte, 1, 0); }},
               {"LockFile", [&] { file.LockFile(); }},
               {"UnlockFile", [&] { file.UnlockFile(); }},
               {"IsFileLocked", [&] { file.IsFileLocked(); }},
               {"LockByte", [&] { file.LockByte(0); }},
               {"UnlockByte", [&] { file.UnlockByte(0); }},
               {"IsByteLocked", [&] { file.IsByteLocked(0); }},
               {"IsRegionLocked", [&] { file.IsRegionLocked(0, 1); }}};
  for (const auto& c : cases)
    ExpectEngineError(c.Action, kLockedFileClosedCode, std::string("(") + c.Name + ")");
  // No owned files are passed, so the checker has no locked file to expect.
  ExpectConsistentDatabase(*db.Pages);
}

TEST(LockedFile, PositionsOutsideTheFileAreRefused) {
  Database db;
  TVLMInternalLockedDBFile file(*db.Pages, PageTypeIDTableLocks);
  // 100 bytes on one page whose chain holds 4044 bytes, so size checks and chain checks can be
  // told apart.
  file.CreateFile(100, 5);
  std::vector<uint8_t> buffer(200);
  const struct {
    const char* What;
    std::function<void()> Action;
    int32_t Code;
  } cases[] = {
      {"read before the start", [&] { file.DirectReadBuffer(buffer.data(), 1, -1); }, kLockedFileReadStartCode},
      {"read, negative count", [&] { file.DirectReadBuffer(buffer.data(), -1, 0); }, kLockedFileReadStartCode},
      {"read past the size", [&] { file.DirectReadBuffer(buffer.data(), 2, 99); }, kLockedFileReadSizeCode},
      {"read past the chain", [&] { file.DirectReadBuffer(buffer.data(), 1, kDataSize); }, kLockedFileReadStartCode},
      {"read ending past the chain", [&] { file.DirectReadBuffer(buffer.data(), kDataSize, 50); }, kLockedFileReadEndCode},
      {"write past the size", [&] { file.DirectWriteBuffer(buffer.data(), 101, 0); }, kLockedFileWriteSizeCode},
      {"write before the start", [&] { file.DirectWriteBuffer(buffer.data(), 1, -5); }, kLockedFileWriteStartCode},
      {"write ending past the chain", [&] { file.DirectWriteBuffer(buffer.data(), kDataSize, 0); }, kLockedFileWriteEndCode},
      {"byte -1", [&] { file.LockByte(-1); }, kLockedFileByteStartCode},
      {"byte at the size", [&] { file.IsByteLocked(100); }, kLockedFileByteSizeCode},
      {"byte past the chain", [&] { file.UnlockByte(kDataSize); }, kLockedFileByteStartCode},
      {"region of 0 bytes", [&] { file.IsRegionLocked(0, 0); }, kLockedFileRegionCountCode},
      {"region past the size", [&] { file.IsRegionLocked(90, 11); }, kLockedFileRegionSizeCode},
      {"region before the start", [&] { file.IsRegionLocked(-1, 2); }, kLockedFileRegionStartCode},
  };
  // A 2-byte read at 99 ends at 101: inside the chain but past the size, so it gets the size code.
  // A write of 4056 at 0 is past both and gets the end code, so the chain end is checked before
  // the size. Position 4056 is past the chain and gets the start code for reads and bytes alike.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    ExpectEngineError(c.Action, c.Code, "");
  }
  // The last byte and the whole file are in range.
  EXPECT_TRUE(file.LockByte(99));
  EXPECT_TRUE(file.IsRegionLocked(0, 100));
  EXPECT_TRUE(file.UnlockByte(99));
  EXPECT_FALSE(file.IsRegionLocked(0, 100));
  ExpectConsistentDatabase(*db.Pages, {disk_test::OwnedFilesCheck({Owned(file, 5)})});
}

// Plain and under each kind of chaining mode: an open reads only each page's header and the
// first page's preamble, and must find every damage there as the whole page would show it.
class LockedFileDamage : public testing::TestWithParam<TVLMCryptoInfo> {};

// Each damage case runs plain and under CTS, CBC, CFB and OFB chaining.
INSTANTIATE_TEST_SUITE_P(Ciphers, LockedFileDamage,
                         testing::Values(Crypto(craNone), Crypto(craBlowfish, acmCTS),
                                         Crypto(craRijndael_128, acmCBC),
                                         Crypto(craTwofish_256, acmCFB),
                                         Crypto(craDES_Triple_24, acmOFB)));

TEST_P(LockedFileDamage, DamagedChainsAreRefusedWhenOpened) {
  Database db(GetParam());
  const auto create = [&](int32_t size) {
    TVLMInternalLockedDBFile file(*db.Pages, PageTypeIDTableLocks);
    file.CreateFile(size, 9);
    return file.Pages();
  };
  // Writes the page's header and data straight to the file, as a damaged file would hold them.
  const auto patch = [&](int32_t pageNo, auto change) {
    // Reads the whole page from its header (offset -40) through the manager, which deciphers it.
    // It writes the page back the same way, so the damage is enciphered as a stored page would be.
    std::vector<uint8_t> page(kPageSize);
    db.Pages->ReadPageRegion(page.data(), pageNo, -40, kPageSize);
    change(page.data());
    db.Pages->WritePageRegion(page.data(), pageNo, -40, kPageSize);
  };
  // Each open uses a new object, which is destroyed whether the open raises or not.
  const auto open = [&](int32_t startPageNo, uint16_t type = PageTypeIDTableLocks) {
    TVLMInternalLockedDBFile file(*db.Pages, type);
    file.OpenFile(startPageNo);
  };
  std::vector<disk_test::TOwnedFile> owned;
  {
    const auto pages = create(100);
    // A sound file opened as another page type is refused with the page-type code.
    ExpectEngineError([&] { open(pages[0], PageTypeIDActiveSessionList); }, kLockedFilePageTypeCode,
                      "invalid page type = 9 instead of 6");
  }
  // Start pages 3 and 1000 are both refused with the start-page code.
  ExpectEngineError([&] { open(3); }, kLockedFileStartPageCode, "pageNo = 3");
  ExpectEngineError([&] { open(1000); }, kLockedFileStartPageCode, "pageNo = 1000");
  const struct {
    const char* What;
    int32_t Size;
    int32_t Page;  // index in the chain
    std::function<void(uint8_t*)> Change;
    int32_t Code;
  } cases[] = {
      {"page signature", 100, 0, [](uint8_t* p) { p[0] = 'X'; }, kLockedFileSignatureCode},
      {"file magic", 100, 0, [](uint8_t* p) { p[40] = 'X'; }, kLockedFileSignatureCode},
      {"size 0", 100, 0, [](uint8_t* p) { StoreLE32(p + 44, 0); }, kLockedFileSizeCode},
      {"negative size", 100, 0, [](uint8_t* p) { StoreLE32(p + 44, 0x80000000u); }, kLockedFileSizeCode},
      {"size beyond the file", 100, 0, [](uint8_t* p) { StoreLE32(p + 44, 0x7FFFFFFFu); }, kLockedFileChainCode},
      {"size of more pages than the chain", 100, 0, [](uint8_t* p) { StoreLE32(p + 44, kDataSize); }, kLockedFileChainCode},
      {"next page 2", kDataSize, 0, [](uint8_t* p) { VLMSetNextPageNo(p, 2); }, kLockedFileChainCode},
      {"second page's type", kDataSize, 1, [](uint8_t* p) { VLMSetPageType(p, PageTypeIDTableRows); }, kLockedFilePageTypeCode},
  };
  // Offsets in the patched page: byte 0 is the page signature, 40 the file magic, 44 the stored
  // size. A 100-byte file given size kDataSize would need 4056 bytes against the first page's
  // 4044, that is two pages where the chain has one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const auto pages = create(c.Size);
    patch(pages[static_cast<size_t>(c.Page)], c.Change);
    // Each case creates a new file, so one case's damage never reaches another.
    ExpectEngineError([&] { open(pages[0]); }, c.Code, "");
  }
  {
    SCOPED_TRACE("a chain that leads back to its first page");
    // Three pages; the second is linked back to the first.
    const auto pages = create(2 * kDataSize);
    patch(pages[1], [&](uint8_t* p) { VLMSetNextPageNo(p, pages[0]); });
    ExpectEngineError([&] { open(pages[0]); }, kLockedFileChainCode, "next page of a locked file");
  }
}

TEST(LockedFile, DeletingGivesEveryPageBackWithTheSystemChanges) {
  Database db;
  TVLMInternalLockedDBFile file(*db.Pages, PageTypeIDTableLocks);
  const int32_t before = db.Pages->GetPageCount();
  // 3 * 4056 = 12168 bytes: 4044 + 4056 + 4056 = 12156 on three pages and 12 on a fourth, so the
  // page count grows by four.
  file.CreateFile(3 * kDataSize, 5);
  EXPECT_EQ(db.Pages->GetPageCount(), before + 4);
  file.DeleteFile();
  EXPECT_FALSE(file.IsOpened());
  // DeleteFile closes the object at once, but the page count falls back only after the system
  // directory session's changes are applied.
  db.Pages->ApplyChanges(kSystemDirectorySessionID);
  EXPECT_EQ(db.Pages->GetPageCount(), before);
  ExpectConsistentDatabase(*db.Pages);
}

TEST(LockedFile, ACreationThatFailsGivesItsPagesBack) {
  Database db;
  {
    TVLMInternalLockedDBFile file(*db.Pages, PageTypeIDTableLocks);
    ExpectEngineError([&] { file.CreateFile(0, 5); }, kLockedFileSizeCode, "invalid file size = 0");
    EXPECT_FALSE(file.IsOpened());
  }
  // The first manager is closed, so the faulty one below is the only one writing the database.
  db.Pages.reset();
  // The page writes of a three-page creation fail in turn (after the pages were taken): the
  // pages taken go back.
  TFaultFileSystem faulty(PosixFileSystem());
  TFaultFile* handle = nullptr;
  faulty.OnFile = [&](TFaultFile& file) {
    if (!test_support::FaultFileSystem::IsSideFile(file.Name())) handle = &file;  // not the journal
  };
  TVLMDiskPageManager pages(disk_test::QuickLocks(), faulty);
  bool readOnly = false;
  pages.OpenDatabase(db.Name, readOnly, false, false);
  ASSERT_NE(handle, nullptr);
  const int32_t before = pages.GetPageCount();
  {
    TVLMInternalLockedDBFile file(pages, PageTypeIDTableLocks);
    file.CreateFile(2 * kDataSize, 5);
    file.DeleteFile();
    pages.ApplyChanges(kSystemDirectorySessionID);
  }
  ASSERT_EQ(pages.GetPageCount(), before);
  // The creation's last three writes are its pages (the allocations' come first).
  const int64_t firstPageWrite = handle->Calls(TFaultOp::Write);
  TVLMInternalLockedDBFile probe(pages, PageTypeIDTableLocks);
  probe.CreateFile(2 * kDataSize, 5);
  const int64_t creationWrites = handle->Calls(TFaultOp::Write) - firstPageWrite;
  probe.DeleteFile();
  pages.ApplyChanges(kSystemDirectorySessionID);
  ASSERT_GT(creationWrites, 3);
  // Fails each of the creation's last three writes in turn. With 7 writes, for example, k = 1, 2,
  // 3 gives writes 5, 6 and 7.
  for (int32_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    handle->FailOn(TFaultOp::Write, static_cast<int32_t>(creationWrites - 3 + k));
    TVLMInternalLockedDBFile file(pages, PageTypeIDTableLocks);
    ExpectEngineError([&] { file.CreateFile(2 * kDataSize, 5); }, kRegionWriteCode, "injected");
    handle->ClearFaults();
    EXPECT_FALSE(file.IsOpened());
    // Whichever page write fails, the pages taken are given back and the database stays
    // consistent.
    EXPECT_EQ(pages.GetPageCount(), before);
    ExpectConsistentDatabase(pages);
  }
}

// ---- Two processes ---------------------------------------------------------------------------

// "<start> write|read <position> <count> <seed>" on a locked file of the peer's own.
std::string PeerFileCommand(const std::string& name, const TVLMCryptoInfo& crypto,
                            const std::string& command) {
  std::istringstream in(command);
  int32_t start = 0;
  std::string verb;
  int32_t position = 0;
  int32_t count = 0;
  int32_t seed = 0;
  in >> start >> verb >> position >> count >> seed;
  TVLMDiskPageManager pages(disk_test::QuickLocks(), PosixFileSystem());
  pages.CryptoInfo() = crypto;
  bool readOnly = false;
  pages.OpenDatabase(name, readOnly, false, false);
  TVLMInternalLockedDBFile file(pages, PageTypeIDTableLocks);
  file.OpenFile(start);
  if (verb == "write") {
    file.DirectWriteBuffer(Bytes(count, static_cast<uint8_t>(seed)).data(), count, position);
    return "1";
  }
  std::vector<uint8_t> read(static_cast<size_t>(count));
  file.DirectReadBuffer(read.data(), count, position);
  return read == Bytes(count, static_cast<uint8_t>(seed)) ? "1" : "0";
}

TEST(LockedFileProcesses, AValueWrittenByOneProcessIsReadByAnother) {
  for (const TVLMCryptoInfo& crypto : {Crypto(craNone), Crypto(craBlowfish, acmCTS),
                                       Crypto(craRijndael_128, acmCBC)}) {
    SCOPED_TRACE(int32_t{crypto.CryptoAlgorithm});
    Database db(crypto);
    TVLMInternalLockedDBFile file(*db.Pages, PageTypeIDTableLocks);
    // 88 bytes on one page; the two spans used, 46..51 and 52..57, lie side by side.
    file.CreateFile(11 * 8, 5);
    const std::string start = std::to_string(file.StartPageNo());
    test_support::ChildPeer peer([name = db.Name, crypto](const std::string& command) {
      return PeerFileCommand(name, crypto, command);
    });
    // The peer writes a record ID; this process reads it back, and the other way round.
    EXPECT_EQ(peer.Ask(start + " write 46 6 31"), "1");
    std::vector<uint8_t> read(6);
    // The object opened before the peer's write reads it without being opened again: content reads
    // go to the file, past the cache.
    file.DirectReadBuffer(read.data(), 6, 46);
    EXPECT_EQ(read, Bytes(6, 31));
    {
      // Opened again after the peer's write: the chain checks pass and the value is there.
      TVLMInternalLockedDBFile again(*db.Pages, PageTypeIDTableLocks);
      again.OpenFile(file.StartPageNo());
      std::fill(read.begin(), read.end(), 0);
      again.DirectReadBuffer(read.data(), 6, 46);
      EXPECT_EQ(read, Bytes(6, 31));
    }
    file.DirectWriteBuffer(Bytes(6, 62).data(), 6, 52);
    // The other direction: this process writes and the peer reads through its own open.
    EXPECT_EQ(peer.Ask(start + " read 52 6 62"), "1");
    ExpectConsistentDatabase(*db.Pages, {disk_test::OwnedFilesCheck({Owned(file, 5)})});
  }
}

TEST(LockedFileProcesses, RegionTestsSeeAnotherProcessesBytesAcrossPages) {
  Database db;
  TVLMInternalLockedDBFile file(*db.Pages, PageTypeIDTableLocks);
  file.CreateFile(2 * kDataSize, 5);
  // 4056 - 12 = 4044, the first content byte of the second page.
  const int32_t firstOfSecondPage = kDataSize - 12;
  // `held` lives in the lambda, so the peer's manager, with its handle and byte lock, survives
  // after each answer is sent.
  test_support::ChildPeer peer([name = db.Name, start = file.StartPageNo(),
                                held = std::make_shared<std::unique_ptr<TVLMDiskPageManager>>()](
                                   const std::string& command) {
    auto pages = std::make_unique<TVLMDiskPageManager>(disk_test::QuickLocks(), PosixFileSystem());
    bool readOnly = false;
    pages->OpenDatabase(name, readOnly, false, false);
    TVLMInternalLockedDBFile peerFile(*pages, PageTypeIDTableLocks);
    peerFile.OpenFile(start);
    const bool locked = peerFile.LockByte(std::stoi(command));
    *held = std::move(pages);  // keeps the handle, and so the lock
    return std::string(locked ? "1" : "0");
  });
  ASSERT_EQ(peer.Ask(std::to_string(firstOfSecondPage)), "1");
  EXPECT_TRUE(file.IsByteLocked(firstOfSecondPage));
  // Region 4034..4053 spans both pages and takes in the held byte. Region 0..4043 ends just before
  // it, and 4045..4144 starts just after it.
  EXPECT_TRUE(file.IsRegionLocked(firstOfSecondPage - 10, 20));
  EXPECT_FALSE(file.IsRegionLocked(0, firstOfSecondPage));
  EXPECT_FALSE(file.IsRegionLocked(firstOfSecondPage + 1, 100));
  EXPECT_FALSE(file.LockByte(firstOfSecondPage));
  // Killing the peer ends its process, and its lock goes with it.
  peer.Kill();
  EXPECT_FALSE(file.IsRegionLocked(0, 2 * kDataSize));
  ExpectConsistentDatabase(*db.Pages, {disk_test::OwnedFilesCheck({Owned(file, 5)})});
}

TEST(LockedFileProcesses, OpeningWaitsBoundedWhileAnotherProcessHoldsByteZero) {
  lock_test::FakeClock clock;
  // A fake clock and lock timing {4, 50}, which the error text names as timeout 4 and delay 50 ms.
  // The open waits on the fake clock, not in real time.
  Database db(Crypto(craNone), TVLMLockParams{4, 50}, clock);
  TVLMInternalLockedDBFile file(*db.Pages, PageTypeIDTableLocks);
  file.CreateFile(100, 5);
  test_support::ChildPeer peer([name = db.Name, start = file.StartPageNo(),
                                held = std::make_shared<std::unique_ptr<TVLMDiskPageManager>>()](
                                   const std::string& command) {
    if (command == "release") {
      held->reset();
      return std::string("1");
    }
    auto pages = std::make_unique<TVLMDiskPageManager>(disk_test::QuickLocks(), PosixFileSystem());
    bool readOnly = false;
    pages->OpenDatabase(name, readOnly, false, false);
    TVLMInternalLockedDBFile peerFile(*pages, PageTypeIDTableLocks);
    peerFile.OpenFile(start);
    // The peer holds the file-wide byte, the first byte of the start page.
    const bool locked = peerFile.LockFile();
    *held = std::move(pages);
    return std::string(locked ? "1" : "0");
  });
  ASSERT_EQ(peer.Ask("hold"), "1");
  TVLMInternalLockedDBFile again(*db.Pages, PageTypeIDTableLocks);
  ExpectEngineError([&] { again.OpenFile(file.StartPageNo()); }, kLockedFileOpenWaitCode,
                    "timeout = 4, delay (ms) = 50");
  EXPECT_EQ(clock.SleepCount, 3);  // four looks, three waits of the delay between them
  // Three waits of 50 ms each: 150 on the fake clock.
  EXPECT_EQ(clock.Now, 150u);
  EXPECT_FALSE(again.IsOpened());
  // "release" drops the peer's manager and with it the lock, so the next open succeeds on its
  // first look.
  ASSERT_EQ(peer.Ask("release"), "1");
  again.OpenFile(file.StartPageNo());
  EXPECT_EQ(again.FileSize(), 100);
  ExpectConsistentDatabase(*db.Pages, {disk_test::OwnedFilesCheck({Owned(file, 5)})});
}

}  // namespace
