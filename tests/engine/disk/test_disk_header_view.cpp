// The header's reads through the file's view: an open reads the header with read calls and maps
// the file only once it has read the header kHeaderReadsBeforeView times; from then on the
// header comes through the mapping and still shows another open's commits at once, also when
// the file grew past what the mapping covered, and an exclusive open never maps the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMDiskPageStore.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace disk_test;
using test_support::CodeOf;
using test_support::ScratchFolder;

// Adds `count` pages in one commit, page i filled from seed + i; the last one's number.
int32_t AddPages(TVLMDiskPageManager& manager, int32_t count, uint8_t seed) {
  int32_t pageNo = -1;
  for (int32_t i = 0; i < count; ++i) {
    TVLMPage* page = manager.AddPage(1);
    const std::vector<uint8_t> data = PageData(4056, static_cast<uint8_t>(seed + i));
    std::memcpy(page->GetPageData(), data.data(), data.size());
    pageNo = page->PageNo;
    manager.PutPage(page);
  }
  manager.ApplyChanges(1);
  return pageNo;
}

// Whether the open's file is mapped (its view hands out the header's bytes).
bool Mapped(TVLMDiskPageManager& manager) {
  return manager.DiskStore().DatabaseFile().ViewBytes(0, 64) != nullptr;
}

TEST(DiskHeaderView, TheFileIsMappedOnlyAfterManyHeaderReadsAndTheMappingSeesOtherCommits) {
  ScratchFolder folder("sowbrook-header-view");
  const std::string name = folder.File("a.vdb");
  for (const TVLMCryptoInfo& crypto : {Crypto(craNone), Crypto(craBlowfish)}) {
    std::filesystem::remove(name);
    CreateDatabase(PosixFileSystem(), name, crypto);
    auto own = OpenDatabase(PosixFileSystem(), name, crypto);
    auto other = OpenDatabase(PosixFileSystem(), name, crypto);
    // The open's own header reads count towards the threshold.
    while (own->HeaderReadCount() < kHeaderReadsBeforeView) own->LoadDBHeader();
    EXPECT_FALSE(Mapped(*own)) << "a short open reads the header with read calls";
    own->LoadDBHeader();
    ASSERT_TRUE(Mapped(*own)) << "a long open maps the file";

    // Another open's commits, one of them growing the plain file past 2 MiB (past what the
    // mapping of the small file covers): the next header read through the mapping shows each
    // one, and their pages read back.
    for (int32_t round = 0; round < 3; ++round) {
      const uint32_t counter = own->GetState();
      const int32_t count = round == 1 && crypto.CryptoAlgorithm == craNone ? 520 : 1;
      const int32_t last = AddPages(*other, count, static_cast<uint8_t>(round * 50));
      own->LoadDBHeader();
      EXPECT_TRUE(Mapped(*own));
      EXPECT_NE(own->GetState(), counter) << "round " << round;
      EXPECT_EQ(own->Header().PageCount, other->Header().PageCount) << "round " << round;
      EXPECT_EQ(ReadPage(*own, last), PageData(4056, static_cast<uint8_t>(round * 50 + count - 1)))
          << "round " << round;
    }
  }
  // Opened exclusively the header is read once: the file is never mapped.
  auto exclusive = OpenDatabase(PosixFileSystem(), name, Crypto(craBlowfish), true);
  for (int32_t i = 0; i < kHeaderReadsBeforeView + 8; ++i) exclusive->LoadDBHeader();
  EXPECT_FALSE(Mapped(*exclusive));
}


// Writes `bytes` at `offset` of the file as another program would (not through the open).
void WriteFileBytes(const std::string& name, int64_t offset, const std::vector<uint8_t>& bytes) {
  std::fstream file(name, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(offset);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good());
}

std::vector<uint8_t> LE32(uint32_t value) {
  std::vector<uint8_t> bytes(4);
  StoreLE32(bytes.data(), value);
  return bytes;
}

