// Internal files: byte strings in page chains. Each change is followed by a read through a fresh
// object (exactly the bytes written) and by the checker, whose free-space bitmap check finds
// exactly the pages the files own in use (none leaked, none owned twice, none written after it
// was given back). Then damaged chains, which raise instead of looping or allocating.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/VLMPage.h"
#include "engine/disk/VLMInternalDBFile.h"
#include "engine/foundation/VLMMemory.h"
#include "platform/ByteOrder.h"
#include "platform/MemoryFile.h"
#include "tests/engine/disk/DatabaseCheckSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/TestSeed.h"

namespace {

using namespace disk_test;
using test_support::CodeOf;

constexpr uint16_t kType = VLMPageTypeIDTableMetadata;
constexpr int32_t kOwner = 12;
constexpr int32_t kSession = 1;

class InternalFile : public ::testing::Test {
 protected:
  void SetUp() override { Open(Crypto(craNone), 4096); }

  void Open(const TVLMCryptoInfo& crypto, uint16_t pageSize) {
    FManager = NewManager(FFiles, crypto);
    FManager->CreateAndOpenDatabase("a.vdb", pageSize, 8);
    CreateSystemFiles(*FManager);
    D = FManager->PageDataSize();
  }

  // A new file of kType for the session, committed.
  std::unique_ptr<TVLMInternalDBFile> NewFile(bool keepLoaded = false) {
    auto file = std::make_unique<TVLMInternalDBFile>(*FManager, kType);
    file->CreateFile(kSession, kOwner);
    FManager->ApplyChanges(kSession);
    file->OpenFile(file->FirstPageNo(), keepLoaded);
    FOwned.push_back({file->FirstPageNo(), kType, kOwner, "file " + std::to_string(FOwned.size())});
    return file;
  }

  // Writes `bytes` as the file's data and commits.
  void Write(TVLMInternalDBFile& file, const std::vector<uint8_t>& bytes) {
    file.ResizeFileData(static_cast<int32_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(file.Data(), bytes.data(), bytes.size());
    file.WriteFile(kSession);
    FManager->ApplyChanges(kSession);
  }

  // The file as a fresh object reads it: its bytes and its chain.
  std::vector<uint8_t> ReadBack(int32_t firstPageNo, std::vector<int32_t>* chain = nullptr,
                                int32_t session = kSession) {
    TVLMInternalDBFile fresh(*FManager, kType);
    fresh.OpenFile(firstPageNo, false);
    fresh.ReadFile(session);
    if (chain) *chain = fresh.PageList();
    return std::vector<uint8_t>(fresh.Data(), fresh.Data() + fresh.Size());
  }

  TVLMCheckReport Check() {
    return ExpectConsistentDatabase(*FManager, {OwnedFilesCheck(FOwned)});
  }

  // Reads the file back through a fresh object: exactly `bytes`, in exactly the pages its size
  // needs; then the checker.
  void ExpectFile(int32_t firstPageNo, const std::vector<uint8_t>& bytes) {
    std::vector<int32_t> chain;
    EXPECT_EQ(ReadBack(firstPageNo, &chain), bytes);
    EXPECT_EQ(static_cast<int64_t>(chain.size()),
              VLMInternalFilePagesFor(static_cast<int64_t>(bytes.size()), D));
    Check();
  }

  TMemoryFileSystem FFiles;
  std::unique_ptr<TVLMDiskPageManager> FManager;
  std::vector<TOwnedFile> FOwned;
  int32_t D = 0;
};

TEST_F(InternalFile, ChainsAtThePageBoundaries) {
  struct Case {
    int32_t Size;
    int64_t Pages;
  };
  const int32_t room = 4056 - 12;
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{room - 1, 1}, Case{room, 1}, Case{room + 1, 2},
                       Case{room + 4056, 2}, Case{room + 4056 + 1, 3}, Case{5 * 4056, 6}}) {
    SCOPED_TRACE("size " + std::to_string(c.Size));
    auto file = NewFile();
    const std::vector<uint8_t> bytes = PageData(c.Size, static_cast<uint8_t>(c.Size));
    Write(*file, bytes);
    EXPECT_EQ(static_cast<int64_t>(file->PageList().size()), c.Pages);
    EXPECT_EQ(VLMInternalFilePagesFor(c.Size, D), c.Pages);
    ExpectFile(file->FirstPageNo(), bytes);
    if (c.Size == room + 1) {
      // One byte more than the first page holds: the second page holds it at offset 0.
      EXPECT_EQ(ReadPage(*FManager, file->PageList()[1])[0], bytes.back());
    }
  }
}

