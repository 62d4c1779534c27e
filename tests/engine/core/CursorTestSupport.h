// A minimal in-test engine for the shared operations of TVLMCursor: a cursor subclass over a
// list of records kept in the test, with BLOB values in a store of its own, and an expression
// that does nothing (for the filter predicates).
//
// Records are record buffers of the cursor's table layout. A BLOB field of a record holds, in its
// 8 bytes, the 1-based number of a value in BlobStore (little-endian), much as a real record
// buffer holds a reference to its value block; InternalCreateBlobStream resolves it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/VLMBase.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/ByteOrder.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/StubExpression.h"
#include "tests/support/TestSeed.h"

namespace cursor_test {

using test_support::CodeOf;

using test_support::ModelSeed;

struct FieldDecl {
  std::string Name;
  TVLMBaseFieldType Type;
  int32_t Size = 0;
};

// Field definitions with offsets computed and each field's TableFieldNo its own position.
inline std::unique_ptr<TVLMFieldDefs> MakeFieldDefs(const std::vector<FieldDecl>& decls) {
  auto defs = std::make_unique<TVLMFieldDefs>();
  for (const FieldDecl& decl : decls) {
    TVLMFieldDef* field = defs->AddCreated();
    field->Name = decl.Name;
    field->SetFieldDefDataType(decl.Type, decl.Size);
    field->TableFieldNo = defs->GetCount() - 1;
  }
  defs->RecalcFieldOffsets();
  return defs;
}

// An expression that is never evaluated: the cursor only holds it.
using TInertExpression = test_support::StubExpression;

// A memory stream whose reads move nothing: a BLOB whose stored bytes cannot be read.
class TUnreadableStream : public TVLMMemoryStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
};

// The cursor of the in-test engine. Table fields are `decls`; the cursor shows the table
// fields named by `visible` (table field numbers, in cursor order; empty: all of them).
class TFakeCursor : public TVLMCursor {
 public:
  explicit TFakeCursor(const std::vector<FieldDecl>& decls,
                       const std::vector<int32_t>& visible = {},
                       TVLMMemoryManager& memory = MemoryManager)
      : TVLMCursor(memory) {
    FTableName = "plants";
    FFieldDefs = MakeFieldDefs(decls);
    FVisibleFieldDefs = std::make_unique<TVLMFieldDefs>();
    std::vector<int32_t> shown = visible;
    if (shown.empty()) {
      for (int32_t i = 0; i < FFieldDefs->GetCount(); ++i) shown.push_back(i);
    }
    for (int32_t tableFieldNo : shown) {
      TVLMFieldDef* copy = FVisibleFieldDefs->AddCreated();
      copy->Assign(*FFieldDefs->GetDef(tableFieldNo));
      copy->TableFieldNo = tableFieldNo;
    }
    const TVLMFieldDef& last = *FFieldDefs->GetDef(FFieldDefs->GetCount() - 1);
    FRecordBufferSize = last.MemoryOffset + last.MemoryDataSize + 7;
    FKeyBufferSize = FRecordBufferSize;
    FCurrentRecordBuffer = AllocateRecordBuffer();
    InternalInitRecord(FCurrentRecordBuffer, false);
  }
  ~TFakeCursor() override { FreeRecordBuffer(FCurrentRecordBuffer); }

  // ---- The in-test engine ----------------------------------------------------------------

  // A new empty record (every field null) appended to the table; returns its buffer.
  std::vector<uint8_t>& AppendRecord() {
    Records.emplace_back(static_cast<size_t>(FRecordBufferSize), uint8_t{0});
    InternalInitRecord(Records.back().data(), false);
    return Records.back();
  }
  // Stores Content in the BLOB store and makes table field FieldNo of Record refer to it.
  void PutBlob(std::vector<uint8_t>& Record, int32_t FieldNo, const std::string& Content) {
    BlobStore.push_back(Content);
    uint8_t reference[8] = {};
    StoreLE32(reference, static_cast<uint32_t>(BlobStore.size()));
    ::SetFieldData(FieldNo, *FFieldDefs, reference, Record.data());
  }