// A header read that finds the bytes it read last takes the header it decoded from them; a
// single byte changed anywhere in the header or the lock-area length is decoded again. Each
// case changes one field only, between two reads of an open (with read calls, then through the
// view), and puts it back: both reads show the file's value. A copy changed in place and not
// saved is replaced by the file's header on the next read, also when the bytes did not move.
TEST(DiskHeaderView, EveryHeaderReadShowsAFieldAnotherProgramChangedAlone) {
  ScratchFolder folder("sowbrook-header-fields");
  const std::string name = folder.File("a.vdb");
  CreateDatabase(PosixFileSystem(), name);
  auto own = OpenDatabase(PosixFileSystem(), name);
  struct TCase {
    const char* Field;
    int64_t Offset;
    std::vector<uint8_t> Bytes;
    std::function<int64_t(TVLMDiskPageManager&)> Value;
    int64_t Expected;
  };
  const std::vector<TCase> cases = {
      {"ChangeCounter", kDBHeaderChangeCounterOffset, LE32(77777),
       [](TVLMDiskPageManager& m) { return int64_t{m.Header().ChangeCounter}; }, 77777},
      {"PageCount", kDBHeaderPageCountOffset, LE32(7),
       [](TVLMDiskPageManager& m) { return int64_t{m.Header().PageCount}; }, 7},
      {"LastObjectID (the header's last bytes)", kDBHeaderLastObjectIDOffset, LE32(0x5A5A5A5A),
       [](TVLMDiskPageManager& m) { return int64_t{VLMGetLastObjectID(m.Header())}; },
       0x5A5A5A5A},
      {"lock-area length", kDBHeaderSize, {5, 0},
       [](TVLMDiskPageManager& m) { return int64_t{m.DiskStore().Layout().LockAreaLength}; }, 5},
  };
  for (const bool mapped : {false, true}) {
    if (mapped)
      while (!Mapped(*own)) own->LoadDBHeader();
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Field) + (mapped ? ", through the view" : ", read calls"));
      own->LoadDBHeader();
      const int64_t before = c.Value(*own);
      ASSERT_NE(before, c.Expected);
      std::vector<uint8_t> old(c.Bytes.size());
      {
        const std::vector<uint8_t> file = FileBytes(PosixFileSystem(), name);
        std::memcpy(old.data(), file.data() + c.Offset, old.size());
      }
      WriteFileBytes(name, c.Offset, c.Bytes);
      own->LoadDBHeader();
      EXPECT_EQ(c.Value(*own), c.Expected);
      own->LoadDBHeader();
      EXPECT_EQ(c.Value(*own), c.Expected) << "the same changed bytes read again";
      WriteFileBytes(name, c.Offset, old);
      own->LoadDBHeader();
      EXPECT_EQ(c.Value(*own), before) << "put back";
      EXPECT_EQ(Mapped(*own), mapped);
    }
    // The copy changed in place, not saved: the next read gives the file's header back.
    own->LoadDBHeader();
    const TVLMDBHeader file = own->Header();
    own->MutableHeader().PageCount = file.PageCount + 9;
    own->MutableHeader().ChangeCounter = file.ChangeCounter + 9;
    VLMSetLastObjectID(own->MutableHeader(), VLMGetLastObjectID(file) + 9);
    own->LoadDBHeader();
    EXPECT_EQ(own->Header().PageCount, file.PageCount);
    EXPECT_EQ(own->Header().ChangeCounter, file.ChangeCounter);
    EXPECT_EQ(VLMGetLastObjectID(own->Header()), VLMGetLastObjectID(file));
  }
  // A PageCount no database can have, written between two reads, is refused on every read.
  WriteFileBytes(name, kDBHeaderPageCountOffset, LE32(0x80000000u));
  EXPECT_EQ(CodeOf([&] { own->LoadDBHeader(); }), kDamagedHeaderCode);
  EXPECT_EQ(CodeOf([&] { own->LoadDBHeader(); }), kDamagedHeaderCode);
}

// The file cut off by another program between two header reads through the view: the read
// raises the header's read error, and so does the next one.
TEST(DiskHeaderView, AHeaderReadOfAFileCutSinceTheLastReadRaises) {
  ScratchFolder folder("sowbrook-header-cut");
  const std::string name = folder.File("cut.vdb");
  CreateDatabase(PosixFileSystem(), name);
  auto own = OpenDatabase(PosixFileSystem(), name);
  while (!Mapped(*own)) own->LoadDBHeader();
  own->LoadDBHeader();
  std::filesystem::resize_file(name, 0);
  EXPECT_EQ(CodeOf([&] { own->LoadDBHeader(); }), kHeaderReadCode);
  EXPECT_EQ(CodeOf([&] { own->LoadDBHeader(); }), kHeaderReadCode);
}


