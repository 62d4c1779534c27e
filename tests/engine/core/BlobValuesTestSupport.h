// An in-memory table with BLOB fields and a test cursor whose BLOB streams go through the table
// data and a TVLMLocalBLOBStreamList, with a component-level stream stand-in (the owner).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMBLOBValues.h"
#include "engine/core/VLMLocalBLOBStream.h"
#include "engine/core/VLMMemEngine.h"
#include "tests/engine/core/CursorTestSupport.h"

namespace blob_test {

using cursor_test::CodeOf;
using cursor_test::FieldDecl;

// Table fields: ID int32, DOC BLOB, NOTE CLOB (table field numbers 0, 1, 2).
inline constexpr int32_t kDoc = 1;
inline constexpr int32_t kNote = 2;

inline std::vector<FieldDecl> Decls() {
  return {{"ID", bftSignedInt32, 0}, {"DOC", bftBlob, 0}, {"NOTE", bftClob, 0}};
}

// The cursor of the tests: the in-test engine's cursor with its BLOB operations routed to
// Table and its own stream list.
class TBlobCursor : public cursor_test::TFakeCursor {
 public:
  explicit TBlobCursor(TVLMTableData& table) : TFakeCursor(Decls()), Table(table) {}
  ~TBlobCursor() override { Streams.Clear(false); }

  TVLMStream* InternalCreateBlobStream(bool FromRecordBuffer, int32_t FieldNo,
                                       TVLMBLOBOpenMode OpenMode) override {
    return Streams.Open(Table, this, FromRecordBuffer, FieldNo, FFieldDefs->GetDef(FieldNo)->Name,
                        OpenMode);
  }
  void InternalCloseBLOB(int32_t FieldNo) override {
    ++CloseCalls;
    Streams.Close(Table, this, FieldNo);
  }
  void ClearBLOBStreams(bool Flag) override { Streams.Clear(Flag); }

  // Writes Content as the field's value of the record buffer through a write stream.
  void WriteBlob(int32_t FieldNo, const std::string& Content) {
    TVLMStream* stream = InternalCreateBlobStream(false, FieldNo, bomWrite);
    stream->SetSize(int64_t{0});
    if (!Content.empty()) {
      EXPECT_EQ(stream->Write(Content.data(), static_cast<int32_t>(Content.size())),
                static_cast<int32_t>(Content.size()));
    }
    InternalCloseBLOB(FieldNo);
  }
  // The field's value of the record buffer, read through a read stream.
  std::string ReadBlob(int32_t FieldNo) {
    TVLMStream* stream = InternalCreateBlobStream(true, FieldNo, bomRead);
    std::string content(static_cast<size_t>(stream->GetSize()), '\0');
    stream->Seek(int64_t{0}, soBeginning);
    const int32_t n =
        content.empty() ? 0 : stream->Read(content.data(), static_cast<int32_t>(content.size()));
    EXPECT_EQ(n, static_cast<int32_t>(content.size()));
    InternalCloseBLOB(FieldNo);
    return content;
  }
  uint32_t Handle(int32_t FieldNo) const {
    return LoadLE32(FCurrentRecordBuffer + FFieldDefs->GetDef(FieldNo)->MemoryOffset);
  }
  bool IsNull(int32_t FieldNo) const { return CheckNullFlag(FieldNo, FCurrentRecordBuffer); }

  TVLMTableData& Table;
  TVLMLocalBLOBStreamList Streams;
};

// A MEMORY table with the fields of Decls; BLOB settings per test.
struct BlobTable {
  explicit BlobTable(TVLMCompressionAlgorithm algorithm = acaNone, uint8_t level = 0,
                     int32_t blockSize = 4096) {
    TVLMTableDataRequest request;
    request.TableName = "docs";
    Table = Database.FindOrCreateTableData(request);
    auto fields = cursor_test::MakeFieldDefs(Decls());
    for (int32_t i : {kDoc, kNote}) {
      TVLMFieldDef* field = fields->GetDef(i);
      field->BLOBCompressionAlgorithm = algorithm;
      field->BLOBCompressionLevel = level;
      field->BLOBBlockSize = blockSize;
    }
    Table->CreateFieldManager(*fields);
  }
  TVLMMemoryDatabaseData Database;
  TVLMTableData* Table = nullptr;
};

// The component-level BLOB stream stand-in: links itself as the stream's owner; its destruction
// clears the link, then closes the field through the cursor.
class TOwnerStream : public TVLMBLOBStreamOwner {
 public:
  TOwnerStream(TBlobCursor& cursor, TVLMLocalBLOBStream* stream, int* destroyed)
      : FCursor(cursor), FStream(stream), FDestroyed(destroyed) {
    FStream->SetOwner(this);
  }
  ~TOwnerStream() override {
    ++*FDestroyed;
    const int32_t fieldNo = FStream->FieldNo();
    if (FStream->Owner() == this) FStream->SetOwner(nullptr);
    FCursor.InternalCloseBLOB(fieldNo);
  }

 private:
  TBlobCursor& FCursor;
  TVLMLocalBLOBStream* FStream;
  int* FDestroyed;
};

// Bytes that compress: repeated words with a counter, Size long.
inline std::string Text(size_t size, uint32_t seed = 1) {
  std::string out;
  uint32_t x = seed;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    out += "leaf" + std::to_string((x >> 16) % 97) + ' ';
  }
  out.resize(size);
  return out;
}

}  // namespace blob_test