TEST_F(InternalFile, AnEmptyFileIsOnePageWithTheEmptyPreamble) {
  auto file = NewFile();
  const std::vector<uint8_t> page = ReadPage(*FManager, file->FirstPageNo());
  EXPECT_EQ(std::string(page.begin(), page.begin() + 4), "VMSF");
  EXPECT_EQ(LoadLE32(page.data() + 4), 0u);
  EXPECT_EQ(page[8], 0);
  TVLMPage* header = FManager->GetPage(kSession, file->FirstPageNo());
  EXPECT_EQ(VLMGetPageType(header->GetPageHeader()), kType);
  EXPECT_EQ(VLMGetPageOwnerObjectID(header->GetPageHeader()), kOwner);
  EXPECT_EQ(VLMGetNextPageNo(header->GetPageHeader()), -1);
  FManager->PutPage(header);
  ExpectFile(file->FirstPageNo(), {});
}

TEST_F(InternalFile, GrowingAndShrinkingKeepExactlyTheChainTheSizeNeeds) {
  auto file = NewFile();
  const int32_t first = file->FirstPageNo();
  const std::vector<int32_t> sizes = {3 * D, D, D - 11, 4 * D + 7, 0, 2 * D, 1, 6 * D};
  std::vector<int32_t> before;
  for (size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i) + ", size " + std::to_string(sizes[i]));
    before = file->PageList();
    const std::vector<uint8_t> bytes = PageData(sizes[i], static_cast<uint8_t>(i + 1));
    Write(*file, bytes);
    ExpectFile(first, bytes);
    // The pages it keeps are the first ones of the chain it had, in order.
    const std::vector<int32_t>& after = file->PageList();
    const size_t common = std::min(before.size(), after.size());
    EXPECT_EQ(std::vector<int32_t>(after.begin(), after.begin() + static_cast<ptrdiff_t>(common)),
              std::vector<int32_t>(before.begin(), before.begin() + static_cast<ptrdiff_t>(common)));
  }
}

TEST_F(InternalFile, EmptyingKeepsTheFirstPageAndDeletingFreesEveryPage) {
  auto file = NewFile();
  Write(*file, PageData(3 * D, 5));
  const std::vector<int32_t> chain = file->PageList();
  ASSERT_EQ(chain.size(), 4u);
  file->EmptyFile(kSession);
  FManager->ApplyChanges(kSession);
  EXPECT_EQ(file->PageList(), std::vector<int32_t>{chain[0]});
  EXPECT_EQ(file->Size(), 0);
  ExpectFile(chain[0], {});

  Write(*file, PageData(2 * D, 6));
  const std::vector<int32_t> grown = file->PageList();
  file->DeleteFile(kSession, chain[0]);
  FManager->ApplyChanges(kSession);
  FOwned.clear();
  EXPECT_EQ(file->FirstPageNo(), -1);
  EXPECT_EQ(CodeOf([&] { file->ReadFile(kSession); }), kInternalFileClosedCode);
  Check();
}

// A KeepLoaded file is read once. Shrunk and grown without another read, each write must follow
// the chain as it is now, not as it was read: otherwise the growth writes into pages the shrink
// gave back (which the allocator has handed to another file meanwhile).
TEST_F(InternalFile, AKeepLoadedFileShrunkThenGrownWritesOnlyIntoItsOwnPages) {
  auto file = NewFile(true);
  Write(*file, PageData(4 * D, 1));
  file->OpenFile(file->FirstPageNo(), true);
  file->ReadFile(kSession);
  ASSERT_TRUE(file->Loaded());
  const std::vector<int32_t> read = file->PageList();

  Write(*file, PageData(D, 2));  // shrunk from five pages to two
  ASSERT_EQ(read.size(), 5u);
  Check();
  auto other = NewFile();  // takes the lowest page given back
  Write(*other, PageData(D, 3));
  EXPECT_EQ(other->FirstPageNo(), read[2]);

  file->ReadFile(kSession);  // loaded: does nothing
  const std::vector<uint8_t> grown = PageData(5 * D, 4);
  Write(*file, grown);  // grown again
  ExpectFile(file->FirstPageNo(), grown);
  ExpectFile(other->FirstPageNo(), PageData(D, 3));
}