// The file cut by another program to a length inside its first system page while an open reads
// it through the view: the bytes past the cut read as zeros there without a fault, so a header
// read that would decode changed bytes raises the header's read error instead (on every read),
// a header whose bytes all lie before the cut (or were zeros already) is still the file's, a
// read of a cut page raises its read error, a new open refuses the file, and nothing writes it.
TEST(DiskHeaderView, AFileCutInsideItsFirstPageUnderTheViewIsNeverDecodedFromZeros) {
  ScratchFolder folder("sowbrook-header-short");
  const std::string name = folder.File("short.vdb");
  struct TCase {
    int64_t Length;
    int32_t OpenCode;  // what a new open of the cut file raises
  };
  const std::vector<TCase> cases = {
      {0, kNoSignatureFoundCode},     {1, kNoSignatureFoundCode},
      {20, kNoSignatureFoundCode},    {100, kNoSignatureFoundCode},
      {200, kNoSignatureFoundCode},   {kDBHeaderLastObjectIDOffset + 1, kNoSignatureFoundCode},
      {kDBHeaderSize, kNoSignatureFoundCode}, {kDBHeaderSize + 1, kHeaderReadCode},
      {kDBHeaderSize + 2, kDamagedHeaderCode}, {1000, kDamagedHeaderCode},
      {4095, kDamagedHeaderCode},     {4096 + 100, kDamagedHeaderCode},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("cut to " + std::to_string(c.Length) + " bytes");
    std::filesystem::remove(name);
    CreateDatabase(PosixFileSystem(), name);
    auto own = OpenDatabase(PosixFileSystem(), name);
    const int32_t last = AddPages(*own, 3, 40);
    while (!Mapped(*own)) own->LoadDBHeader();
    own->LoadDBHeader();
    const TVLMDBHeader before = own->Header();
    const uint16_t lockAreaLength = own->DiskStore().Layout().LockAreaLength;
    const std::vector<uint8_t> file = FileBytes(PosixFileSystem(), name);
    ASSERT_GT(static_cast<int64_t>(file.size()), 4096 + 100);

    std::filesystem::resize_file(name, static_cast<uintmax_t>(c.Length));
    // Whether the view still shows the header's and the length's bytes as they were.
    constexpr int64_t kRead = kDBHeaderSize + kDBLockAreaLengthSize;
    bool unchanged = true;
    for (int64_t i = c.Length; i < kRead; ++i) unchanged = unchanged && file[i] == 0;
    for (int32_t read = 0; read < 2; ++read) {
      if (unchanged) {
        own->LoadDBHeader();
        EXPECT_EQ(own->Header().PageCount, before.PageCount);
        EXPECT_EQ(own->Header().ChangeCounter, before.ChangeCounter);
        EXPECT_EQ(VLMGetLastObjectID(own->Header()), VLMGetLastObjectID(before));
        EXPECT_EQ(own->DiskStore().Layout().LockAreaLength, lockAreaLength);
      } else {
        EXPECT_EQ(CodeOf([&] { own->LoadDBHeader(); }), kHeaderReadCode) << "read " << read;
      }
    }
    // The change counter's four bytes alone, through the view as well.
    bool counterUnchanged = true;
    for (int64_t i = std::max<int64_t>(c.Length, kDBHeaderChangeCounterOffset);
         i < kDBHeaderChangeCounterOffset + 4; ++i)
      counterUnchanged = counterUnchanged && file[i] == 0;
    if (counterUnchanged)
      EXPECT_EQ(own->DiskStore().ReadChangeCounter(), before.ChangeCounter);
    else
      EXPECT_EQ(CodeOf([&] { own->DiskStore().ReadChangeCounter(); }), kHeaderReadCode);
    uint8_t buffer[16];
    EXPECT_EQ(CodeOf([&] { own->ReadPageRegion(buffer, last, 0, 16); }), kRegionReadCode);
    EXPECT_EQ(CodeOf([&] { OpenDatabase(PosixFileSystem(), name); }), c.OpenCode);
    own.reset();
    const std::vector<uint8_t> after = FileBytes(PosixFileSystem(), name);
    EXPECT_EQ(after, std::vector<uint8_t>(file.begin(), file.begin() + c.Length))
        << "the cut file is not written";
  }
}

}  // namespace
