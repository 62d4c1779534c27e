// The consistency checker on row and value pages: item maps packed and in bounds, every stored
// value referenced by exactly one row, value chains and large-row chains complete.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/disk/VLMDiskRecordManager.h"
#include "tests/engine/disk/RowTestSupport.h"

namespace {

using namespace disk_test;

// Each test builds its own copy of this fixture: four text rows, one large row with only fields 0
// and 2 set, and both tables committed. Rows 0 to 2 get short notes; row 3's note is 8500 'L'
// characters, and one case below expects its stored value to need 3 pages.
struct TRows {
  TTestDatabase Db;
  TRowTable Text{Db, "text", {{"id", aftInteger}, {"notes", aftString, 9000}}};
  TRowTable Large{Db, "large", {{"id", aftInteger}, {"data", aftBytes, 5000}, {"notes", aftString, 50}}};
  // Record IDs from Add, in the order of the rows' id values 0 to 3; ReferenceOffset and Reference
  // use them to find each row's slot.
  std::vector<TVLMRecordID> TextRows;
  TVLMRecordID LargeRow{};

  TRows() {
    for (int32_t i = 0; i < 4; ++i) {
      std::vector<uint8_t> row = Text.NewBuffer();
      Text.SetInt(row, 0, i);
      Text.SetText(row, 1, i == 3 ? std::string(8500, 'L') : "note " + std::to_string(i));
      TextRows.push_back(Text.Add(row));
    }
    std::vector<uint8_t> row = Large.NewBuffer();
    Large.SetInt(row, 0, 9);
    Large.SetText(row, 2, "large note");
    LargeRow = Large.Add(row);
    // Both tables are committed before any page is read or patched, so the damage lands on stored
    // pages.
    Text.Commit();
    Large.Commit();
  }
  // The byte offset (from the page's start) of field `field` of text row i.
  int32_t ReferenceOffset(size_t i, int32_t field) const {
    // The page header comes first, then the row layout's slot bitmap, then PageItemNo whole row
    // buffers, then the field's offset inside the row; row item 2, for example, adds 2 ×
    // DiskRecordBufferSize.
    return VLMPageHeaderSize + VLMRowLayoutFor(Text.Rows->DiskRecordBufferSize(), Db.PageDataSize()).BitmapSize +
           TextRows[i].PageItemNo * Text.Rows->DiskRecordBufferSize() + Text.Field(field).DiskOffset;
  }
  // Decodes the reference held in row i's notes field: a 4-byte little-endian page number, then a
  // 2-byte item number.
  TVLMRecordID Reference(size_t i) {
    const std::vector<uint8_t> data = ReadPage(*Db.Manager, static_cast<int32_t>(TextRows[i].PageNo), kWorkSession);
    // ReadPage's buffer starts after the page header, so the header size is taken off; PatchPage
    // callbacks get the whole page and use ReferenceOffset as it is.
    const int32_t at = ReferenceOffset(i, 1) - VLMPageHeaderSize;
    return TVLMRecordID{LoadLE32(data.data() + at), LoadLE16(data.data() + at + 4)};
  }
  // Follows one link of a page chain: the page is fetched, its header's next-page number read, and
  // the page given back with PutPage.
  int32_t NextOf(int32_t pageNo) {
    TVLMPage* page = Db.Manager->GetPage(kWorkSession, pageNo);
    const int32_t next = VLMGetNextPageNo(page->GetPageHeader());
    Db.Manager->PutPage(page);
    return next;
  }
};

// The undamaged fixture must pass the checker, so any finding in the next test comes from that
// case's damage.
TEST(RowValueCheck, ASoundTableIsClean) {
  TRows rows;
  ExpectConsistentDatabase(*rows.Db.Manager);
}

// Each case gets a fresh fixture, damages it, and expects every listed phrase to appear in the
// checker's report; on a miss the whole report is printed.
TEST(RowValueCheck, ReportsEachKindOfDamage) {
  struct Case {
    const char* Name;
    std::function<void(TRows&)> Damage;
    std::vector<const char*> Reported;
  };
  const std::vector<Case> cases = {
      {"a value referenced twice",
       [](TRows& r) {
         // Row 1's reference is overwritten with row 0's, so that value has two referrers and row
         // 1's own value has none, which is why both phrases are expected.
         const TVLMRecordID other = r.Reference(0);
         PatchPage(*r.Db.Manager, static_cast<int32_t>(r.TextRows[1].PageNo), [&](uint8_t* page) {
           StoreLE32(page + r.ReferenceOffset(1, 1), other.PageNo);
           StoreLE16(page + r.ReferenceOffset(1, 1) + 4, other.PageItemNo);
         });
       },
       {"is referenced by 2 rows", "is referenced by 0 rows"}},
      {"a reference to nothing",
       [](TRows& r) {
         // Only the item number of row 2's reference changes, to 77; its page number still names
         // the real value page.
         PatchPage(*r.Db.Manager, static_cast<int32_t>(r.TextRows[2].PageNo),
                   [&](uint8_t* page) { StoreLE16(page + r.ReferenceOffset(2, 1) + 4, 77); });
       },
       {"where no varchar value is stored"}},
      {"an item count past the page",
       [](TRows& r) {
         // The last two bytes of the value page's data area are set to 2000, the figure the
         // expected report quotes as the item count.
         PatchPage(*r.Db.Manager, static_cast<int32_t>(r.Reference(0).PageNo),
                   [&](uint8_t* page) { StoreLE16(page + VLMPageHeaderSize + r.Db.PageDataSize() - 2, 2000); });
       },
       {"the value page", "item count = 2000"}},
      {"a size that runs into the map",
       [](TRows& r) {
         // Writes 4040 into the 2-byte field 12 bytes before the end of the value page's data
         // area, since -2 - 12 + 2 is -12.
         PatchPage(*r.Db.Manager, static_cast<int32_t>(r.Reference(0).PageNo),
                   [&](uint8_t* page) { StoreLE16(page + VLMPageHeaderSize + r.Db.PageDataSize() - 2 - 12 + 2, 4040); });
       },
       {"stored value size"}},
      {"free space that disagrees with the maps",
       [](TRows& r) {
         const auto pageNo = static_cast<int32_t>(r.Reference(0).PageNo);
         // The page itself is left alone: the page maps now claim 17 for it, and Commit stores
         // that, so the page's real free space and its map entry disagree.
         r.Text.Rows->PageMapsManager().SetPageRecordCount(kWorkSession, pageNo, 17, tptVarchar);
         r.Text.Commit();
       },
       {"free bytes, but its page maps say 17"}},
      {"a value chain cut short",
       [](TRows& r) {
         // Row 3's long value starts on this page; its second page gets next -1, so the chain ends
         // after 2 pages while its size of 8501 needs 3.
         const auto first = static_cast<int32_t>(r.Reference(3).PageNo);
         PatchPage(*r.Db.Manager, r.NextOf(first), [](uint8_t* page) { VLMSetNextPageNo(page, -1); });
       },
       {"has 2 pages, but its stored size 8501 needs 3", "does not fit the file", "is referenced by 0 rows"}},
      {"a used slot marked free",
       [](TRows& r) {
         // Sets bit 1 of the first byte after the header of row 1's page; the expected report
         // finds a used-slot count that differs from the maps' 4, and a value left with no row.
         PatchPage(*r.Db.Manager, static_cast<int32_t>(r.TextRows[1].PageNo),
                   [](uint8_t* page) { page[VLMPageHeaderSize] |= 0x02; });
       },
       {"rows in its slots, but its page maps say 4", "is referenced by 0 rows"}},
      {"a large row cut short",
       [](TRows& r) {
         // The large row's first page loses its link, so the row is short, its later pages belong
         // to no row, and a value loses its referrer.
         PatchPage(*r.Db.Manager, static_cast<int32_t>(r.LargeRow.PageNo), [](uint8_t* page) { VLMSetNextPageNo(page, -1); });
       },
       {"holds 4056 of its", "belongs to no row", "is referenced by 0 rows"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRows rows;
    c.Damage(rows);
    // VLMCheckDatabase collects findings into a report rather than failing, so all the phrases of
    // one case can be matched.
    const TVLMCheckReport report = VLMCheckDatabase(*rows.Db.Manager);
    for (const char* text : c.Reported) EXPECT_TRUE(report.Mentions(text)) << text << "\n" << report.ToString();
  }
}

}  // namespace
