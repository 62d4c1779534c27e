/*
 * Implements a cursor's BLOB field stream and the list that tracks such streams. A stream either
 * forwards every read, write, seek and resize to an inner engine stream, or, in held mode, serves
 * its own copy of a value's bytes from an in-place buffer or a heap block. The open mode gates
 * every change. End makes every later read, write, seek, size or resize raise 11171. The list
 * opens streams through the table data and refuses a second writable stream on one field. On close
 * it deletes any linked owner, writes writable streams back and passes each stream to the table
 * data to keep or free.
 */
#include "engine/core/VLMLocalBLOBStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/CheckedMath.h"

namespace {

constexpr int32_t kCodeWriteReadOnly = 10115;
constexpr int32_t kCodeResizeReadOnly = 10116;
constexpr int32_t kCodeFieldAlreadyOpened = 10115;

// Only bomWrite and bomReadWrite count as writable; bomRead and any other mode do not.
bool IsWritable(TVLMBLOBOpenMode mode) {
  return mode == bomWrite || mode == bomReadWrite;
}

}  // namespace

TVLMLocalBLOBStream::TVLMLocalBLOBStream(std::unique_ptr<TVLMStream> Stream, TVLMCursor* Cursor,
                                         TVLMBLOBOpenMode OpenMode, int32_t FieldNo,
                                         std::unique_ptr<TStream> Underlying)
    : FOpenMode(OpenMode),
      FStream(std::move(Stream)),
      FUnderlying(std::move(Underlying)),
      FFieldNo(FieldNo),
      FCursor(Cursor) {}

TVLMLocalBLOBStream::TVLMLocalBLOBStream(TVLMCursor* Cursor, int32_t FieldNo, const uint8_t* Data,
                                         int32_t Size)
    : FOpenMode(bomRead), FFieldNo(FieldNo), FCursor(Cursor), FHeld(true) {
  // A negative size is refused before anything is allocated or copied.
  if (Size < 0) throw ERangeError();
  // Values of up to kHeldInPlace (256) bytes stay in FHeldInPlace; for example, Size 300 allocates
  // a 300-byte heap block and Size 256 does not.
  if (Size > kHeldInPlace)
    FHeldHeap = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(Size));
  // With Size 0 no copy is made, so Data may then be null.
  if (Size > 0)
    std::memcpy(FHeldHeap ? FHeldHeap.get() : FHeldInPlace, Data, static_cast<size_t>(Size));
  FHeldSize = Size;
}

TVLMLocalBLOBStream::~TVLMLocalBLOBStream() {
  // The inner stream may work in the underlying object: it goes first.
  FStream.reset();
  FUnderlying.reset();
}

// Frees in the destructor's order, inner stream before underlying object. For a stream that is not
// held, the empty FStream alone marks it ended; FEnded is read only on held paths.
void TVLMLocalBLOBStream::End() noexcept {
  FStream.reset();
  FUnderlying.reset();
  FHeldHeap.reset();
  FEnded = true;
}

void TVLMLocalBLOBStream::CheckHeldLive() const {
  if (FEnded) throw EVLMException(kVLMCodeBLOBStreamClosed, ErrorLBLOBStreamClosed, FFieldNo);
}

TVLMStream& TVLMLocalBLOBStream::Live() {
  if (!FStream) throw EVLMException(kVLMCodeBLOBStreamClosed, ErrorLBLOBStreamClosed, FFieldNo);
  return *FStream;
}

void TVLMLocalBLOBStream::SetSize(int32_t NewSize) {
  InternalSetSize(int64_t{NewSize});
}

void TVLMLocalBLOBStream::SetSize(int64_t NewSize) {
  InternalSetSize(NewSize);
}

void TVLMLocalBLOBStream::InternalSetSize(int64_t NewSize) {
  // A held stream reports 11171 when ended before it refuses the resize, so a closed stream's
  // error wins over the read-only one.
  if (FHeld) {
    CheckHeldLive();
    throw EVLMException(kCodeResizeReadOnly, ErrorLCannotWriteToReadOnlyStream);
  }
  TVLMStream& inner = Live();
  if (FOpenMode == bomRead) {
    throw EVLMException(kCodeResizeReadOnly, ErrorLCannotWriteToReadOnlyStream);
  }
  // Set before the inner call, so a resize that then throws still leaves the stream marked
  // modified.
  SetModified(true);
  inner.SetSize(NewSize);
}