  // ---- Virtual operations the shared ones need -------------------------------------------

  void InternalInitRecord(uint8_t* Buffer, bool Flag) override {
    ++InitRecordCalls;
    LastInitRecordFlag = Flag;
    LastInitRecordFirstByteAfterFlags =
        Buffer[TVLMFieldDefs::GetNullFlagsSize(FFieldDefs->GetCount())];
    std::memset(Buffer, 0xFF,
                static_cast<size_t>(TVLMFieldDefs::GetNullFlagsSize(FFieldDefs->GetCount())));
  }

  TVLMGetRecordResult GetRecordBuffer(TVLMGetRecordMode Mode) override {
    const auto count = static_cast<int64_t>(Records.size());
    int64_t next = static_cast<int64_t>(FCurrentRecordID.PageNo) - 1;
    if (FBOF) next = -1;
    if (FEOF) next = count;
    if (Mode == grmNext) ++next;
    if (Mode == grmPrior) --next;
    if (next < 0) {
      InternalFirst();
      return grrBOF;
    }
    if (next >= count) {
      InternalLast();
      return grrEOF;
    }
    FBOF = FEOF = false;
    std::memcpy(FCurrentRecordBuffer, Records[static_cast<size_t>(next)].data(),
                static_cast<size_t>(FRecordBufferSize));
    FCurrentRecordID = TVLMRecordID{static_cast<uint32_t>(next + 1), 0};
    return grrOK;
  }
  // The record of FCurrentRecordID (the position follows the ID, as after RestorePosition).
  bool IsRecordExists() override {
    return FCurrentRecordID.PageNo >= 1 && FCurrentRecordID.PageNo <= Records.size();
  }
  int64_t GetRecordCount() override { return static_cast<int64_t>(Records.size()); }
  int64_t GetRecNo() override { return static_cast<int64_t>(FCurrentRecordID.PageNo); }

  TVLMStream* InternalCreateBlobStream(bool FromRecordBuffer, int32_t FieldNo,
                                       TVLMBLOBOpenMode OpenMode) override {
    OpenCalls.push_back({FromRecordBuffer, FieldNo, OpenMode});
    std::unique_ptr<TVLMMemoryStream> stream;
    if (UnreadableBlobs) {
      stream = std::make_unique<TUnreadableStream>();
    } else {
      stream = std::make_unique<TVLMMemoryStream>();
    }
    if (FromRecordBuffer && !CheckNullFlag(FieldNo, FCurrentRecordBuffer)) {
      const uint32_t number =
          LoadLE32(FCurrentRecordBuffer + FFieldDefs->GetDef(FieldNo)->MemoryOffset);
      const std::string& content = BlobStore.at(number - 1);
      stream->Write(content.data(), static_cast<int32_t>(content.size()));
      stream->Seek(int64_t{0}, soBeginning);
    }
    OpenStreams.emplace_back(FieldNo, std::move(stream));
    return OpenStreams.back().second.get();
  }
  void InternalCloseBLOB(int32_t FieldNo) override {
    ++CloseCalls;
    std::erase_if(OpenStreams, [FieldNo](const auto& entry) { return entry.first == FieldNo; });
  }

  struct OpenCall {
    bool FromRecordBuffer;
    int32_t FieldNo;
    TVLMBLOBOpenMode OpenMode;
  };

  std::vector<std::vector<uint8_t>> Records;
  std::vector<std::string> BlobStore;
  std::vector<std::pair<int32_t, std::unique_ptr<TVLMStream>>> OpenStreams;
  std::vector<OpenCall> OpenCalls;
  int32_t CloseCalls = 0;
  bool UnreadableBlobs = false;
  int32_t InitRecordCalls = 0;
  bool LastInitRecordFlag = true;
  uint8_t LastInitRecordFirstByteAfterFlags = 0xEE;
};

}  // namespace cursor_test
