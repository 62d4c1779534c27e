// TVLMLocalBLOBStream: the stream through which a cursor reads and writes the content of one BLOB
// field of its current record, and TVLMLocalBLOBStreamList, a cursor's list of such streams.
//
// A local BLOB stream delegates every read, write, seek and resize to an inner engine stream
// (a memory stream or a compressed BLOB stream, chosen by the table data that creates it,
// TVLMTableData::InternalCreateBlobStream). It adds the open mode, which makes a stream opened
// with bomRead refuse every change, and ties the stream to its cursor and table field so that the
// cursor finds it again when the field is closed.
//
// Ownership: the stream owns its inner stream and the underlying object beneath it (the raw
// stream that a compressed BLOB stream works in; may be nil), and frees the underlying object
// after the inner stream unless ReleaseUnderlying took it. It does not own the cursor.
//
// Owner (the seam to the component layer): a component-level BLOB stream wraps a local stream and
// links itself as its owner (SetOwner). The owner is a heap object derived from
// TVLMBLOBStreamOwner; while linked, the cursor's list may delete it (see
// TVLMLocalBLOBStreamList). Its destructor must first clear its link in the stream
// (SetOwner(nullptr)) and then close the field through the cursor; the stream is released exactly
// once on either path.
//
// Held value: a stream opened for reading on a stored value that is not compressed may hold the
// value's bytes itself instead of an inner stream over a copy of them (the disk table reads a
// value this way on every row of a scan: one object per read instead of three and a copy). It
// reads, seeks and sizes as the pass-through inner stream over the same bytes would: a read stops
// at the end, a seek below 0 goes to 0 and one past the end is allowed (reads there give 0), a
// position beyond the int32 range raises ERangeError; it refuses every change as any bomRead
// stream does. It has no inner stream and no underlying object (Inner() raises 11171), which is
// sound because only a writable stream is ever written back.
//
// Ended: a stream that its cursor closed while the caller may still hold it (the writable
// streams that post and cancel drop, every stream when the table closes) is ended instead of
// freed: its inner stream and underlying object go, and every later read, write, seek, size or
// resize raises 11171 ErrorLBLOBStreamClosed, so that a caller who goes on using it gets an
// error instead of touching freed memory. The cursor keeps ended streams until it is destroyed.
//
// Failures: 10115 (Write) and 10116 (SetSize) "Cannot write to read only stream" for a bomRead
// stream, which then stays as it was; 11171 for an ended stream; the inner stream's own errors
// pass through.
//
// Threads: as the cursor that holds it: one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/VLMRecords.h"
#include "engine/foundation/VLMStreams.h"

class TVLMCursor;
class TVLMTableData;

inline constexpr char ErrorLBLOBStreamClosed[] =
    "Cannot use the BLOB stream of field #%d - its cursor has closed it";
// Codes.
inline constexpr int32_t kVLMCodeBLOBStreamClosed = 11171;  // an ended stream was used

// The component-level BLOB stream, as the engine sees it: an object the cursor may delete.
class TVLMBLOBStreamOwner {
 public:
  virtual ~TVLMBLOBStreamOwner() = default;
};

class TVLMLocalBLOBStream : public TVLMStream {
 public:
  // Stores the four values and takes Stream (not nil) and Underlying (may be nil) over; no owner,
  // keep flag clear.
  TVLMLocalBLOBStream(std::unique_ptr<TVLMStream> Stream, TVLMCursor* Cursor,
                      TVLMBLOBOpenMode OpenMode, int32_t FieldNo,
                      std::unique_ptr<TStream> Underlying = nullptr);
  // A held-value stream (bomRead) over a copy of the Size bytes at Data (Size >= 0; Data may be
  // nil when Size is 0), positioned at 0.
  TVLMLocalBLOBStream(TVLMCursor* Cursor, int32_t FieldNo, const uint8_t* Data, int32_t Size);
  // Frees the inner stream, then the underlying object (unless released).
  ~TVLMLocalBLOBStream() override;

  // Widens NewSize with its sign and calls InternalSetSize.
  void SetSize(int32_t NewSize);
  void SetSize(int64_t NewSize) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  // Write and SetSize, when accepted, set Modified() (TVLMStream), which tells the table data
  // to store the content back when the field is closed.
  // Failure: 10115 for bomRead (nothing written).
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  using TStream::Seek;
  int64_t GetSize() override;

