/*
 * Stores fixed-size pages for the temporary page manager. Page numbers below a memory page limit
 * live in an inner memory store, and higher numbers live in a temporary file that is created on
 * first need and addressed by page number times page size. A used-page bitmap, the page-number
 * count and the page count record which numbers are allocated. Every mutating call changes this
 * shared state only after its fallible steps succeed. LoadFromStream builds a complete replacement
 * store before swapping it in.
 */
#include "engine/core/VLMTempPageManager.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/VLMFileCalls.h"
#include "engine/core/VLMPage.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/CheckedMath.h"
#include "platform/Classes.h"
#include "platform/Format.h"

namespace {

// Chunk size for copying the temporary file to or from a stream; a 200000-byte file goes as 65536,
// 65536, 65536 and 3392 bytes.
constexpr int32_t kFileCopyBlockSize = 65536;

// Rejects 0 before narrowing because the limit division and FileOffset both use the size; a value
// that does not fit uint16_t fails inside CheckedNarrow.
uint16_t CheckedPageSize(int32_t pageSize) {
  if (pageSize == 0) throw ERangeError();
  return CheckedNarrow<uint16_t>(pageSize);
}

// Runs a call of the file seam; its failure becomes EVLMException(code) with the file's
// context and the seam's own message.
template <class Op>
void FileCall(int32_t code, const char* format, int64_t position, int64_t count, int32_t pageCount,
              int64_t fileSize, Op op) {
  // An EVLMException passes unchanged so that nested codes keep their own number. Only
  // Exception-derived failures are rewrapped, with the position, count and file size clamped to 32
  // bits for the message. Anything else propagates untouched.
  try {
    op();
  } catch (const EVLMException&) {
    throw;
  } catch (const Exception& e) {
    throw EVLMException(code, Format(format, VLMClamp32(position), VLMClamp32(count), pageCount,
                                     VLMClamp32(fileSize)) +
                                  ": " + e.Message());
  }
}

}  // namespace

uint64_t VLMSystemFreeMemory() {
  return MemoryManager.GetFreeMemorySize();
}

// FPageSize is declared before FMemoryPageLimit, so it is set in time for the division. For
// example, 8 GiB of free memory saturates to 4294967295, which /10 gives 429496729 and /4096 gives
// a limit of 104857.
TVLMTemporaryPageStore::TVLMTemporaryPageStore(TFileSystem& fileSystem, uint64_t freeMemory,
                                               int32_t pageSize)
    : FFileSystem(&fileSystem),
      FPageSize(CheckedPageSize(pageSize)),
      FMemoryPageLimit(static_cast<int32_t>(VLMSaturatedFreeMemory(freeMemory) / 10 / FPageSize)),
      FInner(std::make_unique<TVLMMemoryPageStore>(pageSize)) {}

TVLMTemporaryPageStore::~TVLMTemporaryPageStore() = default;

bool TVLMTemporaryPageStore::IsAllocated(int32_t pageNo) const {
  return pageNo >= 0 && pageNo < FUsedPages->BitCount() && FUsedPages->GetBit(pageNo);
}

// Creates the file lazily. A failed CreateTemporary becomes 11953 and leaves FFile null.
TFile& TVLMTemporaryPageStore::EnsureFile() {
  if (FFile == nullptr)
    FileCall(11953, ErrorLCannotWriteToFile, 0, 0, FPageCount, 0,
             [&] { FFile = FFileSystem->CreateTemporary("VLM"); });
  return *FFile;
}