int32_t TVLMLocalBLOBStream::Read(void* Buffer, int32_t Count) {
  if (!FHeld) return Live().Read(Buffer, Count);
  CheckHeldLive();
  // Buffer is left untouched when nothing is asked for or the position is at or past the end.
  if (Count <= 0 || FHeldPosition >= FHeldSize) return 0;
  // For example, size 10, position 7 and Count 5 give n = 3 and leave the position at 10.
  const int32_t n = std::min(Count, FHeldSize - FHeldPosition);
  std::memcpy(Buffer, HeldData() + FHeldPosition, static_cast<size_t>(n));
  FHeldPosition += n;
  return n;
}

int32_t TVLMLocalBLOBStream::Write(const void* Buffer, int32_t Count) {
  if (FHeld) {
    CheckHeldLive();
    throw EVLMException(kCodeWriteReadOnly, ErrorLCannotWriteToReadOnlyStream);
  }
  TVLMStream& inner = Live();
  if (FOpenMode == bomRead) {
    throw EVLMException(kCodeWriteReadOnly, ErrorLCannotWriteToReadOnlyStream);
  }
  SetModified(true);
  return inner.Write(Buffer, Count);
}

int64_t TVLMLocalBLOBStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (!FHeld) return Live().Seek(Offset, Origin);
  CheckHeldLive();
  int64_t base = 0;
  if (Origin == soCurrent) base = FHeldPosition;
  if (Origin == soEnd) base = FHeldSize;
  // Example: soEnd on 10 bytes with Offset -15 gives -5, which is clamped to 0; Offset 5 gives 15,
  // past the end, where reads return 0. A target beyond the int32 range raises in CheckedNarrow.
  const int64_t target = CheckedAdd(base, Offset);
  FHeldPosition = CheckedNarrow<int32_t>(target > 0 ? target : 0);
  return FHeldPosition;
}

int64_t TVLMLocalBLOBStream::GetSize() {
  if (!FHeld) return Live().GetSize();
  CheckHeldLive();
  return FHeldSize;
}

bool TVLMLocalBLOBStream::Renewable() const {
  // FStream being set rules out ended streams; FKeepUnderlying rules out one whose underlying
  // object was handed away.
  return !FHeld && FStream && FUnderlying && !FKeepUnderlying && FOwner == nullptr &&
         BlockSize() == VLMDefaultStreamBlockSize && !OnProgress() && !Aborted();
}

void TVLMLocalBLOBStream::Renew(std::unique_ptr<TVLMStream> Stream, TVLMCursor* Cursor,
                                TVLMBLOBOpenMode OpenMode, int32_t FieldNo) noexcept {
  // The move assignment frees the previous inner stream, while FUnderlying stays for the new one
  // to work in.
  FStream = std::move(Stream);
  FCursor = Cursor;
  FOpenMode = OpenMode;
  FFieldNo = FieldNo;
  FOwner = nullptr;
  SetModified(false);
}

std::unique_ptr<TStream> TVLMLocalBLOBStream::ReleaseUnderlying() {
  // With the keep flag set, Renewable turns false, so the table data does not reuse this stream.
  FKeepUnderlying = true;
  return std::move(FUnderlying);
}

// ---- TVLMLocalBLOBStreamList -----------------------------------------------------------------

