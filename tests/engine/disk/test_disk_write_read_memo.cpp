// The disk record manager's write-read memo (VLMDiskRecordManager.h): while it is on, a record
// read again by the same session gives exactly the bytes a read from the pages gives, into a
// buffer whatever it held before (varchar values plain, compressed, chained over pages, empty and
// null; a BLOB reference; in-row fields null and not); and what is kept is never answered once the
// record or the table changed: the manager's own update and delete, another record read, another
// session's read, changes applied or cancelled.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "engine/disk/VLMDiskRecordManager.h"
#include "tests/engine/disk/RowTestSupport.h"

namespace {

using namespace disk_test;

constexpr int32_t kOtherSession = 7;

struct TMemoTable {
  TMemoTable()
      : T(Db, "t",
          {{"id", aftInteger},
           {"name", aftString, 40},
           {"note", aftString, 300, acaZLIB, 6},
           {"doc", aftBlob},
           {"long", aftString, 6000},
           {"qty", aftInteger}}) {}

  // Row `id`: name, note and long text as given, qty null when it is negative, a BLOB.
  TVLMRecordID Add(int32_t id, const std::string* name, const std::string* note,
                   const std::string* longText, int32_t qty) {
    std::vector<uint8_t> row = T.NewBuffer();
    T.SetInt(row, 0, id);
    if (name != nullptr) T.SetText(row, 1, *name);
    if (note != nullptr) T.SetText(row, 2, *note);
    const std::vector<uint8_t> doc(static_cast<size_t>(60 + id), static_cast<uint8_t>(id));
    T.SetBLOB(row, 3, doc, 0, doc.size());
    if (longText != nullptr) T.SetText(row, 4, *longText);
    if (qty >= 0) T.SetInt(row, 5, qty);
    return T.Add(row);
  }
  // The record as `session` reads it (through `rows`, else the table's manager) into a buffer
  // filled with `fill` first.
  std::vector<uint8_t> Read(const TVLMRecordID& id, uint8_t fill, int32_t session = kWorkSession,
                            TVLMDiskRecordManager* rows = nullptr) {
    std::vector<uint8_t> buffer(static_cast<size_t>(MemorySize(T.Fields)), fill);
    TVLMNavigationInfo info;
    info.SessionID = session;
    info.GetRecordMode = grmCurrent;
    info.RecordID = id;
    info.RecordBuffer = buffer.data();
    (rows != nullptr ? *rows : *T.Rows).GetRecordBuffer(info);
    EXPECT_EQ(info.GetRecordResult, grrOK);
    return buffer;
  }
  // The record read from its pages (the memo off) into a buffer filled with `fill`.
  std::vector<uint8_t> ReadFromPages(const TVLMRecordID& id, uint8_t fill,
                                     int32_t session = kWorkSession) {
    T.Rows->SetWriteReadMemo(false);
    std::vector<uint8_t> bytes = Read(id, fill, session);
    T.Rows->SetWriteReadMemo(true);
    return bytes;
  }
  void SetName(const TVLMRecordID& id, const std::string& name) {
    std::vector<uint8_t> row = Read(id, 0);
    T.SetText(row, 1, name);
    T.Rows->UpdateRecord(row.data(), id, kWorkSession);
  }

  TTestDatabase Db;
  TRowTable T;
};

TEST(DiskWriteReadMemo, AReadAgainGivesTheBytesOfAReadFromThePages) {
  const std::string empty, shortName = "Radish", fullName(40, 'n'), note(250, 'o');
  const std::string noteMixed = "Sow thinly in drills, 1 cm deep; thin to 10 cm as they come up.";
  const std::string chained(5200, 'c');
  struct Case {
    const char* What;
    const std::string* Name;
    const std::string* Note;
    const std::string* Long;
    int32_t Qty;
  };
  const Case cases[] = {
      {"every value", &shortName, &noteMixed, &chained, 3},
      {"empty texts", &empty, &empty, &empty, 0},
      {"null texts and quantity", nullptr, nullptr, nullptr, -1},
      {"full name, compressible note, no long text", &fullName, &note, nullptr, 12},
      {"long text only", nullptr, nullptr, &chained, -1},
  };
  TMemoTable m;
  std::vector<TVLMRecordID> ids;
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(cases)); ++i)
    ids.push_back(m.Add(i, cases[i].Name, cases[i].Note, cases[i].Long, cases[i].Qty));
  m.T.Commit();
  m.T.Rows->SetWriteReadMemo(true);
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(cases[i].What);
    for (const uint8_t fill : {uint8_t{0x00}, uint8_t{0xA5}}) {
      const std::vector<uint8_t> pages = m.ReadFromPages(ids[i], fill);
      m.Read(ids[i], static_cast<uint8_t>(~fill));  // kept
      EXPECT_EQ(m.Read(ids[i], fill), pages);       // answered from what was kept
      EXPECT_EQ(m.Read(ids[i], fill), pages);
    }
  }
  m.T.Rows->SetWriteReadMemo(false);
  ExpectConsistentDatabase(*m.Db.Manager);
}