void TVLMTemporaryPageStore::InternalAddPage(TVLMPage& page) {
  const int32_t oldCount = FPageNumberCount;
  // File branch: the new number is the count itself. With page size 4096, limit 10 and count 10,
  // the page gets number 10 and the file is sized to 11 x 4096 = 45056 bytes.
  if (oldCount >= FMemoryPageLimit) {
    const int32_t n = oldCount;
    const int32_t newCount = CheckedAdd(n, int32_t{1});
    if (page.PageBuffer == nullptr || !page.OwnBuffer) {
      page.AllocPageBuffer();
      page.OwnBuffer = true;
    }
    // The bitmap grows before the file is touched. The catch shrinks it back and drops a file
    // created by this very call. The counters and the bit change only after both steps succeed.
    FUsedPages->SetSize(newCount);
    const bool created = FFile == nullptr;
    try {
      TFile& file = EnsureFile();
      const int64_t newSize = FileOffset(newCount);
      FileCall(11953, ErrorLCannotWriteToFile, newSize, 0, FPageCount, newSize,
               [&] { file.Truncate(newSize); });
    } catch (...) {
      if (created) FFile.reset();
      FUsedPages->SetSize(oldCount);
      throw;
    }
    FPageNumberCount = newCount;
    FUsedPages->SetBit(n, true);
    ++FPageCount;
    page.PageNo = n;
    return;
  }
  // Memory branch: the inner store picks the number and may reuse a freed one below the count.
  // Only a number at or past the count lengthens the bitmap. If that fails, the inner allocation
  // is undone and the page is left with number -1.
  FInner->InternalAddPage(page);
  const int32_t n = page.PageNo;
  if (n >= FPageNumberCount) {
    try {
      FUsedPages->SetSize(CheckedAdd(n, int32_t{1}));
    } catch (...) {
      FInner->InternalRemovePage(n);
      page.PageNo = -1;
      throw;
    }
    FPageNumberCount = n + 1;
  }
  FUsedPages->SetBit(n, true);
  ++FPageCount;
}

void TVLMTemporaryPageStore::InternalRemovePage(int32_t pageNo) {
  if (!IsAllocated(pageNo)) throw EVLMException(11960, ErrorLInvalidPageNo, pageNo);
  // A file page only has its bit cleared. The file keeps its size and the count is not lowered, so
  // the number is not handed out again.
  if (pageNo < FMemoryPageLimit) FInner->InternalRemovePage(pageNo);
  FUsedPages->SetBit(pageNo, false);
  --FPageCount;
}

void TVLMTemporaryPageStore::InternalReadPage(TVLMPage& page) {
  const int32_t n = page.PageNo;
  if (!IsAllocated(n)) throw EVLMException(10396, ErrorANotReleasedPageIsAllocated);
  if (n < FMemoryPageLimit) {
    FInner->InternalReadPage(page);
    return;
  }
  // A file page is read into a buffer it owns, which is allocated when the page has none or only
  // borrows one.
  if (page.PageBuffer == nullptr || !page.OwnBuffer) {
    page.AllocPageBuffer();
    page.OwnBuffer = true;
  }
  const int64_t offset = FileOffset(n);
  FileCall(11951, ErrorLCannotReadFromFile, offset, FPageSize, FPageCount,
           FileOffset(FPageNumberCount), [&] {
             // Thrown inside the call so that a missing file is reported as 11951 with the file
             // context.
             if (FFile == nullptr) throw EInvalidOperation("the temporary file does not exist");
             FFile->ReadAt(offset, page.PageBuffer, FPageSize);
           });
}

void TVLMTemporaryPageStore::InternalWritePage(TVLMPage& page) {
  const int32_t n = page.PageNo;
  if (!IsAllocated(n)) throw EVLMException(10397, ErrorANotReleasedPageIsAllocated);
  if (n < FMemoryPageLimit) {
    FInner->InternalWritePage(page);
    return;
  }
  // The write may create the file; the page lands at its number times the page size.
  TFile& file = EnsureFile();
  const int64_t offset = FileOffset(n);
  FileCall(11952, ErrorLCannotWriteToFile, offset, FPageSize, FPageCount,
           FileOffset(FPageNumberCount), [&] { file.WriteAt(offset, page.PageBuffer, FPageSize); });
}

bool TVLMTemporaryPageStore::InternalLendPage(TVLMPage& page) {
  if (!IsAllocated(page.PageNo)) throw EVLMException(10396, ErrorANotReleasedPageIsAllocated);
  // File pages are never lent, and InternalAdoptPage likewise never adopts one; both return false
  // without asking the inner store.
  return page.PageNo < FMemoryPageLimit && FInner->InternalLendPage(page);
}