  TVLMBLOBOpenMode OpenMode() const { return FOpenMode; }
  int32_t FieldNo() const { return FFieldNo; }
  TVLMCursor* Cursor() const { return FCursor; }
  // The inner stream. Failure: 11171 when there is none (ended, or a held value).
  TVLMStream& Inner() { return Live(); }
  // True for a held-value stream (see above), ended or not.
  bool HoldsValue() const { return FHeld; }
  TVLMBLOBStreamOwner* Owner() const { return FOwner; }
  void SetOwner(TVLMBLOBStreamOwner* Owner) { FOwner = Owner; }
  // Frees the inner stream and the underlying object (unless released); every later operation
  // raises 11171. Never throws.
  void End() noexcept;
  bool Ended() const { return FHeld ? FEnded : !FStream; }
  // Hands the underlying object over (sets the keep flag); nil when there is none.
  std::unique_ptr<TStream> ReleaseUnderlying();
  // True when Renew may be used on this stream: not a held value, not ended, its underlying
  // object still its own, no owner, and the base stream's settings as constructed (block size,
  // no progress handler, not aborted).
  bool Renewable() const;
  // Makes the stream what the first constructor makes of (Stream, Cursor, OpenMode, FieldNo,
  // the underlying object it has): Stream (not nil) replaces the inner stream, which is freed;
  // no owner, not modified. Lets a table data use a closed stream's objects again (see
  // TVLMTableData::KeepSpareBLOBStream).
  // Requires: Renewable(); Stream works in Underlying(), which the caller has made new again.
  void Renew(std::unique_ptr<TVLMStream> Stream, TVLMCursor* Cursor, TVLMBLOBOpenMode OpenMode,
             int32_t FieldNo) noexcept;
  bool KeepUnderlying() const { return FKeepUnderlying; }
  // The underlying object (nil when there is none or it was released).
  TStream* Underlying() const { return FUnderlying.get(); }

 protected:
  // Failure: 10116 for bomRead (the size unchanged); the inner stream's errors.
  void InternalSetSize(int64_t NewSize);

 private:
  // The inner stream. Failure: 11171 when the stream has ended (or holds its value).
  TVLMStream& Live();
  // Failure: 11171 when a held-value stream has ended.
  void CheckHeldLive() const;

  // A held value's bytes: in place up to kHeldInPlace bytes (the short values a scan reads),
  // else on the heap.
  static constexpr int32_t kHeldInPlace = 256;
  const uint8_t* HeldData() const { return FHeldHeap ? FHeldHeap.get() : FHeldInPlace; }

  TVLMBLOBOpenMode FOpenMode;
  std::unique_ptr<TVLMStream> FStream;
  std::unique_ptr<TStream> FUnderlying;
  TVLMBLOBStreamOwner* FOwner = nullptr;
  int32_t FFieldNo;
  TVLMCursor* FCursor;
  bool FKeepUnderlying = false;
  bool FHeld = false;
  bool FEnded = false;
  int32_t FHeldSize = 0;
  int32_t FHeldPosition = 0;
  std::unique_ptr<uint8_t[]> FHeldHeap;
  uint8_t FHeldInPlace[kHeldInPlace];
};

// The BLOB streams a cursor has open, in opening order. The cursor owns the list; the list owns
// its streams (and, while linked, may delete their owners).
class TVLMLocalBLOBStreamList {
 public:
  TVLMLocalBLOBStreamList() = default;
  // Frees the streams still open without writing them back (owners are not touched: an owner
  // still linked then must not outlive the cursor).
  ~TVLMLocalBLOBStreamList() = default;
  TVLMLocalBLOBStreamList(const TVLMLocalBLOBStreamList&) = delete;
  TVLMLocalBLOBStreamList& operator=(const TVLMLocalBLOBStreamList&) = delete;

  // A new stream over table field TableFieldNo (named FieldName) of Cursor's record from
  // TableData.InternalCreateBlobStream, appended to the list; the list keeps it.
  // Failure: 10115 "BLOB field already opened. FieldNo = %d, FieldName = %s" when OpenMode is
  // bomWrite or bomReadWrite and a stream on the same field is open with one of those modes
  // (streams opened for reading do not conflict); the table data's errors. Nothing is added then.
  TVLMLocalBLOBStream* Open(TVLMTableData& TableData, TVLMCursor* Cursor, bool FromRecordBuffer,
                            int32_t TableFieldNo, const std::string& FieldName,
                            TVLMBLOBOpenMode OpenMode);
  // Closes every stream on TableFieldNo: takes it out of the list, deletes its owner when one is
  // still linked (after clearing the link; the owner's own close of the field then finds nothing
  // of this stream), writes a writable stream back (TableData.WriteBLOBFieldToRecordBuffer) and
  // hands it to TableData.KeepSpareBLOBStream, which keeps it for a later stream or frees it.
  // Failure: the write-back's errors; the stream is freed all the same.
  void Close(TVLMTableData& TableData, TVLMCursor* Cursor, int32_t TableFieldNo);
  // Closes Stream alone, as Close closes each stream of its field; the other streams on the
  // field stay open. Nothing when Stream is not in the list.
  void CloseStream(TVLMTableData& TableData, TVLMCursor* Cursor, const TVLMStream* Stream);
  // Closes the streams affected (all, or only writable ones when WritableOnly): one with an owner
  // has its owner deleted, which closes the field through Close; one without is not written
  // back: it is ended and moved to Ended when given (its caller may still hold it), else freed.
  // A stream that the owner's destructor left in the list is treated as one without.
  void Clear(bool WritableOnly, std::vector<std::unique_ptr<TVLMLocalBLOBStream>>* Ended = nullptr);

  int32_t Count() const { return static_cast<int32_t>(FStreams.size()); }
  TVLMLocalBLOBStream* Get(int32_t Index) const { return FStreams.at(Index).get(); }

 private:
  using TStreams = std::vector<std::unique_ptr<TVLMLocalBLOBStream>>;
  // Takes the stream at Position out and closes it as Close does.
  void CloseAt(TStreams::iterator Position, TVLMTableData& TableData, TVLMCursor* Cursor);

  TStreams FStreams;
};