TEST_F(InternalFile, AWriteAfterAnOpenWithoutReadFreesTheWholeOldChain) {
  auto file = NewFile();
  Write(*file, PageData(3 * D, 1));
  const std::vector<int32_t> old = file->PageList();
  TVLMInternalDBFile again(*FManager, kType);
  again.OpenFile(old[0], false);
  const std::vector<uint8_t> bytes = PageData(10, 2);
  Write(again, bytes);
  EXPECT_EQ(again.PageList(), std::vector<int32_t>{old[0]});
  ExpectFile(old[0], bytes);
}

TEST_F(InternalFile, AWriteAfterARolledBackWriteFollowsTheStoredChain) {
  auto file = NewFile();
  Write(*file, PageData(2 * D, 1));
  file->ResizeFileData(6 * D);
  file->WriteFile(kSession);
  FManager->CancelChanges(kSession);  // the six-page chain never was
  const std::vector<uint8_t> bytes = PageData(3 * D, 2);
  Write(*file, bytes);
  ExpectFile(file->FirstPageNo(), bytes);
}

TEST_F(InternalFile, ClosedAndMisplacedFilesAreRefused) {
  TVLMInternalDBFile file(*FManager, kType);
  EXPECT_EQ(CodeOf([&] { file.ReadFile(kSession); }), kInternalFileClosedCode);
  EXPECT_EQ(CodeOf([&] { file.WriteFile(kSession); }), kInternalFileClosedCode);
  EXPECT_EQ(CodeOf([&] { file.EmptyFile(kSession); }), kInternalFileClosedCode);
  for (const int32_t pageNo : {-1, 0, 2}) {
    EXPECT_EQ(CodeOf([&] { file.OpenFile(pageNo, false); }), kInternalFileOpenPageCode);
    EXPECT_EQ(CodeOf([&] { file.DeleteFile(kSession, pageNo); }), kInternalFileOpenPageCode);
  }
  EXPECT_EQ(CodeOf([&] { file.ResizeFileData(-1); }), kInternalFileNegativeSizeCode);
  file.OpenFile(FManager->GetPageCount() + 3, false);  // beyond the file
  EXPECT_EQ(CodeOf([&] { file.ReadFile(kSession); }), kInternalFileFirstPageCode);
  Check();
}

TEST_F(InternalFile, AFileOfAnotherTypeIsNotReadOrChanged) {
  auto file = NewFile();
  Write(*file, PageData(2 * D, 1));
  TVLMInternalDBFile wrongType(*FManager, VLMPageTypeIDTableMostUpdated);
  wrongType.OpenFile(file->FirstPageNo(), false);
  EXPECT_EQ(CodeOf([&] { wrongType.ReadFile(kSession); }), kInternalFilePageTypeCode);
  EXPECT_EQ(CodeOf([&] { wrongType.DeleteFile(kSession, file->FirstPageNo()); }),
            kInternalFilePageTypeCode);
  FManager->ApplyChanges(kSession);
  ExpectFile(file->FirstPageNo(), PageData(2 * D, 1));
}

// ---- Damaged chains -------------------------------------------------------------------------

struct DamageCase {
  const char* Name;
  // Changes the pages (header first) of a file whose chain is p[0], p[1], p[2].
  std::function<void(TVLMDiskPageManager&, const std::vector<int32_t>&)> Damage;
  int32_t ReadCode;    // ReadFile
  int32_t WalkCode;    // DeleteFile and WriteFile, which walk to the last link
};

void SetSize(TVLMDiskPageManager& m, int32_t pageNo, uint32_t size) {
  PatchPage(m, pageNo, [&](uint8_t* page) { StoreLE32(page + 40 + 4, size); });
}

void SetNext(TVLMDiskPageManager& m, int32_t pageNo, int32_t next) {
  PatchPage(m, pageNo, [&](uint8_t* page) { VLMSetNextPageNo(page, next); });
}

// A page as the cache holds it for kSession, header included.
std::vector<uint8_t> WholePage(TVLMDiskPageManager& m, int32_t pageNo) {
  TVLMPage* page = m.GetPage(kSession, pageNo);
  std::vector<uint8_t> bytes(page->GetPageHeader(), page->GetPageHeader() + m.PageSize());
  m.PutPage(page);
  return bytes;
}