TEST(DiskWriteReadMemo, WhatWasKeptIsNeverAnsweredOnceTheRecordOrTheTableChanged) {
  const std::string a = "first", b = "second", note = "note", chained(4500, 'x');
  TMemoTable m;
  const TVLMRecordID first = m.Add(1, &a, &note, &chained, 1);
  const TVLMRecordID second = m.Add(2, &b, &note, nullptr, 2);
  m.T.Commit();
  m.T.Rows->SetWriteReadMemo(true);
  auto nameOf = [&](const TVLMRecordID& id, int32_t session = kWorkSession) {
    return m.T.GetText(m.Read(id, 0x33, session), 1);
  };

  // The manager's own update (the same session, nothing applied).
  EXPECT_EQ(nameOf(first), a);
  m.SetName(first, "renamed");
  EXPECT_EQ(nameOf(first), "renamed");
  EXPECT_EQ(m.Read(first, 0x11), m.ReadFromPages(first, 0x11));
  // Another record read in between, then the first again.
  EXPECT_EQ(nameOf(second), b);
  EXPECT_EQ(nameOf(first), "renamed");
  // Another session sees the committed row, not the work session's change, nor is what it read
  // answered to the work session.
  EXPECT_EQ(nameOf(first, kOtherSession), a);
  EXPECT_EQ(nameOf(first), "renamed");
  EXPECT_EQ(nameOf(first, kOtherSession), a);
  // Cancelled: the stored row again.
  EXPECT_EQ(nameOf(first), "renamed");
  m.Db.Manager->CancelChanges(kWorkSession);
  m.T.Rows->ReadTablePFSMapFile(kWorkSession);
  m.T.Rows->SetWriteReadMemo(true);
  EXPECT_EQ(nameOf(first), a);
  // Applied by another session: the work session reads its change.
  EXPECT_EQ(nameOf(second), b);
  {
    // Through a manager of its own over the same table, as another connection writes: this
    // manager sees no write of its own.
    TVLMDiskRecordTable table;
    table.TableID = m.T.Item.TableID;
    table.TableName = "t";
    table.FieldDefs = &m.T.Fields;
    TVLMDiskRecordManager other(m.T.Item.PFSMapFirstPageNo, MemorySize(m.T.Fields),
                                DiskSize(m.T.Fields), *m.Db.Manager, table);
    other.ReadTablePFSMapFile(kOtherSession);
    std::vector<uint8_t> row = m.Read(second, 0, kOtherSession, &other);
    m.T.SetText(row, 1, "other's");
    other.UpdateRecord(row.data(), second, kOtherSession);
    other.WriteTablePFSMapFile(kOtherSession);
    m.Db.Manager->ApplyChanges(kOtherSession);
  }
  EXPECT_EQ(nameOf(second), "other's");
  EXPECT_EQ(m.Read(second, 0x11), m.ReadFromPages(second, 0x11));
  // Deleted by the manager: no record to read.
  EXPECT_EQ(nameOf(first), a);
  TVLMRecordID gone = first;
  m.T.Rows->DeleteRecord(gone, kWorkSession);
  EXPECT_EQ(m.T.Read(first), grrError);
  m.T.Rows->SetWriteReadMemo(false);
  m.T.Commit();
  ExpectConsistentDatabase(*m.Db.Manager);
}

}  // namespace
