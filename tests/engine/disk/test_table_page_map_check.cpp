// The consistency checker on the page maps, and damaged PFS-map data refused when it is loaded.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/disk/VLMPfsMapFile.h"
#include "engine/disk/VLMTablePageMap.h"
#include "platform/ByteOrder.h"
#include "tests/engine/disk/PageMapTestSupport.h"
#include "tests/support/EngineErrors.h"

namespace {

using namespace disk_test;
using test_support::CodeOf;

// A 256-byte-page database with tables a and b, each given 110 pages and committed; every damage
// case starts from a fresh one, so no case sees another's edits.
struct TTwoTables {
  TTestDatabase Db{256};
  TVLMTableListItem A = Db.AddTable("a");
  TVLMTableListItem B = Db.AddTable("b");
  std::unique_ptr<TVLMTablePageMapsManager> MapsA = Db.OpenMaps(A);
  std::unique_ptr<TVLMTablePageMapsManager> MapsB = Db.OpenMaps(B);
  std::vector<int32_t> RowsA, RowsB;

  TTwoTables() {
    // Table a gets a varchar page at every fifth step (i = 4, 9, …) and row-start pages otherwise,
    // each with value 3, so its map holds two kinds; each of b's pages holds one row.
    for (int32_t i = 0; i < 110; ++i) {
      RowsA.push_back(AddTablePage(*MapsA, i % 5 == 4 ? tptVarchar : tptRowStart, 3));
      RowsB.push_back(AddTablePage(*MapsB, tptRowStart, 1));
    }
    Commit(*MapsA);
    Commit(*MapsB);
  }
  // Rewrites table a's PFS-map file data.
  void PatchPFSMap(const std::function<void(std::vector<uint8_t>&)>& change) {
    // The edit goes through session 9 and is applied at once, so the damage is in the stored data
    // before the checker or a new map object reads it.
    TVLMInternalDBFile file(*Db.Manager, PageTypeIDTablePFSMap);
    file.OpenFile(A.PFSMapFirstPageNo, false);
    file.ReadFile(9);
    std::vector<uint8_t> data(file.Data(), file.Data() + file.Size());
    change(data);
    // The file data is resized before the copy, because a change may lengthen or shorten the
    // bytes.
    file.ResizeFileData(static_cast<int32_t>(data.size()));
    std::copy(data.begin(), data.end(), file.Data());
    file.WriteFile(9);
    Db.Manager->ApplyChanges(9);
  }
  // Rewrites table a's map page k (whole page, header at 0).
  void PatchMapPage(int32_t k, const std::function<void(uint8_t*)>& change) {
    PatchPage(*Db.Manager, MapsA->MapFile().Item(k).PageNo, change);
  }
  int32_t N() const { return MapsA->EntriesPerMapPage(); }
  // The entry of page p on table a's map page, as an offset from the page's start.
  int32_t EntryOffset(int32_t p) const { return VLMPageHeaderSize + 2 * (p % N()); }
};

TEST(TablePageMapCheck, ReportsEachKindOfDamage) {
  struct Case {
    const char* Name;
    std::function<void(TTwoTables&)> Damage;
    const char* Reported;
  };
  const std::vector<Case> cases = {
      {"a total off by one",
       [](TTwoTables& t) {
         t.PatchPFSMap([](std::vector<uint8_t>& d) {
           // Raises the first item's record total by one, so it no longer matches the sum of a's
           // row-start values.
           StoreLE32(d.data() + kPFSMapItemsOffset + kPFSMapItemRecordTotalOffset,
                     LoadLE32(d.data() + kPFSMapItemsOffset + kPFSMapItemRecordTotalOffset) + 1);
         });
       },
       "but its row-start entries hold"},
      {"an entry pointing at a page of table b",
       [](TTwoTables& t) {
         const int32_t p = t.RowsB[3];
         const int32_t k = p / t.N();
         // Writes value 0 into a's entry for a page that b's map already lists, so two tables
         // claim the same page.
         t.PatchMapPage(k, [&](uint8_t* page) { StoreLE16(page + t.EntryOffset(p), 0); });
       },
       "is owned twice"},
      {"a map page of another page type",
       [](TTwoTables& t) { t.PatchMapPage(1, [](uint8_t* page) { VLMSetPageType(page, PageTypeIDTableRows); }); },
       "is not a map page of the table"},
      {"a row page listed as a value page",
       [](TTwoTables& t) {
         const int32_t p = t.RowsA[0];
         t.PatchMapPage(p / t.N(), [&](uint8_t* page) {
           const int32_t j = p % t.N();
           // The kind bytes follow the 2 * N() value bytes, with four 2-bit kinds per byte; for j
           // = 6 that is byte 1 at shift 4. A row-start page (RowsA[0], i = 0) is marked varchar
           // here, so the map disagrees with the page's own header.
           uint8_t& kinds = page[VLMPageHeaderSize + 2 * t.N() + j / 4];
           const int shift = 2 * (j % 4);
           kinds = static_cast<uint8_t>((kinds & ~(3 << shift)) | (tptVarchar << shift));
         });
       },
       "has page type"},
      {"a value past the covered page count",
       [](TTwoTables& t) {
         const int32_t last = t.MapsA->MapFile().MapPageCount() - 1;
         // Gives the last entry of a's last map page a value, while that entry lies past the pages
         // the map covers.
         t.PatchMapPage(last, [&](uint8_t* page) { StoreLE16(page + VLMPageHeaderSize + 2 * (t.N() - 1), 4); });
       },
       "beyond its covered page count"},
      {"a covered count past the map pages",
       [](TTwoTables& t) {
         // Overwrites the covered page count, which is the first 32-bit value of the data, with 5
         // * N().
         t.PatchPFSMap([&](std::vector<uint8_t>& d) { StoreLE32(d.data(), 5 * static_cast<uint32_t>(t.N())); });
       },
       "the PFS-map file of table 'a'"},
      {"a page of the table with another owner",
       [](TTwoTables& t) {
         PatchPage(*t.Db.Manager, t.RowsA[9], [](uint8_t* page) { VLMSetPageOwnerObjectID(page, 77); });
       },
       "has owner ID 77"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTwoTables t;
    // Map page 1 must exist for the page-type case.
    ASSERT_GE(t.MapsA->MapFile().MapPageCount(), 2);
    c.Damage(t);
    const TVLMCheckReport report = VLMCheckDatabase(*t.Db.Manager);
    EXPECT_TRUE(report.Mentions(c.Reported)) << report.ToString();
  }
}

TEST(TablePageMapCheck, DamagedPFSMapDataIsRefusedBeforeUse) {
  constexpr int32_t n = 96;
  constexpr int64_t pageCount = 500;
  // The layout is a 32-bit covered page count followed by 8-byte items, each holding a map page
  // number and a record total. With n = 96, two items cover up to 192 pages.
  auto data = [](int32_t covered, std::vector<std::pair<int32_t, int32_t>> items) {
    std::vector<uint8_t> bytes(4 + 8 * items.size());
    StoreLE32(bytes.data(), static_cast<uint32_t>(covered));
    for (size_t k = 0; k < items.size(); ++k) {
      StoreLE32(bytes.data() + 4 + 8 * k, static_cast<uint32_t>(items[k].first));
      StoreLE32(bytes.data() + 8 + 8 * k, static_cast<uint32_t>(items[k].second));
    }
    return bytes;
  };
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool Sound;
  };
  std::vector<uint8_t> trailing = data(100, {{40, 1}, {41, 0}});
  trailing.insert(trailing.end(), {1, 2, 3});
  const std::vector<Case> cases = {
      {"empty", {}, true},
      {"two ranges", data(100, {{40, 1}, {12, 7}}), true},
      {"bytes after the last item", trailing, true},
      {"three bytes", {1, 0, 0}, false},
      {"covered count without items", data(1, {}), false},
      {"covered count past the ranges", data(193, {{40, 1}, {41, 0}}), false},
      {"a range that covers nothing", data(96, {{40, 1}, {41, 0}}), false},
      {"negative covered count", data(-5, {{40, 1}}), false},
      {"map page below page 3", data(5, {{2, 1}}), false},
      {"map page past the file", data(5, {{500, 1}}), false},
      {"map page listed twice", data(100, {{40, 1}, {40, 1}}), false},
      {"negative total", data(5, {{40, -1}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const int32_t code = CodeOf([&] {
      TVLMTablePFSMapFile::Decode(c.Bytes.data(), static_cast<int64_t>(c.Bytes.size()), n, pageCount, 9);
    });
    // CodeOf gives 0 when Decode throws nothing.
    EXPECT_EQ(code, c.Sound ? 0 : kPFSMapDamagedCode);
  }
}

TEST(TablePageMapCheck, ALoadThatFindsDamageLeavesTheMapEmpty) {
  TTwoTables t;
  // A covered count of 0x7FFFFFFF is refused while loading, and the map must hold nothing from the
  // partial read afterward.
  t.PatchPFSMap([](std::vector<uint8_t>& d) { StoreLE32(d.data(), 0x7FFFFFFF); });
  TVLMTablePageMapsManager maps(*t.Db.Manager, t.A.TableID, 10);
  maps.OpenTablePageMapsManager(t.A.PFSMapFirstPageNo, false);
  ExpectEngineError([&] { maps.LoadFile(kWorkSession); }, kPFSMapDamagedCode,
                    "Damaged data: covered page count = 2147483647");
  EXPECT_EQ(maps.MapFile().MapPageCount(), 0);
  EXPECT_EQ(maps.GetFirstRowBeginPageNo(kWorkSession), -1);
}

TEST(TablePageMapCheck, AMapPageOfAnotherTableIsRefusedWhenRead) {
  TTwoTables t;
  t.PatchMapPage(0, [](uint8_t* page) { VLMSetPageOwnerObjectID(page, 5); });
  // Opening the maps succeeds, and the wrong owner on map page 0 shows only when an entry is read
  // or written.
  auto maps = t.Db.OpenMaps(t.A);
  ExpectEngineError([&] { maps->GetFirstRowBeginPageNo(kWorkSession); }, kPageMapDamagedCode,
                    "map page owner = 5");
  EXPECT_EQ(CodeOf([&] { maps->SetPageRecordCount(kWorkSession, t.RowsA[0], 1, tptRowStart); }),
            kPageMapDamagedCode);
  // After both failures, the page cache's own invariant check still passes.
  EXPECT_TRUE(t.Db.Manager->CheckInvariants());
}

}  // namespace
