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
#include "tests/support/CursorBuilder.h"
#include "tests/support/EngineUnderTest.h"

namespace {

using namespace localcursor_test;

constexpr int32_t kID = 0;
constexpr int32_t kDoc = 1;

class BLOBStreamLifetime : public test_support::EngineSuite {
 protected:
  BLOBStreamLifetime() {
    const test_support::CursorBuilder notes =
        Builder().Table("notes").Field("ID", aftInteger).Field("DOC", aftMemo);
    Built = Session().GetDatabaseData()->CreatesTablesOnOpen() ? notes.Open() : notes.Create();
    C = Built->get();
    Buffer = Built->Buffer();
    C->InternalInitRecord(Buffer, true);
    TVLMVariant value;
    value.SetDataAsSignedInt32(1);
    C->SetFieldValue(value, kID, true, nullptr);
  }

  // The field's value in the current record buffer, as GetFieldValue reads it.
  std::string Value() {
    TVLMVariant value;
    C->GetFieldValue(value, kDoc, true, true);
    if (value.GetIsNull()) return "<null>";
    return std::string(static_cast<const char*>(value.Data),
                       static_cast<size_t>(value.DataSize - 1));
  }

  ExpressionScope Expressions;
  std::unique_ptr<test_support::BuiltCursor> Built;
  TVLMLocalCursor* C = nullptr;
  uint8_t* Buffer = nullptr;
};

TEST_P(BLOBStreamLifetime, ReadingTheFieldLeavesAStreamOpenForWritingAlone) {
  TVLMStream* write = C->InternalCreateBlobStream(false, kDoc, bomWrite);
  ASSERT_NE(write, nullptr);
  write->WriteBuffer("sow ", 4);
  // The record buffer still holds the value from before the stream: nothing stored yet.
  EXPECT_EQ(Value(), "<null>");
  EXPECT_EQ(C->BLOBStreams()->Count(), 1);
  write->WriteBuffer("thinly", 6);  // the caller's stream is still its own
  C->InternalCloseBLOB(kDoc);
  EXPECT_EQ(Value(), "sow thinly");

  // The same with a value stored before and a stream that rewrites it.
  TVLMStream* again = C->InternalCreateBlobStream(true, kDoc, bomReadWrite);
  again->Seek(int64_t{0}, soEnd);
  again->WriteBuffer(" in rows", 8);
  EXPECT_EQ(Value(), "sow thinly");
  again->WriteBuffer("!", 1);
  C->InternalCloseBLOB(kDoc);
  EXPECT_EQ(Value(), "sow thinly in rows!");
  EXPECT_EQ(C->BLOBStreams()->Count(), 0);
}

TEST_P(BLOBStreamLifetime, AStreamTheCursorEndedRaisesOnItsNextUse) {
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
    TVLMStream* stream = C->InternalCreateBlobStream(false, kDoc, c.Mode);
    ASSERT_NE(stream, nullptr);
    c.End(*C);
    EXPECT_EQ(C->BLOBStreams()->Count(), 0);
    char byte = 0;
    EXPECT_EQ(CodeOf([&] { stream->WriteBuffer("x", 1); }), 11171);
    EXPECT_EQ(CodeOf([&] { stream->Read(&byte, 1); }), 11171);
    EXPECT_EQ(CodeOf([&] { stream->Seek(int64_t{0}, soBeginning); }), 11171);
    EXPECT_EQ(CodeOf([&] { (void)stream->GetSize(); }), 11171);
    EXPECT_EQ(CodeOf([&] { stream->SetSize(int64_t{0}); }), 11171);
    C->FCurrentRecordBuffer = Buffer;
  }
  // Closing the table ends a stream the caller still holds, too.
  TVLMStream* reader = C->InternalCreateBlobStream(true, kDoc, bomRead);
  C->CloseTable();
  char byte = 0;
  EXPECT_EQ(CodeOf([&] { reader->Read(&byte, 1); }), 11171);
}

// A store of query results cancels nothing (its cursor's cancel leaves the streams alone).
INSTANTIATE_TEST_SUITE_P(Engines, BLOBStreamLifetime,
                         test_support::EnginesWith({&test_support::EngineUnderTest::UpdatesRecords}),
                         test_support::EngineName);

}  // namespace
