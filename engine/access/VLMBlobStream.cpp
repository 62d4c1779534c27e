// The dataset BLOB stream (see VLMBlobStream.h).
#include "engine/access/VLMBlobStream.h"

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMDataSet.h"
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMLocalBLOBStream.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/db/DBError.h"

// The owner object that the cursor's stream holds: the cursor deletes it when it drops the
// stream (Post, Cancel, closing); the wrapper deletes it when it closes first.
class TVLMBlobStream::TLink : public TVLMBLOBStreamOwner {
 public:
  TLink(TVLMBlobStream* Wrapper, TVLMLocalBLOBStream* Stream) : FWrapper(Wrapper), FStream(Stream) {}
  ~TLink() override {
    if (FWrapper == nullptr) return;  // the wrapper cut the link itself
    TVLMBlobStream* wrapper = FWrapper;
    FWrapper = nullptr;
    // Still linked: the cursor drops the stream while the caller holds it. A changed value is
    // stored into the record the cursor is writing (Post), unless the cursor has no record
    // buffer any more (closing); the stream then ends without being written back.
    if (FStream->Owner() == this) {
      FStream->SetOwner(nullptr);
      TVLMCursor* cursor = FStream->Cursor();
      if (cursor != nullptr && cursor->FCurrentRecordBuffer != nullptr) {
        try {
          cursor->CloseBLOBStream(FStream, FStream->FieldNo());
        } catch (...) {
          // Nothing can take it here; the stream is ended by the cursor.
        }
      }
    }
    wrapper->Detach(wrapper->FModified);
  }
  TLink(const TLink&) = delete;
  TLink& operator=(const TLink&) = delete;

  void Cut() { FWrapper = nullptr; }

 private:
  TVLMBlobStream* FWrapper;
  TVLMLocalBLOBStream* FStream;
};

TVLMBlobStream::TVLMBlobStream(const TField& Field, TBlobStreamMode Mode)
    : FField(Field), FFieldNo(Field.FieldNo()) {
  FDataSet = dynamic_cast<TVLMDataSet*>(Field.DataSet());
  if (FDataSet == nullptr) DatabaseErrorFmt("Field '%s' has no dataset", {Field.FieldName()});
  if (Mode != bmRead && FDataSet->ReadOnly())
    throw EVLMException(kVLMCodeBlobStreamReadOnly, ErrorLDatasetIsInReadOnlyMode);
  TVLMLocalBLOBStream* inner = FDataSet->InternalCreateBlobStream(Field, Mode);
  SetBlockSize(inner->BlockSize());
  FLink = new TLink(this, inner);
  inner->SetOwner(FLink);
  inner->SetModified(false);
  FInner = inner;
  try {
    if (Mode == bmWrite) Truncate();  // the value starts empty
    FIsWideMemo = FDataSet->IsWideMemoField(Field);
  } catch (...) {
    try {
      Close();
    } catch (...) {
    }
    throw;
  }
}

TVLMBlobStream::~TVLMBlobStream() {
  try {
    Close();
  } catch (...) {
    ReportCurrentException(FDataSet);
  }
}

TVLMLocalBLOBStream& TVLMBlobStream::Inner() {
  if (FInner == nullptr)
    throw EVLMException(kVLMCodeBLOBStreamClosed, ErrorLBLOBStreamClosed, FFieldNo);
  return *FInner;
}

void TVLMBlobStream::Detach(bool /*Modified*/) noexcept {
  FInner = nullptr;
  FLink = nullptr;
}

int32_t TVLMBlobStream::Read(void* Buffer, int32_t Count) { return Inner().Read(Buffer, Count); }

int32_t TVLMBlobStream::Write(const void* Buffer, int32_t Count) {
  TVLMLocalBLOBStream& inner = Inner();
  if (Count <= 0) return 0;  // nothing written: no change
  const int32_t written = inner.Write(Buffer, Count);
  if (written > 0) {
    inner.SetModified(true);
    FModified = true;
  }
  return written;
}

int64_t TVLMBlobStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  return Inner().Seek(Offset, Origin);
}

void TVLMBlobStream::SetSize(int64_t NewSize) {
  TVLMLocalBLOBStream& inner = Inner();
  inner.SetSize(NewSize);
  if (inner.GetSize() == NewSize) {
    inner.SetModified(true);
    FModified = true;
  }
}

int64_t TVLMBlobStream::GetSize() { return Inner().GetSize(); }

void TVLMBlobStream::Truncate() { SetSize(Inner().Seek(0, soCurrent)); }

bool TVLMBlobStream::WasModified() const { return FModified; }

void TVLMBlobStream::Close() {
  if (FInner == nullptr) return;
  TVLMLocalBLOBStream* inner = FInner;
  FInner = nullptr;
  FClosed = true;
  if (FLink != nullptr) {
    inner->SetOwner(nullptr);
    FLink->Cut();
    delete FLink;
    FLink = nullptr;
  }
  FDataSet->CloseBlobStream(FField, inner);
  if (FModified) FDataSet->BlobStreamChanged(FField);
}
