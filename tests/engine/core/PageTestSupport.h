// Shared pieces of the page tests: a page store kept in a map whose state a test can move
// behind the cache's back, and byte helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "engine/core/VLMPage.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMMemory.h"
#include "tests/engine/foundation/ContainersTestSupport.h"

namespace page_test {

using Bytes = std::vector<uint8_t>;
using containers_test::ExpectVLMError;
using containers_test::ModelSeed;
using containers_test::RaisedCode;

inline Bytes RandomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

inline Bytes PageBytes(const TVLMPage& page) {
  return Bytes(page.PageBuffer, page.PageBuffer + page.PageSize);
}

inline void SetPageBytes(TVLMPage& page, const Bytes& bytes) {
  std::memcpy(page.PageBuffer, bytes.data(), bytes.size());
  page.IsDirty = true;
}

// A store of pages in a map. Numbers are handed out in increasing order; reading or freeing a
// number that is not allocated raises 99001 / 99002. GetState is a counter that UpdateState and
// ExternalWrite (another process writing the store) move on. Writes can be made to fail.
class TTestPageStore : public TVLMPageStore {
 public:
  explicit TTestPageStore(uint16_t pageSize = 64, uint16_t headerSize = 0)
      : FPageSize(pageSize), FHeaderSize(headerSize) {}

  uint16_t PageSize() const override { return FPageSize; }
  uint16_t PageHeaderSize() const override { return FHeaderSize; }
  int32_t GetPageCount() const override { return static_cast<int32_t>(Pages.size()); }
  uint32_t GetState() override { return State; }
  uint32_t UpdateState() override { return ++State; }

  void InternalAddPage(TVLMPage& page) override {
    const int32_t n = NextPageNo++;
    Pages[n] = Bytes(FPageSize, 0);
    page.PageBuffer = static_cast<uint8_t*>(MemoryManager.AllocMem(FPageSize));
    page.OwnBuffer = true;
    page.PageNo = n;
  }
  void InternalRemovePage(int32_t pageNo) override {
    if (Pages.erase(pageNo) == 0)
      throw EVLMException(99002, "free of a page that is not allocated");
  }
  void InternalReadPage(TVLMPage& page) override {
    auto it = Pages.find(page.PageNo);
    if (it == Pages.end()) throw EVLMException(99001, "read of a page that is not allocated");
    if (page.PageBuffer == nullptr || !page.OwnBuffer) {
      page.PageBuffer = static_cast<uint8_t*>(MemoryManager.AllocMem(FPageSize));
      page.OwnBuffer = true;
    }
    std::memcpy(page.PageBuffer, it->second.data(), FPageSize);
    ++ReadCount;
  }
  void InternalWritePage(TVLMPage& page) override {
    if (FailWriteIn > 0 && --FailWriteIn == 0) throw EOSError("write failed (planned fault)", 5);
    auto it = Pages.find(page.PageNo);
    if (it == Pages.end()) throw EVLMException(99003, "write of a page that is not allocated");
    std::memcpy(it->second.data(), page.PageBuffer, FPageSize);
    ++WriteCount;
  }

  // Another process writes page n and moves the state on.
  void ExternalWrite(int32_t n, const Bytes& bytes) {
    Pages[n] = bytes;
    ++State;
  }

  std::map<int32_t, Bytes> Pages;
  uint32_t State = 1;
  int32_t NextPageNo = 0;
  int32_t ReadCount = 0;
  int32_t WriteCount = 0;
  // > 0: the FailWriteIn-th write from now raises EOSError.
  int32_t FailWriteIn = 0;

 private:
  uint16_t FPageSize;
  uint16_t FHeaderSize;
};

// A page cache over a TTestPageStore, with the store at hand.
struct TestCache {
  explicit TestCache(uint16_t pageSize = 64, uint16_t headerSize = 0) {
    auto store = std::make_unique<TTestPageStore>(pageSize, headerSize);
    Store = store.get();
    Manager = std::make_unique<TVLMPageManager>(std::move(store));
  }
  // Adds a page for session -2 filled with `fill` and applies it; returns its number.
  int32_t Committed(uint8_t fill) {
    TVLMPage* page = Manager->AddPage(-2);
    std::memset(page->PageBuffer, fill, page->PageSize);
    const int32_t n = page->PageNo;
    Manager->PutPage(page);
    Manager->ApplyChanges(-2);
    return n;
  }
  TTestPageStore* Store;
  std::unique_ptr<TVLMPageManager> Manager;
};

// The session of single-session tests.
inline constexpr int32_t kSession = 0;

// Adds a page filled with `fill`, applies it and returns its number.
inline int32_t AddCommitted(TVLMPageManager& m, uint8_t fill) {
  TVLMPage* page = m.AddPage(kSession);
  std::memset(page->PageBuffer, fill, page->PageSize);
  const int32_t n = page->PageNo;
  m.PutPage(page);
  m.ApplyChanges(kSession);
  return n;
}

// The committed bytes of page n as the session reads them.
inline Bytes ReadPage(TVLMPageManager& m, int32_t n) {
  TVLMPage* page = m.GetPage(kSession, n);
  Bytes b = PageBytes(*page);
  m.PutPage(page);
  return b;
}

}  // namespace page_test