std::vector<DamageCase> DamageCases() {
  using P = const std::vector<int32_t>&;
  using M = TVLMDiskPageManager&;
  return {
      {"size 2^31", [](M m, P p) { SetSize(m, p[0], 0x80000000u); }, kInternalFileReadSizeCode, 0},
      {"size 2^32 - 1", [](M m, P p) { SetSize(m, p[0], 0xFFFFFFFFu); }, kInternalFileReadSizeCode, 0},
      {"size 2^31 - 1", [](M m, P p) { SetSize(m, p[0], 0x7FFFFFFFu); }, kInternalFileReadSizeCode, 0},
      {"size beyond the chain", [](M m, P p) { SetSize(m, p[0], 3 * 4056 + 100); },
       kInternalFileReadSizeCode, 0},
      {"file magic", [](M m, P p) { PatchPage(m, p[0], [](uint8_t* g) { g[40] = 'X'; }); },
       kInternalFileSignatureCode, kInternalFileSignatureCode},
      {"page signature", [](M m, P p) { PatchPage(m, p[1], [](uint8_t* g) { g[3] = 'Q'; }); },
       kInternalFileSignatureCode, kInternalFileSignatureCode},
      {"page type", [](M m, P p) { PatchPage(m, p[1], [](uint8_t* g) { VLMSetPageType(g, 15); }); },
       kInternalFilePageTypeCode, kInternalFilePageTypeCode},
      {"next past the page count", [](M m, P p) { SetNext(m, p[0], m.GetPageCount()); },
       kInternalFileNextPageCode, kInternalFileNextPageCode},
      {"next to a bitmap page", [](M m, P p) { SetNext(m, p[1], 1); }, kInternalFileNextPageCode,
       kInternalFileNextPageCode},
      {"next to itself", [](M m, P p) { SetNext(m, p[1], p[1]); }, kInternalFileCycleCode,
       kInternalFileCycleCode},
      // The size is reached on the last page, so a read never follows its link; a walk does.
      {"last page linked to the first", [](M m, P p) { SetNext(m, p[2], p[0]); }, 0,
       kInternalFileCycleCode},
      {"chain cut short", [](M m, P p) { SetNext(m, p[1], -1); }, kInternalFileReadSizeCode, 0},
  };
}

TEST_F(InternalFile, DamagedChainsRaiseAndNeverLoop) {
  for (const DamageCase& c : DamageCases()) {
    SCOPED_TRACE(c.Name);
    FOwned.clear();
    auto file = NewFile();
    Write(*file, PageData(2 * D + 100, 1));
    const std::vector<int32_t> chain = file->PageList();
    ASSERT_EQ(chain.size(), 3u);
    c.Damage(*FManager, chain);

    TVLMInternalDBFile reader(*FManager, kType);
    reader.OpenFile(chain[0], false);
    EXPECT_EQ(CodeOf([&] { reader.ReadFile(kSession); }), c.ReadCode);
    if (c.ReadCode != 0) {
      EXPECT_EQ(reader.Size(), 0);
      EXPECT_EQ(reader.Data(), nullptr);
    }
    TVLMInternalDBFile writer(*FManager, kType);
    writer.OpenFile(chain[0], false);
    writer.ResizeFileData(10);
    EXPECT_EQ(CodeOf([&] { writer.WriteFile(kSession); }), c.WalkCode);
    FManager->CancelChanges(kSession);
    EXPECT_EQ(CodeOf([&] { writer.DeleteFile(kSession, chain[0]); }), c.WalkCode);
    FManager->CancelChanges(kSession);

    // The checker reports the damage and goes on.
    const TVLMCheckReport report = VLMCheckDatabase(*FManager, [&] {
      auto checks = VLMDefaultDatabaseChecks();
      checks.push_back(OwnedFilesCheck(FOwned));
      return checks;
    }());
    EXPECT_FALSE(report.IsClean());
    // Leave the file out of the next case: delete what can be deleted.
    FManager->CancelChanges(kSession);
  }
}

