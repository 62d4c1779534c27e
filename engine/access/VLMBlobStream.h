// TVLMBlobStream: the stream an application gets for a BLOB or memo field of an engine dataset
// (TVLMDataSet::CreateBlobStream). It wraps the cursor's own stream on the field (the dataset's
// InternalCreateBlobStream) and, when the stream is closed, tells the field and the dataset
// whether the stream changed the value.
//
// Modes: bmRead reads the value the active record holds; bmWrite starts from an empty value
// (the stream is truncated on creation, which counts as a change); bmReadWrite reads and
// changes it. Modified: set by a Write of at least one byte and by a SetSize after which the
// size is the one asked for; a zero-byte write changes nothing.
//
// States:
//   Open --Close / destructor--> Closed: the dataset closes the cursor's stream (a changed value
//     is stored into the active record buffer), then, when modified, the dataset's Modified is
//     set and deFieldChange is sent for the field.
//   Open --the cursor drops the stream (Post, Cancel, the dataset closing)--> Detached: the
//     cursor writes a changed value back while it drops the stream; every later Read, Write,
//     Seek or SetSize raises 11171 and Close does nothing.
// The link between the two: the cursor's stream holds a small link object (its owner, which the
// cursor may delete) that points back at this wrapper; whichever side goes first cuts it, so
// neither touches the other after that.
//
// Ownership: the caller owns the wrapper; the cursor owns the stream inside. The dataset must
// outlive an open wrapper, or have closed first (which detaches the wrapper).
//
// Failures: the constructor raises 10106 "Dataset is in read only mode" for a mode other than
// bmRead on a ReadOnly dataset, and the dataset's InternalCreateBlobStream errors (10108, 10111);
// nothing is opened then. Close raises the cursor's errors of storing the value. The destructor
// never throws: it closes as Close does and hands an error to the dataset's exception reporter.
//
// Threads: as the dataset: one thread at a time.
#pragma once

#include <cstdint>

#include "engine/foundation/VLMStreams.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"

class TVLMDataSet;
class TVLMLocalBLOBStream;

class TVLMBlobStream : public TVLMStream {
 public:
  // Field must belong to a TVLMDataSet (else EDatabaseError "Field '%s' has no dataset").
  TVLMBlobStream(const TField& Field, TBlobStreamMode Mode);
  ~TVLMBlobStream() override;

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  using TStream::Seek;
  void SetSize(int64_t NewSize) override;
  void SetSize(int32_t NewSize) { SetSize(static_cast<int64_t>(NewSize)); }
  int64_t GetSize() override;
  // Sets the size to the current position.
  void Truncate();

  // Closes the cursor's stream and reports a change (see States); nothing when closed or
  // detached. Failure: the cursor's errors of storing the value (the stream is closed all the
  // same).
  void Close();

  // Whether a change was made through this stream (also after Close).
  bool WasModified() const;
  bool IsWideMemo() const { return FIsWideMemo; }
  bool Detached() const { return FInner == nullptr && !FClosed; }
  // The field (valid while the stream is open: a closing dataset frees its default fields).
  const TField& Field() const { return FField; }

 private:
  class TLink;
  friend class TLink;

  // The cursor's stream. Failure: 11171 when closed or detached.
  TVLMLocalBLOBStream& Inner();
  // Called by the link when the cursor drops the stream.
  void Detach(bool Modified) noexcept;

  const TField& FField;
  int32_t FFieldNo = 0;  // the field's FieldNo, for the errors of a detached stream
  TVLMDataSet* FDataSet = nullptr;
  TVLMLocalBLOBStream* FInner = nullptr;
  TLink* FLink = nullptr;
  bool FModified = false;
  bool FClosed = false;
  bool FIsWideMemo = false;
};