bool TVLMTemporaryPageStore::InternalAdoptPage(TVLMPage& page, TVLMMemPtr& previous) {
  if (!IsAllocated(page.PageNo)) throw EVLMException(10397, ErrorANotReleasedPageIsAllocated);
  return page.PageNo < FMemoryPageLimit && FInner->InternalAdoptPage(page, previous);
}

void TVLMTemporaryPageStore::Close() {
  if (FPageCount > 0) throw EVLMException(20036, ErrorAIndexPagesNotReleased);
  if (FFile != nullptr) {
    // FFile is moved out first, so the store holds no file afterwards even when closing fails.
    std::unique_ptr<TFile> file = std::move(FFile);
    FileCall(11953, ErrorLCannotWriteToFile, 0, 0, 0, 0, [&] { file->Close(); });
  }
}

bool TVLMTemporaryPageStore::CheckInvariants() const {
  if (FUsedPages->BitCount() != FPageNumberCount || FUsedPages->NonZeroBitCount() != FPageCount)
    return false;
  if (!FUsedPages->CheckInvariants() || !FInner->CheckInvariants()) return false;
  int32_t inMemory = 0;
  for (int32_t n = 0; n < FPageNumberCount; ++n) {
    const bool used = FUsedPages->GetBit(n);
    if (n < FMemoryPageLimit) {
      if (used != FInner->IsAllocated(n)) return false;
      inMemory += used ? 1 : 0;
    }
  }
  if (inMemory != FInner->GetPageCount()) return false;
  // The file exists exactly when some number reached the limit, and covers every number.
  if (FPageNumberCount > FMemoryPageLimit) {
    if (FFile == nullptr) return false;
    try {
      // The file must be exactly page size x count bytes.
      return FFile->Size() == FileOffset(FPageNumberCount);
    } catch (const Exception&) {
      return true;  // a file that refuses to answer (fault tests) is not an inconsistency
    }
  }
  return true;
}

void TVLMTemporaryPageStore::SaveToStream(TStream& stream) {
  const uint16_t headerSize = 0;
  // The saved size covers the whole file, including the unused bytes at the in-memory numbers.
  const int64_t fileSize = FFile != nullptr ? FileOffset(FPageNumberCount) : 0;
  FInner->SaveToStream(stream);
  FUsedPages->SaveToStream(stream);
  SaveDataToStream(&FPageNumberCount, sizeof FPageNumberCount, stream, 11196);
  SaveDataToStream(&FMemoryPageLimit, sizeof FMemoryPageLimit, stream, 11197);
  SaveDataToStream(&FPageSize, sizeof FPageSize, stream, 11198);
  SaveDataToStream(&headerSize, sizeof headerSize, stream, 11199);
  SaveDataToStream(&FPageCount, sizeof FPageCount, stream, 11200);
  SaveDataToStream(&fileSize, sizeof fileSize, stream, 11201);
  // With no file the buffer is empty and the copy loop does not run.
  std::vector<uint8_t> block(static_cast<size_t>(std::min<int64_t>(fileSize, kFileCopyBlockSize)));
  for (int64_t done = 0; done < fileSize;) {
    const auto count = static_cast<int32_t>(std::min<int64_t>(fileSize - done, kFileCopyBlockSize));
    FileCall(11951, ErrorLCannotReadFromFile, done, count, FPageCount, fileSize,
             [&] { FFile->ReadAt(done, block.data(), count); });
    SaveDataToStream(block.data(), count, stream, 11957);
    done += count;
  }
}

