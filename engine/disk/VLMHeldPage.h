// TVLMHeldPage: one page held from the page cache (GetPage or AddPage) and released with PutPage
// when the holder is done, also when an error leaves the scope. A page changed before the error
// goes back flagged as the holder left it; the session's changes are then the caller's to cancel.
#pragma once

#include "engine/core/VLMPageCache.h"

class TVLMHeldPage {
 public:
  explicit TVLMHeldPage(TVLMPageManager& cache, TVLMPage* page = nullptr)
      : FCache(cache), FPage(page) {}
  // Releases the page quietly (a release error cannot be raised from here).
  ~TVLMHeldPage() noexcept {
    try {
      Put();
    } catch (...) {
      // The cache reports a page released twice or not held; nothing to add here.
    }
  }
  TVLMHeldPage(const TVLMHeldPage&) = delete;
  TVLMHeldPage& operator=(const TVLMHeldPage&) = delete;

  // Releases the page held (if any) and holds `page`.
  void Hold(TVLMPage* page) {
    Put();
    FPage = page;
  }
  // Takes over the page another holder has (that holder is left empty).
  void TakeFrom(TVLMHeldPage& other) {
    Put();
    FPage = other.FPage;
    other.FPage = nullptr;
  }
  // Releases the page now; nothing when none is held.
  void Put() {
    if (FPage == nullptr) return;
    TVLMPage* page = FPage;
    FPage = nullptr;
    FCache.PutPage(page);
  }

  // Gives the page up without releasing it: the caller holds it from now on.
  TVLMPage* Release() {
    TVLMPage* page = FPage;
    FPage = nullptr;
    return page;
  }

  TVLMPage* get() const { return FPage; }
  TVLMPage* operator->() const { return FPage; }

 private:
  TVLMPageManager& FCache;
  TVLMPage* FPage;
};
