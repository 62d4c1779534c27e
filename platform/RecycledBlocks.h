// TRecycledBlocks<T, Kept>: a per-thread list of freed blocks of a class's objects, given to
// the next objects of that class before the heap is asked. For classes made and freed in bursts
// at every execution of a statement (definition copies, an operator's table components): glibc
// serves a burst larger than its per-thread cache from its bins, and large blocks make it merge
// every small free block first, so each burst costs several times a list's push and pop.
//
// A class takes part with
//   static void* operator new(std::size_t Size) { return TRecycledBlocks<T>::Take(Size); }
//   static void operator delete(void* Block, std::size_t Size) noexcept {
//     TRecycledBlocks<T>::Give(Block, Size);
//   }
// Only blocks of exactly sizeof(T) are kept (a derived class's objects go to the heap), at most
// Kept a thread; the thread's exit frees them. A kept block is poisoned for the address
// sanitizer, so a use of a freed object is still reported.
// Threads: each thread has its own list; a block freed on another thread than the one that made
// it joins the freeing thread's list (blocks are plain heap blocks of one size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

template <class T, int32_t Kept = 64>
class TRecycledBlocks {
 public:
  // A block for an object of Size bytes: a kept one when Size is sizeof(T), else the heap's.
  static void* Take(std::size_t Size) {
    if (Size == sizeof(T)) {
      TList& list = List();
      if (list.Count > 0) {
        void* block = list.Blocks[--list.Count];
        Unpoison(block);
        return block;
      }
    }
    return ::operator new(Size);
  }
  // Gives back a block of Take(Size): kept while the list has room and Size is sizeof(T).
  static void Give(void* Block, std::size_t Size) noexcept {
    if (Block == nullptr) return;
    if (Size == sizeof(T)) {
      TList& list = List();
      if (list.Count < Kept && !list.Gone) {
        Poison(Block);
        list.Blocks[list.Count++] = Block;
        return;
      }
    }
    ::operator delete(Block);
  }
  // The blocks the calling thread keeps now (tests).
  static int32_t KeptCount() { return List().Count; }

 private:
  struct TList {
    void* Blocks[Kept] = {};
    int32_t Count = 0;
    // Set once the thread's list is destroyed: later frees (other thread-local objects'
    // destructors) go to the heap.
    bool Gone = false;
    ~TList() {
      while (Count > 0) {
        void* block = Blocks[--Count];
        Unpoison(block);
        ::operator delete(block);
      }
      Gone = true;
    }
  };
  static TList& List() {
    static thread_local TList list;
    return list;
  }
  static void Poison([[maybe_unused]] void* Block) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(Block, sizeof(T));
#endif
  }
  static void Unpoison([[maybe_unused]] void* Block) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(Block, sizeof(T));
#endif
  }
};