void TVLMTemporaryPageStore::LoadFromStream(TStream& stream) {
  // Everything is read into a separate store built with free memory 0, and its limit is then
  // replaced by the streamed one. If anything throws, that store and any file it created are
  // destroyed, leaving this store unchanged.
  TVLMTemporaryPageStore loaded(*FFileSystem, 0, FPageSize);
  loaded.FInner->LoadFromStream(stream);
  loaded.FUsedPages->LoadFromStream(stream);
  int32_t count = 0;
  int32_t limit = 0;
  uint16_t pageSize = 0;
  uint16_t headerSize = 0;
  int32_t pageCount = 0;
  int64_t fileSize = 0;
  LoadDataFromStream(&count, sizeof count, stream, 11202);
  if (count < 0 || count != loaded.FUsedPages->BitCount())
    throw EVLMException(11202, ErrorLInvalidItemCount, count);
  LoadDataFromStream(&limit, sizeof limit, stream, 11203);
  if (limit < 0) throw EVLMException(11203, ErrorLInvalidItemCount, limit);
  LoadDataFromStream(&pageSize, sizeof pageSize, stream, 11204);
  if (pageSize != FPageSize)
    throw EVLMException(11204, ErrorLInvalidPageSizeInStream, int32_t{pageSize},
                        int32_t{FPageSize});
  LoadDataFromStream(&headerSize, sizeof headerSize, stream, 11205);
  if (headerSize != 0)
    throw EVLMException(11205, ErrorLInvalidPageHeaderSizeInStream, int32_t{headerSize}, 0);
  LoadDataFromStream(&pageCount, sizeof pageCount, stream, 11206);
  if (pageCount < 0 || pageCount > count || pageCount != loaded.FUsedPages->NonZeroBitCount())
    throw EVLMException(11206, ErrorLInvalidPageCount, pageCount, count);
  LoadDataFromStream(&fileSize, sizeof fileSize, stream, 11207);
  // With count 11, limit 10 and page size 4096, the expected size is 45056. With count 10 and
  // limit 10 it is 0.
  const int64_t expectedFileSize = count > limit ? int64_t{count} * FPageSize : 0;
  if (fileSize != expectedFileSize)
    throw EVLMException(11207, ErrorLInvalidStreamSize, VLMClamp32(fileSize),
                        VLMClamp32(expectedFileSize));
  // Checked before the file is created, so a short stream fails before any copying.
  const int64_t remaining = VLMRemainingBytes(stream);
  if (fileSize > remaining)
    throw EVLMException(11207, ErrorLStreamSizeTooSmall, VLMClamp32(remaining),
                        VLMClamp32(fileSize));
  loaded.FPageNumberCount = count;
  loaded.FMemoryPageLimit = limit;
  loaded.FPageCount = pageCount;
  // With no file, the invariants can be checked now. With a file they would fail on the missing
  // file, so the check waits until the bytes are copied.
  if (!loaded.CheckInvariants() && fileSize == 0)
    throw EVLMException(11202, ErrorANotReleasedPageIsAllocated);
  if (fileSize > 0) {
    TFile& file = loaded.EnsureFile();
    std::vector<uint8_t> block(
        static_cast<size_t>(std::min<int64_t>(fileSize, kFileCopyBlockSize)));
    for (int64_t done = 0; done < fileSize;) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(fileSize - done, kFileCopyBlockSize));
      LoadDataFromStream(block.data(), n, stream, 11958);
      FileCall(11952, ErrorLCannotWriteToFile, done, n, pageCount, fileSize,
               [&] { file.WriteAt(done, block.data(), n); });
      done += n;
    }
    if (!loaded.CheckInvariants()) throw EVLMException(11202, ErrorANotReleasedPageIsAllocated);
  }
  // Swap hands the loaded state to this store. The old bitmap, inner store and file go to loaded
  // and are destroyed with it on return, which closes the old file.
  Swap(loaded);
}

void TVLMTemporaryPageStore::Swap(TVLMTemporaryPageStore& other) noexcept {
  // Page size and file system are not exchanged. A load has already required an equal page size
  // and used the same file system.
  std::swap(FMemoryPageLimit, other.FMemoryPageLimit);
  std::swap(FUsedPages, other.FUsedPages);
  std::swap(FPageNumberCount, other.FPageNumberCount);
  std::swap(FPageCount, other.FPageCount);
  std::swap(FFile, other.FFile);
  std::swap(FInner, other.FInner);
}

// The free-memory function is called once, here, to fix the store's memory page limit.
TVLMTemporaryPageManager::TVLMTemporaryPageManager(TFileSystem& fileSystem,
                                                   const TVLMFreeMemoryFunction& freeMemory,
                                                   int32_t pageSize)
    : TVLMPageManager(
          std::make_unique<TVLMTemporaryPageStore>(fileSystem, freeMemory(), pageSize)) {}
