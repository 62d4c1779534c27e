// A commit writes each run of its pages that lie one after the other in the file with one
// gathered write (TFile::WriteGatheredAt). The pages must land as page-by-page writes would put
// them, plain and Blowfish/CTS, and a write failing or cut short at any page of a run must leave
// every page as it was before the commit, the failure naming the page whose write failed.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileWrapper.h"
#include "platform/MemoryFile.h"
#include "tests/engine/disk/DatabaseCheckSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/EngineErrors.h"

namespace {

using namespace disk_test;

constexpr uint16_t kPageSize = 1024;
constexpr int32_t kDataSize = kPageSize - 40;

// The database file's writes as the file system sees them: WriteAt calls, gathered writes and
// their spans; and a fault planned on the n-th span written (whether by WriteAt or inside a
// gathered write): it fails outright, or writes only its first `Cut` bytes and then fails.
struct TWriteLog {
  int64_t WriteAts = 0;
  int64_t Gathered = 0;
  int64_t Spans = 0;
  int64_t FailAtSpan = 0;  // 0: none planned; counts down
  std::optional<int64_t> Cut;
};

class TLoggingFile : public TFileWrapper {
 public:
  TLoggingFile(std::unique_ptr<TFile> inner, TWriteLog& log)
      : TFileWrapper(std::move(inner)), FLog(log) {}
  void WriteAt(int64_t offset, const void* buffer, int64_t count) override {
    ++FLog.WriteAts;
    WriteSpan(offset, buffer, count);
  }
  // Span by span, as a system call that stops part way would leave the file.
  void WriteGatheredAt(int64_t offset, const TFileSpan* spans, int32_t count,
                       int64_t& written) override {
    ++FLog.Gathered;
    written = 0;
    CheckGatheredRange(offset, spans, count);
    for (int32_t i = 0; i < count; ++i) {
      WriteSpan(offset + written, spans[i].Buffer, spans[i].Count);
      written += spans[i].Count;
    }
  }

 private:
  void WriteSpan(int64_t offset, const void* buffer, int64_t count) {
    ++FLog.Spans;
    if (FLog.FailAtSpan > 0 && --FLog.FailAtSpan == 0) {
      if (FLog.Cut && *FLog.Cut > 0) FInner->WriteAt(offset, buffer, std::min(*FLog.Cut, count));
      throw EOSError("WriteAt failed for '" + Name() + "': planned fault", 5);
    }
    FInner->WriteAt(offset, buffer, count);
  }
  TWriteLog& FLog;
};

// Logs the database file only (not its journal nor its allocation mark).
class TLoggingFileSystem : public TFileSystemWrapper {
 public:
  TLoggingFileSystem() : TFileSystemWrapper(Memory) {}
  TMemoryFileSystem Memory;
  TWriteLog Log;

 protected:
  std::unique_ptr<TFile> Wrap(std::unique_ptr<TFile> file) override {
    const std::string& name = file->Name();
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".vdb") != 0) return file;
    return std::make_unique<TLoggingFile>(std::move(file), Log);
  }
};

struct TCipherCase {
  const char* Name;
  TVLMCryptoAlgorithm Algorithm;
};
const TCipherCase kCiphers[] = {{"plain", craNone}, {"Blowfish CTS", craBlowfish}};

// The data areas of pageNos as a fresh open reads them (deciphered where the file is).
std::vector<std::vector<uint8_t>> StoredPages(TFileSystem& files, const TVLMCryptoInfo& crypto,
                                              const std::vector<int32_t>& pageNos) {
  auto reopened = OpenDatabase(files, "w.vdb", crypto);
  std::vector<std::vector<uint8_t>> pages;
  for (const int32_t pageNo : pageNos) pages.push_back(ReadPage(*reopened, pageNo));
  ExpectConsistentDatabase(*reopened, {{"pages of the test", TVLMCheckPhase::Ownership,
                                        [pageNos](TVLMCheckContext& context) {
                                          for (const int32_t p : pageNos) context.ClaimPage(p, "the test");
                                        }}});
  return pages;
}

// `count` pages added one commit at a time (so they lie one after the other), then rewritten
// in session 1 in the order of `order` (indexes into the pages), not committed.
std::vector<int32_t> PagesChanged(TVLMDiskPageManager& manager, int32_t count,
                                  const std::vector<int32_t>& order) {
  std::vector<int32_t> pageNos;
  for (int32_t i = 0; i < count; ++i)
    pageNos.push_back(AddPage(manager, PageData(kDataSize, static_cast<uint8_t>(i))));
  for (const int32_t i : order) {
    TVLMPage* page = manager.GetPage(1, pageNos[static_cast<size_t>(i)]);
    std::memcpy(page->GetPageData(), PageData(kDataSize, static_cast<uint8_t>(100 + i)).data(), kDataSize);
    page->IsDirty = true;
    manager.PutPage(page);
  }
  return pageNos;
}

