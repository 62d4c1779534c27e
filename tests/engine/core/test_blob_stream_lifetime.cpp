// How long a BLOB stream that a caller got from a local cursor stays usable. Reading a field's
// value (GetFieldValue, the SQL export) closes only the stream it opened itself; a stream that
// the cursor has to end while a caller may still hold it (post, cancel, closing the table)
// raises 11171 on its next use instead of touching freed memory. Run under AddressSanitizer by
// test.sh, which reports any use of a freed stream.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/VLMMemEngine.h"
#include "tests/engine/core/LocalCursorTestSupport.h"

namespace {

using namespace localcursor_test;

constexpr int32_t kID = 0;
constexpr int32_t kDoc = 1;

class BLOBStreamLifetime : public ::testing::Test {
 protected:
  BLOBStreamLifetime() {
    Session.DatabaseName = "MEMORY";
    Session.SetConnected(true);
    Cursor.FSession = &Session;
    Cursor.FTableName = "notes";
    Cursor.FInMemory = true;
    TVLMFieldDefs fields;
    TVLMFieldDef* id = fields.AddCreated();
    id->Name = "ID";
    id->SetFieldDefDataType(aftInteger, 0);
    TVLMFieldDef* doc = fields.AddCreated();
    doc->Name = "DOC";
    doc->SetFieldDefDataType(aftMemo, 0);
    TVLMIndexDefs indexes;
    TVLMConstraintDefs constraints;
    Cursor.OpenTableByFieldDefs(&fields, &indexes, &constraints);
    Buffer = Cursor.AllocateRecordBuffer();
    Cursor.FCurrentRecordBuffer = Buffer;
    Cursor.InternalInitRecord(Buffer, true);
    TVLMVariant value;
    value.SetDataAsSignedInt32(1);
    Cursor.SetFieldValue(value, kID, true, nullptr);
  }
  ~BLOBStreamLifetime() override {
    Cursor.CloseTable();
    Cursor.FreeRecordBuffer(Buffer);
  }

  // The field's value in the current record buffer, as GetFieldValue reads it.
  std::string Value() {
    TVLMVariant value;
    Cursor.GetFieldValue(value, kDoc, true, true);
    if (value.GetIsNull()) return "<null>";
    return std::string(static_cast<const char*>(value.Data),
                       static_cast<size_t>(value.DataSize - 1));
  }

  TVLMEngineScope Engine;
  ExpressionScope Expressions;
  TVLMLocalSession Session;
  TVLMLocalCursor Cursor;
  uint8_t* Buffer = nullptr;
};

TEST_F(BLOBStreamLifetime, ReadingTheFieldLeavesAStreamOpenForWritingAlone) {
  TVLMStream* write = Cursor.InternalCreateBlobStream(false, kDoc, bomWrite);
  ASSERT_NE(write, nullptr);
  write->WriteBuffer("sow ", 4);
  // The record buffer still holds the value from before the stream: nothing stored yet.
  EXPECT_EQ(Value(), "<null>");
  EXPECT_EQ(Cursor.BLOBStreams()->Count(), 1);
  write->WriteBuffer("thinly", 6);  // the caller's stream is still its own
  Cursor.InternalCloseBLOB(kDoc);
  EXPECT_EQ(Value(), "sow thinly");

  // The same with a value stored before and a stream that rewrites it.
  TVLMStream* again = Cursor.InternalCreateBlobStream(true, kDoc, bomReadWrite);
  again->Seek(int64_t{0}, soEnd);
  again->WriteBuffer(" in rows", 8);
  EXPECT_EQ(Value(), "sow thinly");
  again->WriteBuffer("!", 1);
  Cursor.InternalCloseBLOB(kDoc);
  EXPECT_EQ(Value(), "sow thinly in rows!");
  EXPECT_EQ(Cursor.BLOBStreams()->Count(), 0);
}

TEST_F(BLOBStreamLifetime, AStreamTheCursorEndedRaisesOnItsNextUse) {
  struct Case {
    const char* Name;
    TVLMBLOBOpenMode Mode;
    void (*End)(TVLMLocalCursor&);
  };
  const Case cases[] = {
      {"post", bomWrite, [](TVLMLocalCursor& c) { c.InternalPost(true); }},
      {"cancel", bomReadWrite, [](TVLMLocalCursor& c) { c.InternalCancel(false); }},
      {"clear all", bomRead, [](TVLMLocalCursor& c) { c.ClearBLOBStreams(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TVLMStream* stream = Cursor.InternalCreateBlobStream(false, kDoc, c.Mode);
    ASSERT_NE(stream, nullptr);
    c.End(Cursor);
    EXPECT_EQ(Cursor.BLOBStreams()->Count(), 0);
    char byte = 0;
    EXPECT_EQ(CodeOf([&] { stream->WriteBuffer("x", 1); }), 11171);
    EXPECT_EQ(CodeOf([&] { stream->Read(&byte, 1); }), 11171);
    EXPECT_EQ(CodeOf([&] { stream->Seek(int64_t{0}, soBeginning); }), 11171);
    EXPECT_EQ(CodeOf([&] { (void)stream->GetSize(); }), 11171);
    EXPECT_EQ(CodeOf([&] { stream->SetSize(int64_t{0}); }), 11171);
    Cursor.FCurrentRecordBuffer = Buffer;
  }
  // Closing the table ends a stream the caller still holds, too.
  TVLMStream* reader = Cursor.InternalCreateBlobStream(true, kDoc, bomRead);
  Cursor.CloseTable();
  char byte = 0;
  EXPECT_EQ(CodeOf([&] { reader->Read(&byte, 1); }), 11171);
}

}  // namespace