TVLMLocalBLOBStream* TVLMLocalBLOBStreamList::Open(TVLMTableData& TableData, TVLMCursor* Cursor,
                                                   bool FromRecordBuffer, int32_t TableFieldNo,
                                                   const std::string& FieldName,
                                                   TVLMBLOBOpenMode OpenMode) {
  // Only a writable request is checked, so any number of readers may share a field with one
  // writer.
  if (IsWritable(OpenMode)) {
    for (const auto& stream : FStreams) {
      if (stream->FieldNo() == TableFieldNo && IsWritable(stream->OpenMode())) {
        throw EVLMException(kCodeFieldAlreadyOpened, ErrorLBLOBFieldAlreadyOpened, TableFieldNo,
                            FieldName);
      }
    }
  }
  std::unique_ptr<TVLMLocalBLOBStream> stream(
      TableData.InternalCreateBlobStream(Cursor, FromRecordBuffer, TableFieldNo, OpenMode));
  // When the table data makes no stream, nothing is added to the list and null is returned.
  if (!stream) return nullptr;
  FStreams.push_back(std::move(stream));
  // The list holds unique_ptrs, so this pointer stays valid when the vector grows, until the
  // stream is closed.
  return FStreams.back().get();
}

void TVLMLocalBLOBStreamList::Close(TVLMTableData& TableData, TVLMCursor* Cursor,
                                    int32_t TableFieldNo) {
  // The search restarts after each close because CloseAt erases from FStreams; the loop ends once
  // no stream on the field remains.
  for (;;) {
    const auto it = std::find_if(FStreams.begin(), FStreams.end(), [&](const auto& stream) {
      return stream->FieldNo() == TableFieldNo;
    });
    if (it == FStreams.end()) return;
    CloseAt(it, TableData, Cursor);
  }
}

void TVLMLocalBLOBStreamList::CloseStream(TVLMTableData& TableData, TVLMCursor* Cursor,
                                          const TVLMStream* Stream) {
  const auto it = std::find_if(FStreams.begin(), FStreams.end(),
                               [&](const auto& stream) { return stream.get() == Stream; });
  if (it != FStreams.end()) CloseAt(it, TableData, Cursor);
}

void TVLMLocalBLOBStreamList::CloseAt(TStreams::iterator Position, TVLMTableData& TableData,
                                      TVLMCursor* Cursor) {
  // The stream leaves the list before its owner is deleted, so the owner's own close of the field
  // finds nothing of it.
  std::unique_ptr<TVLMLocalBLOBStream> stream = std::move(*Position);
  FStreams.erase(Position);
  if (TVLMBLOBStreamOwner* owner = stream->Owner()) {
    stream->SetOwner(nullptr);
    delete owner;  // its own close of the field no longer finds this stream
  }
  // If the write-back throws, the local unique_ptr frees the stream instead of keeping it as a
  // spare.
  if (IsWritable(stream->OpenMode())) {
    TableData.WriteBLOBFieldToRecordBuffer(Cursor, stream->FieldNo(), *stream);
  }
  TableData.KeepSpareBLOBStream(std::move(stream));
}

void TVLMLocalBLOBStreamList::Clear(bool WritableOnly,
                                    std::vector<std::unique_ptr<TVLMLocalBLOBStream>>* Ended) {
  size_t index = 0;
  // The index advances only on a skip; an erase shifts the next stream into the same slot.
  while (index < FStreams.size()) {
    TVLMLocalBLOBStream* stream = FStreams[index].get();
    if (WritableOnly && !IsWritable(stream->OpenMode())) {
      ++index;
      continue;
    }
    if (TVLMBLOBStreamOwner* owner = stream->Owner()) {
      delete owner;  // clears its link, then closes the field (Close takes the stream out)
    }
    // Without an owner, or when the owner left it behind: not written back. Its caller may
    // still hold it: ended and kept when the cursor keeps ended streams.
    if (index < FStreams.size() && FStreams[index].get() == stream) {
      // Reached only when the stream still sits at index. If the owner's deletion removed it, the
      // slot holds a later stream, or lies past the end, and the loop looks at it again.
      std::unique_ptr<TVLMLocalBLOBStream> ended = std::move(FStreams[index]);
      FStreams.erase(FStreams.begin() + static_cast<std::ptrdiff_t>(index));
      // Without Ended, the unique_ptr frees the stream at scope exit, unwritten.
      if (Ended != nullptr) {
        ended->End();
        Ended->push_back(std::move(ended));
      }
    }
  }
}
