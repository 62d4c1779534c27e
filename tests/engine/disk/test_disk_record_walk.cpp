// The disk record manager's walk of its stored records (ForEachRecord), which reads each row
// page once, beside the record-by-record steps of GetRecordBuffer (grmNext from the first): the
// same records in the same order with the same values, deleted rows skipped, on a plain and an
// enciphered file; with only some fields flagged (an integer alone, a text alone, a text and an
// integer), those fields read as in full. The checker after each case.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMRecordManager.h"
#include "engine/core/VLMTableData.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMEngine.h"
#include "platform/ByteOrder.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/FieldValues.h"

namespace {

using disk_test::TableFile;

constexpr int32_t kId = 0;
constexpr int32_t kName = 1;
constexpr int32_t kNote = 2;
constexpr int32_t kQty = 3;

test_support::CursorBuilder Beds(TVLMLocalSession& Session) {
  return test_support::CursorBuilder(Session)
      .Engine(TVLMEngineKind::Disk)
      .Table("Beds")
      .KeepTable()
      .Field("Id", aftInteger)
      .Field("Name", aftString, 120)
      .Field("Note", aftString, 300)
      .Field("Qty", aftInteger);
}

// A record buffer as text: each field's null flag and value (a text up to its terminator).
std::string RowText(const TVLMFieldDefs& Fields, const uint8_t* Buffer,
                    const std::vector<bool>* Flagged = nullptr) {
  std::string text;
  for (int32_t i = 0; i < Fields.GetCount(); ++i) {
    if (Flagged != nullptr && !(static_cast<size_t>(i) < Flagged->size() && (*Flagged)[i]))
      continue;
    const TVLMFieldDef& field = *Fields.GetDef(i);
    text += std::to_string(i) + "=";
    if (CheckNullFlag(i, Buffer)) {
      text += "<null>;";
      continue;
    }
    const auto* value = reinterpret_cast<const char*>(Buffer + field.MemoryOffset);
    if (IsVarcharFieldType(field.BaseFieldType)) {
      text += std::string(value, strnlen(value, static_cast<size_t>(field.MemoryDataSize))) + ";";
    } else {
      int32_t number = 0;
      std::memcpy(&number, value, sizeof number);
      text += std::to_string(number) + ";";
    }
  }
  return text;
}

struct Read {
  std::vector<TVLMRecordID> IDs;
  std::vector<std::string> Rows;
};

// Every record by GetRecordBuffer's steps.
Read Stepped(TVLMBaseRecordManager& Records, const TVLMFieldDefs& Fields, int32_t Session,
             const std::vector<bool>* Flagged) {
  Read read;
  std::vector<uint8_t> buffer(static_cast<size_t>(Records.RecordSize()), 0);
  TVLMNavigationInfo info;
  info.SessionID = Session;
  info.GetRecordMode = grmNext;
  info.FirstPosition = true;
  info.RecordBuffer = buffer.data();
  for (;;) {
    info.GetRecordResult = grrError;
    Records.GetRecordBuffer(info);
    if (info.GetRecordResult != grrOK) break;
    info.FirstPosition = false;
    read.IDs.push_back(info.RecordID);
    read.Rows.push_back(RowText(Fields, buffer.data(), Flagged));
  }
  return read;
}

Read Walked(TVLMBaseRecordManager& Records, const TVLMFieldDefs& Fields, int32_t Session,
            const std::vector<bool>* Flagged) {
  Read read;
  Records.ForEachRecord(Session, Flagged, [&](const uint8_t* Buffer, const TVLMRecordID& ID) {
    read.IDs.push_back(ID);
    read.Rows.push_back(RowText(Fields, Buffer, Flagged));
  });
  return read;
}

void ExpectSame(const Read& Walk, const Read& Steps) {
  ASSERT_EQ(Walk.IDs.size(), Steps.IDs.size());
  for (size_t i = 0; i < Walk.IDs.size(); ++i) {
    // Copied out of the packed record IDs.
    const uint32_t walkPage = Walk.IDs[i].PageNo, stepPage = Steps.IDs[i].PageNo;
    const uint16_t walkItem = Walk.IDs[i].PageItemNo, stepItem = Steps.IDs[i].PageItemNo;
    EXPECT_EQ(walkPage, stepPage) << "record " << i;
    EXPECT_EQ(walkItem, stepItem) << "record " << i;
    EXPECT_EQ(Walk.Rows[i], Steps.Rows[i]) << "record " << i;
  }
}

class DiskRecordWalk : public ::testing::TestWithParam<TVLMCryptoAlgorithm> {
 protected:
  TVLMEngineScope FEngine;
};

TEST_P(DiskRecordWalk, TheWalkReadsTheRecordsTheStepsRead) {
  TableFile file("record-walk", disk_test::Crypto(GetParam(), acmCTS));
  auto session = file.Connect();
  auto cursor = Beds(*session).Create();
  TVLMLocalCursor& c = **cursor;
  TVLMBaseRecordManager& records = *c.TableData()->RecordManager();
  const TVLMFieldDefs& fields = *c.FFieldDefs;
  const int32_t sessionID = session->SessionID;
  const std::vector<bool> idOnly{true};
  const std::vector<bool> noteAndQty{false, false, true, true};
  const std::vector<bool> nameOnly{false, true};

  // An empty table: nothing either way.
  EXPECT_TRUE(Walked(records, fields, sessionID, nullptr).IDs.empty());

  // Rows over many pages: null texts and numbers, long texts (a value page of their own).
  std::mt19937 random(5);
  const int32_t rows = 700;
  for (int32_t id = 1; id <= rows; ++id) {
    c.InternalInitRecord(c.FCurrentRecordBuffer, true);
    test_support::SetIntField(c, kId, id);
    if (id % 7 != 0)
      test_support::SetStringField(c, kName, "bed " + std::string(random() % 100, 'n') +
                                                 std::to_string(id));
    if (id % 5 != 0)
      test_support::SetStringField(c, kNote, std::string(random() % 290, 'a' + id % 26));
    if (id % 11 != 0) test_support::SetIntField(c, kQty, static_cast<int32_t>(random() % 1000));
    c.InternalPost(true);
    ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
  }
  auto expectSame = [&](const char* Stage) {
    SCOPED_TRACE(Stage);
    for (const std::vector<bool>* flagged : {static_cast<const std::vector<bool>*>(nullptr),
                                             &idOnly, &noteAndQty, &nameOnly}) {
      const Read steps = Stepped(records, fields, sessionID, flagged);
      ExpectSame(Walked(records, fields, sessionID, flagged), steps);
    }
  };
  expectSame("inserted");
  ASSERT_EQ(Walked(records, fields, sessionID, nullptr).IDs.size(), static_cast<size_t>(rows));

  // Deleted rows (whole pages of them, and the first and last rows) are skipped.
  auto doomed = [&](int32_t Id) {
    return Id == 1 || Id == rows || Id % 3 == 0 || (Id > 200 && Id < 400);
  };
  session->StartTransaction();
  c.InternalFirst();
  int32_t deleted = 0;
  TVLMGetRecordResult read = c.GetRecordBuffer(grmNext);
  while (read == grrOK) {
    const int32_t id = test_support::IntField(c, kId);
    if (!doomed(id)) {
      read = c.GetRecordBuffer(grmNext);
      continue;
    }
    disk_test::DeleteCurrentRecord(c);
    ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
    ++deleted;
    // The cursor stands on the next record (or, after the last, the one before).
    read = c.FBOF ? c.GetRecordBuffer(grmNext) : c.GetRecordBuffer(grmCurrent);
  }
  session->Commit(true);
  int32_t expected = 0;
  for (int32_t id = 1; id <= rows; ++id) expected += doomed(id) ? 1 : 0;
  ASSERT_EQ(deleted, expected);
  ASSERT_EQ(Walked(records, fields, sessionID, nullptr).IDs.size(),
            static_cast<size_t>(rows - deleted));
  expectSame("deleted");
  // And rows added again fill the freed slots, read where they stand.
  for (int32_t id = rows + 1; id <= rows + 150; ++id) {
    c.InternalInitRecord(c.FCurrentRecordBuffer, true);
    test_support::SetIntField(c, kId, id);
    test_support::SetStringField(c, kNote, std::string(static_cast<size_t>(id % 250), 'z'));
    c.InternalPost(true);
    ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
  }
  expectSame("added again");
  cursor.reset();
  TableFile::ExpectConsistent(*session);
}

INSTANTIATE_TEST_SUITE_P(Files, DiskRecordWalk, ::testing::Values(craNone, craBlowfish),
                         disk_test::PlainOrBlowfish);

}  // namespace