// A write that fits one page over a file of one page takes that page without a walk: the page
// is checked as the walk checks it, and a damaged one is left as it was.
TEST_F(InternalFile, AOnePageWriteOverOnePageChecksItAsTheWalkDoes) {
  using M = TVLMDiskPageManager&;
  const struct {
    const char* Name;
    std::function<void(M, int32_t)> Damage;
    int32_t Code;
  } cases[] = {
      {"file magic", [](M m, int32_t p) { PatchPage(m, p, [](uint8_t* g) { g[40] = 'X'; }); },
       kInternalFileSignatureCode},
      {"page signature", [](M m, int32_t p) { PatchPage(m, p, [](uint8_t* g) { g[0] = 'Q'; }); },
       kInternalFileSignatureCode},
      {"page type",
       [](M m, int32_t p) { PatchPage(m, p, [](uint8_t* g) { VLMSetPageType(g, 15); }); },
       kInternalFilePageTypeCode},
      {"next past the page count", [](M m, int32_t p) { SetNext(m, p, m.GetPageCount()); },
       kInternalFileNextPageCode},
      {"next to itself", [](M m, int32_t p) { SetNext(m, p, p); }, kInternalFileCycleCode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FOwned.clear();
    auto file = NewFile();
    Write(*file, PageData(100, 1));
    c.Damage(*FManager, file->FirstPageNo());
    const std::vector<uint8_t> damaged = WholePage(*FManager, file->FirstPageNo());
    for (const int32_t size : {1, D - 12}) {
      file->ResizeFileData(size);
      std::memset(file->Data(), 0xEE, static_cast<size_t>(size));
      EXPECT_EQ(CodeOf([&] { file->WriteFile(kSession); }), c.Code);
      EXPECT_EQ(WholePage(*FManager, file->FirstPageNo()), damaged);
      FManager->CancelChanges(kSession);
    }
  }
  TVLMInternalDBFile beyond(*FManager, kType);
  beyond.OpenFile(FManager->GetPageCount() + 3, false);
  beyond.ResizeFileData(10);
  EXPECT_EQ(CodeOf([&] { beyond.WriteFile(kSession); }), kInternalFileFirstPageCode);
  FManager->CancelChanges(kSession);
}

// A link back into a chain is found wherever it leads, in a short chain and past the length from
// which the walk keeps the pages met in a set: the walk raises at the link with exactly the pages
// before it found sound.
TEST_F(InternalFile, ALinkBackIntoTheChainIsFoundAtEveryLength) {
  FManager.reset();
  Open(Crypto(craNone), 256);
  const struct {
    size_t From;
    size_t To;
  } links[] = {{0, 0},   {5, 2},   {31, 0}, {31, 31}, {32, 0},  {32, 31},
               {32, 32}, {33, 32}, {33, 1}, {39, 0},  {39, 33}, {39, 39}};
  auto file = NewFile();
  Write(*file, PageData(39 * D + 100, 1));
  const std::vector<int32_t> pages = file->PageList();
  ASSERT_EQ(pages.size(), 40u);
  for (const auto& link : links) {
    SCOPED_TRACE(std::to_string(link.From) + " -> " + std::to_string(link.To));
    const int32_t next = VLMGetNextPageNo(WholePage(*FManager, pages[link.From]).data());
    SetNext(*FManager, pages[link.From], pages[link.To]);
    for (const TVLMChainWalkEnd end :
         {TVLMChainWalkEnd::ToLastLink, TVLMChainWalkEnd::ToStoredSize}) {
      TVLMInternalFileChain chain;
      const int32_t code = CodeOf(
          [&] { VLMWalkInternalFileChain(*FManager, kSession, {}, pages[0], kType, end, chain); });
      // A read walk stops at the stored size: a link from the last page is never followed.
      const bool followed = end == TVLMChainWalkEnd::ToLastLink || link.From < 39;
      EXPECT_EQ(code, followed ? kInternalFileCycleCode : 0);
      EXPECT_EQ(chain.Pages,
                std::vector<int32_t>(pages.begin(),
                                     pages.begin() + static_cast<ptrdiff_t>(link.From) + 1));
    }
    SetNext(*FManager, pages[link.From], next);
  }
  ExpectFile(pages[0], PageData(39 * D + 100, 1));
}

TEST_F(InternalFile, AStoredSizeBeyondTheFileAllocatesOnlyWhatTheChainHolds) {
  auto file = NewFile();
  Write(*file, PageData(2 * D, 1));
  // A header that claims far more pages than the file has lets a huge size past the first bound;
  // the buffer still grows only with the bytes the chain gives.
  FManager->MutableHeader().PageCount = std::numeric_limits<int32_t>::max();
  FManager->SaveDBHeader();
  SetSize(*FManager, file->FirstPageNo(), 0x7FFFFF00u);
  const uint64_t before = MemoryManager.CurrentSize();
  const uint64_t peakBefore = MemoryManager.PeakSize();
  TVLMInternalDBFile reader(*FManager, kType);
  reader.OpenFile(file->FirstPageNo(), false);
  EXPECT_EQ(CodeOf([&] { reader.ReadFile(kSession); }), kInternalFileReadSizeCode);
  EXPECT_LE(MemoryManager.PeakSize(), std::max(peakBefore, before + (1u << 20)));
}

TEST_F(InternalFile, EncryptedDatabasesKeepChainsToo) {
  FManager.reset();
  Open(Crypto(craBlowfish, acmCTS), 1024);
  auto file = NewFile();
  for (const int32_t size : {5 * D + 3, D - 12, 0, 2 * D}) {
    const std::vector<uint8_t> bytes = PageData(size, static_cast<uint8_t>(size));
    Write(*file, bytes);
    ExpectFile(file->FirstPageNo(), bytes);
  }
}

// A read through a new open, whose cache keeps no page yet, of an encrypted file deciphers of
// each page only its header and the stored bytes on it, past the cache; a plain file's pages are
// read whole. Files that end within the first start read, just past it, at the first page's end,
// one byte into a second page and on a third, with both ciphers and two page sizes: exactly the
// bytes written, the pages read whole exactly those whose stored bytes fill them; the checker
// clean. Then, on the last of them: a session's own uncommitted write reads back from its changed
// page while another session reads the committed bytes, and a commit of another open between two
// reads is read by the second.
TEST_F(InternalFile, ReadsThroughANewOpenDecipherOnlyTheStoredBytes) {
  struct Case {
    TVLMCryptoAlgorithm Algorithm;
    uint16_t PageSize;
  };
  int32_t name = 0;
  for (const Case c : {Case{craBlowfish, 4096}, Case{craRijndael_128, 4096}, Case{craBlowfish, 1024},
                       Case{craNone, 4096}}) {
    const bool encrypted = c.Algorithm != craNone;
    const int32_t pageSize = c.PageSize;
    const int32_t d = pageSize - VLMPageHeaderSize;
    // The stored bytes in the start of a first page read before its size is known (a quarter).
    const int32_t firstStart = pageSize / 4 - VLMPageHeaderSize - kInternalFileFirstDataOffset;
    // The last one, of one page, serves the sessions below.
    for (const int32_t size : {2 * d + 5, d - 11, d - 12, firstStart + 1, firstStart, 0, 1}) {
      const std::string file = "prefix" + std::to_string(++name) + ".vdb";
      SCOPED_TRACE(file + ": algorithm " + std::to_string(c.Algorithm) + ", page size " +
                   std::to_string(pageSize) + ", size " + std::to_string(size));
      const std::vector<uint8_t> bytes = PageData(size, static_cast<uint8_t>(size + 7));
      int32_t firstPageNo = -1;
      {
        auto writer = NewManager(FFiles, Crypto(c.Algorithm));
        writer->CreateAndOpenDatabase(file, c.PageSize, 8);
        CreateSystemFiles(*writer);
        TVLMInternalDBFile made(*writer, kType);
        made.CreateFile(kSession, kOwner);
        made.ResizeFileData(size);
        if (size > 0) std::memcpy(made.Data(), bytes.data(), bytes.size());
        made.WriteFile(kSession);
        writer->ApplyChanges(kSession);
        firstPageNo = made.FirstPageNo();
        writer->CloseDatabase();
      }
      FManager = OpenDatabase(FFiles, file, Crypto(c.Algorithm));
      D = d;
      FOwned = {{firstPageNo, kType, kOwner, "file"}};
      const int64_t wholeBefore = FManager->DiskStore().PageReadCount();
      std::vector<int32_t> chain;
      EXPECT_EQ(ReadBack(firstPageNo, &chain), bytes);
      ASSERT_EQ(static_cast<int64_t>(chain.size()), VLMInternalFilePagesFor(size, d));
      // A page is read whole when it is plain or its stored bytes fill it.
      int64_t whole = 0;
      int64_t left = size;
      for (size_t i = 0; i < chain.size(); ++i) {
        const int64_t room = i == 0 ? d - kInternalFileFirstDataOffset : d;
        whole += !encrypted || left >= room;
        EXPECT_EQ(FManager->IsPageUncached(kSession, chain[i]), encrypted && left < room);
        left -= std::min(left, room);
      }
      EXPECT_EQ(FManager->DiskStore().PageReadCount() - wholeBefore, whole);
      Check();
    }
    // The last file of the case, as the sessions and another open see it.
    const std::string file = "prefix" + std::to_string(name) + ".vdb";
    const int32_t firstPageNo = FOwned[0].FirstPageNo;
    const std::vector<uint8_t> committed = ReadBack(firstPageNo);
    // Writes bytes as the file at firstPageNo through `manager` for kSession, not committed.
    const auto writeFile = [&](TVLMDiskPageManager& manager, const std::vector<uint8_t>& bytes) {
      TVLMInternalDBFile writer(manager, kType);
      writer.OpenFile(firstPageNo, false);
      writer.ResizeFileData(static_cast<int32_t>(bytes.size()));
      std::memcpy(writer.Data(), bytes.data(), bytes.size());
      writer.WriteFile(kSession);
    };
    const std::vector<uint8_t> changed = PageData(100, 0xA5);
    writeFile(*FManager, changed);
    EXPECT_EQ(ReadBack(firstPageNo, nullptr, kSession), changed);
    EXPECT_EQ(ReadBack(firstPageNo, nullptr, kSession + 1), committed);
    FManager->CancelChanges(kSession);
    EXPECT_EQ(ReadBack(firstPageNo, nullptr, kSession), committed);

    auto other = OpenDatabase(FFiles, file, Crypto(c.Algorithm));
    const std::vector<uint8_t> theirs = PageData(300, 0x5A);
    writeFile(*other, theirs);
    other->ApplyChanges(kSession);
    EXPECT_EQ(ReadBack(firstPageNo, nullptr, kSession + 1), theirs);
    other->CloseDatabase();
    Check();
  }
}

// Random writes, rollbacks, reads and deletions of three files, some kept loaded, against a model
// of their committed bytes; after every step each file reads back exactly and the checker finds
// every page owned once or free.
TEST_F(InternalFile, ModelOfWritesRollbacksAndDeletions) {
  FManager.reset();
  Open(Crypto(craNone), 256);
  std::mt19937 random(test_support::ModelSeed(38));
  struct Model {
    std::unique_ptr<TVLMInternalDBFile> File;
    std::vector<uint8_t> Bytes;
  };
  std::vector<Model> models(3);
  auto recreate = [&](size_t i) {
    models[i].File = std::make_unique<TVLMInternalDBFile>(*FManager, kType);
    models[i].File->CreateFile(kSession, kOwner);
    FManager->ApplyChanges(kSession);
    models[i].File->OpenFile(models[i].File->FirstPageNo(), random() % 2 == 0);
    models[i].Bytes.clear();
  };
  for (size_t i = 0; i < models.size(); ++i) recreate(i);
  for (int step = 0; step < 300; ++step) {
    Model& m = models[random() % models.size()];
    const uint32_t op = random() % 10;
    SCOPED_TRACE("step " + std::to_string(step) + ", op " + std::to_string(op));
    if (op < 6) {  // write and commit
      std::vector<uint8_t> bytes = PageData(static_cast<int32_t>(random() % (6 * D)),
                                            static_cast<uint8_t>(step));
      Write(*m.File, bytes);
      m.Bytes = std::move(bytes);
    } else if (op < 8) {  // write, roll back, forget the loaded data
      m.File->ResizeFileData(static_cast<int32_t>(random() % (6 * D)));
      if (m.File->Size() > 0) std::memset(m.File->Data(), 0xEE, static_cast<size_t>(m.File->Size()));
      m.File->WriteFile(kSession);
      FManager->CancelChanges(kSession);
      m.File->Unload();
    } else if (op < 9) {  // read through the object
      m.File->ReadFile(kSession);
      ASSERT_EQ(std::vector<uint8_t>(m.File->Data(), m.File->Data() + m.File->Size()), m.Bytes);
    } else {  // delete and create again
      m.File->DeleteFile(kSession, m.File->FirstPageNo());
      FManager->ApplyChanges(kSession);
      recreate(static_cast<size_t>(&m - models.data()));
    }
    FOwned.clear();
    for (const Model& each : models) {
      FOwned.push_back({each.File->FirstPageNo(), kType, kOwner, "model file"});
      ASSERT_EQ(ReadBack(each.File->FirstPageNo()), each.Bytes);
    }
    if (!Check().IsClean()) return;
  }
}

}  // namespace