// Pages in order go out in gathered writes of up to eight pages each and no page goes out by
// itself; pages in no order of the file are written one span each; both leave the file as
// written page by page.
TEST(DiskGatheredPageWrites, ACommitsRunsGoOutTogetherAndLandAsWrittenOneByOne) {
  struct TOrderCase {
    const char* Name;
    std::vector<int32_t> Order;
    int64_t Gathered;  // gathered writes of the commit
  };
  const std::vector<TOrderCase> orders = {
      {"in file order", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 2},
      {"every other page, then the rest", {0, 2, 4, 6, 8, 10, 1, 3, 5, 7, 9}, 11},
      {"two runs in one group", {0, 1, 2, 6, 7, 8, 9, 3}, 3},
  };
  for (const TCipherCase& cipher : kCiphers) {
    for (const TOrderCase& order : orders) {
      SCOPED_TRACE(std::string(cipher.Name) + ", " + order.Name);
      const TVLMCryptoInfo crypto = Crypto(cipher.Algorithm, acmCTS, "gather pass");
      TLoggingFileSystem files;
      CreateDatabase(files, "w.vdb", crypto, kPageSize);
      auto manager = OpenDatabase(files, "w.vdb", crypto);
      CreateSystemFiles(*manager);
      const std::vector<int32_t> pageNos = PagesChanged(*manager, 11, order.Order);
      files.Log = TWriteLog{};
      manager->ApplyChanges(1);
      EXPECT_EQ(files.Log.Gathered, order.Gathered);
      EXPECT_EQ(files.Log.Spans - files.Log.WriteAts, static_cast<int64_t>(order.Order.size()));
      manager.reset();
      const auto stored = StoredPages(files, crypto, pageNos);
      for (size_t i = 0; i < pageNos.size(); ++i) {
        const bool changed = std::find(order.Order.begin(), order.Order.end(), static_cast<int32_t>(i)) != order.Order.end();
        EXPECT_EQ(stored[i], PageData(kDataSize, static_cast<uint8_t>(changed ? 100 + i : i))) << "page " << i;
      }
    }
  }
}

// The n-th page write of a commit of eleven pages in file order fails, outright or after part
// of its bytes: the commit raises naming that page, every page keeps its old bytes, and the
// changes are still pending: the next commit stores them all.
TEST(DiskGatheredPageWrites, AFailureAtAnyPageOfARunLeavesEveryPageAsItWas) {
  constexpr int32_t kCount = 11;
  std::vector<int32_t> order;
  for (int32_t i = 0; i < kCount; ++i) order.push_back(i);
  for (const TCipherCase& cipher : kCiphers) {
    for (const std::optional<int64_t> cut : {std::optional<int64_t>(), std::optional<int64_t>(1),
                                             std::optional<int64_t>(kPageSize - 1)}) {
      for (int32_t n = 1; n <= kCount; ++n) {
        SCOPED_TRACE(testing::Message() << cipher.Name << ", page write " << n << " fails"
                                        << (cut ? " after " + std::to_string(*cut) + " bytes" : ""));
        const TVLMCryptoInfo crypto = Crypto(cipher.Algorithm, acmCTS, "gather pass");
        TLoggingFileSystem files;
        CreateDatabase(files, "w.vdb", crypto, kPageSize);
        auto manager = OpenDatabase(files, "w.vdb", crypto);
        CreateSystemFiles(*manager);
        const std::vector<int32_t> pageNos = PagesChanged(*manager, kCount, order);
        files.Log = TWriteLog{};
        files.Log.FailAtSpan = n;
        files.Log.Cut = cut;
        const std::string message = test_support::MessageOf([&] { manager->ApplyChanges(1); });
        EXPECT_NE(message.find("writing pageNo = " + std::to_string(pageNos[static_cast<size_t>(n - 1)]) + " failed"),
                  std::string::npos)
            << message;
        const auto before = StoredPages(files, crypto, pageNos);
        for (int32_t i = 0; i < kCount; ++i)
          EXPECT_EQ(before[static_cast<size_t>(i)], PageData(kDataSize, static_cast<uint8_t>(i))) << "page " << i;
        manager->ApplyChanges(1);
        manager.reset();
        const auto after = StoredPages(files, crypto, pageNos);
        for (int32_t i = 0; i < kCount; ++i)
          EXPECT_EQ(after[static_cast<size_t>(i)], PageData(kDataSize, static_cast<uint8_t>(100 + i))) << "page " << i;
      }
    }
  }
}

}  // namespace
