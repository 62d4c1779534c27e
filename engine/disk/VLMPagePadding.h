// Filler bytes for new pages of an encrypted database file.
//
// A new page of an encrypted file starts from random bytes, so that the parts of it that no
// structure writes are no known plain text under the cipher. They are no secret and no key: the
// crypto glue's generator (VLMGenerateRandomBuffer) is drawn once, for a 256-bit seed: four
// lanes, each a Weyl sequence mixed by one wide multiply, about five instructions for eight
// bytes, instead of seeding a shift-register generator from the runtime generator and the
// clock for each page (about 57,000 instructions a 4 KiB page).
//
// States: unseeded (made, or after Wipe) -> the first Fill seeds it -> seeded. Each Fill
// continues the sequence, so no two pages of one store get the same bytes.
//
// Ownership and locks: owned by its page store and used under the store's lock (the cache's
// critical section); it takes no lock of its own and must not be shared between threads
// without one.
//
// Raises: Fill raises ERangeError for a size below 0 (as VLMGenerateRandomBuffer does), before
// the first byte is written, and passes on what the seed's draw raises (nothing is written
// then, and the generator stays unseeded).
#pragma once

#include <cstdint>

class TVLMPagePadding {
 public:
  TVLMPagePadding() = default;
  ~TVLMPagePadding() { Wipe(); }
  TVLMPagePadding(const TVLMPagePadding&) = delete;
  TVLMPagePadding& operator=(const TVLMPagePadding&) = delete;

  // Fills buffer[0 .. size) with the next `size` bytes of the sequence, seeding first when
  // unseeded. Requires: buffer points to size bytes (none for size 0).
  void Fill(void* buffer, int32_t size);
  // Forgets the state (zeroed); the next Fill seeds anew.
  void Wipe() noexcept;
  bool Seeded() const { return FSeeded; }

 private:
  uint64_t Next();

  uint64_t FState[4] = {0, 0, 0, 0};
  bool FSeeded = false;
};
