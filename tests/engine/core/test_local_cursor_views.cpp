// The local cursor's view settings over a scripted disk engine: projection with aliases, text and
// SQL filters, ranges, and the field checks of its BLOB stream operations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/engine/core/LocalCursorTestSupport.h"

namespace {

using namespace localcursor_test;

class LocalCursorViews : public ScriptedFixture {
 protected:
  // The fields the cursor shows: a projection's list, else (no list) the table's fields.
  std::vector<std::string> VisibleNames(const TVLMLocalCursor& cursor) {
    const TVLMFieldDefs& shown =
        cursor.FVisibleFieldDefs != nullptr ? *cursor.FVisibleFieldDefs : *cursor.FFieldDefs;
    std::vector<std::string> names;
    for (int32_t i = 0; i < shown.GetCount(); ++i)
      names.push_back(shown.GetDef(i)->Name.str() + "@" +
                      std::to_string(shown.GetDef(i)->TableFieldNo));
    return names;
  }
  // Activates the cursor's bitmap (as a fetch would), so that a change can be seen to drop it.
  static void ActivateBitmap(TVLMLocalCursor& cursor) { cursor.RecordBitmap()->SetActive(true); }

  ExpressionScope Expressions;
};

TEST_F(LocalCursorViews, ProjectionRefusalsLeaveTheVisibleFieldsAlone) {
  auto cursor = OpenDiskCursor("T");
  const std::vector<std::string> before = VisibleNames(*cursor);
  try {
    cursor->ApplyProjection({"ID", "NAME"}, {"", "", ""});
    ADD_FAILURE() << "no error";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 10321);
    EXPECT_NE(e.Message().find("L1 = 2, L2 = 3"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(CodeOf([&] { cursor->ApplyProjection({}, {}); }), 10322);
  try {
    cursor->ApplyProjection({"ID", "PRICE"}, {"", ""});
    ADD_FAILURE() << "no error";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 10323);
    EXPECT_NE(e.Message().find("Cannot find field PRICE"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(VisibleNames(*cursor), before);
  EXPECT_FALSE(cursor->IsProjectionApplied());
}

TEST_F(LocalCursorViews, ProjectionWithAliasesMapsCursorFieldsToTableFields) {
  auto cursor = OpenDiskCursor("T");
  cursor->ApplyProjection({"name", "ID"}, {"TITLE", ""});
  EXPECT_EQ(VisibleNames(*cursor), (std::vector<std::string>{"TITLE@1", "ID@0"}));
  EXPECT_TRUE(cursor->IsProjectionApplied());
  // An alias longer than a name may be is cut to 255 characters.
  cursor->ApplyProjection({"ID"}, {std::string(300, 'a')});
  EXPECT_EQ(cursor->FVisibleFieldDefs->GetDef(0)->Name.str(), std::string(255, 'a'));
  cursor->ApplyProjection({"name", "ID"}, {"TITLE", ""});

  // Cursor field 1 is table field 0.
  cursor->InternalInitRecord(cursor->FCurrentRecordBuffer, false);
  TVLMVariant value;
  value.SetDataAsSignedInt32(42);
  cursor->SetFieldValue(value, 1, false, nullptr);
  TVLMVariant read;
  cursor->GetFieldValue(read, 0, true, true);
  EXPECT_EQ(read.GetDataAsSignedInt32(), 42);

  // Refreshing the definitions keeps the projection; reopening drops it.
  cursor->UpdateTableDefinitions();
  EXPECT_EQ(VisibleNames(*cursor), (std::vector<std::string>{"TITLE@1", "ID@0"}));
  cursor->CloseTable();
  cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  EXPECT_EQ(VisibleNames(*cursor), (std::vector<std::string>{"ID@0", "NAME@1"}));
}

TEST_F(LocalCursorViews, TextAndSQLFilters) {
  auto cursor = OpenDiskCursor("T");
  ActivateBitmap(*cursor);
  cursor->ActivateFilters("ID > 3", true, false);
  EXPECT_EQ(CursorExpression::LastParse.Kind, "filter");
  EXPECT_EQ(CursorExpression::LastParse.Text, "ID > 3");
  EXPECT_TRUE(CursorExpression::LastParse.CaseInsensitive);
  EXPECT_FALSE(CursorExpression::LastParse.PartialCompare);
  ASSERT_NE(cursor->FFirstFilter, nullptr);
  EXPECT_TRUE(cursor->IsFilterApplied());
  EXPECT_FALSE(cursor->RecordBitmap()->Active());

  // A filter that does not parse leaves the one in force.
  TVLMExpression* first = cursor->FFirstFilter.get();
  EXPECT_EQ(CodeOf([&] { cursor->ActivateFilters("PRICE > 3", false, false); }), 30050);
  EXPECT_EQ(cursor->FFirstFilter.get(), first);
  EXPECT_EQ(CursorExpression::Alive, 1);

  // While an SQL filter is set, deactivating keeps the text filter.
  cursor->SetSQLFilter(std::make_unique<CursorExpression>());
  EXPECT_EQ(CursorExpression::LastAssigned, cursor.get());
  ActivateBitmap(*cursor);
  cursor->DeactivateFilters();
  EXPECT_EQ(cursor->FFirstFilter.get(), first);
  EXPECT_TRUE(cursor->RecordBitmap()->Active());
  cursor->SetSQLFilter(nullptr);
  EXPECT_FALSE(cursor->RecordBitmap()->Active());
  ActivateBitmap(*cursor);
  cursor->DeactivateFilters();
  EXPECT_EQ(cursor->FFirstFilter, nullptr);
  EXPECT_FALSE(cursor->RecordBitmap()->Active());
  EXPECT_FALSE(cursor->IsFilterApplied());

  // Closing frees what the cursor holds.
  cursor->ActivateFilters("ID = 1", false, true);
  cursor->SetSQLFilter(std::make_unique<CursorExpression>());
  EXPECT_EQ(CursorExpression::Alive, 2);
  cursor->CloseTable();
  EXPECT_EQ(CursorExpression::Alive, 0);
}

TEST_F(LocalCursorViews, RangesAreStoredAndDropTheBitmap) {
  auto cursor = OpenDiskCursor("T");
  std::vector<uint8_t> low(static_cast<size_t>(cursor->FKeyBufferSize));
  std::vector<uint8_t> high(low.size());
  ActivateBitmap(*cursor);
  cursor->ApplyRange(low.data(), high.data(), 1, 2, true, false);
  EXPECT_EQ(cursor->FRangeStart, low.data());
  EXPECT_EQ(cursor->FRangeEnd, high.data());
  EXPECT_EQ(cursor->SearchState.RangeStartFieldCount, 1);
  EXPECT_EQ(cursor->SearchState.RangeEndFieldCount, 2);
  EXPECT_TRUE(cursor->SearchState.RangeStartExclusive);
  EXPECT_FALSE(cursor->SearchState.RangeEndExclusive);
  EXPECT_TRUE(cursor->IsRangeApplied());
  EXPECT_FALSE(cursor->RecordBitmap()->Active());
  ActivateBitmap(*cursor);
  cursor->ResetRange();
  EXPECT_FALSE(cursor->IsRangeApplied());
  EXPECT_EQ(cursor->SearchState.RangeStartFieldCount, 0);
  EXPECT_FALSE(cursor->SearchState.RangeStartExclusive);
  EXPECT_FALSE(cursor->RecordBitmap()->Active());
}

TEST_F(LocalCursorViews, BLOBStreamFieldChecks) {
  auto cursor = OpenDiskCursor("T");
  for (int32_t bad : {-1, 2}) {
    EXPECT_EQ(CodeOf([&] { cursor->InternalCreateBlobStream(false, bad, bomWrite); }), 10110);
    EXPECT_EQ(CodeOf([&] { cursor->InternalCloseBLOB(bad); }), 10118);
  }
  // Closing a field without streams does nothing; clearing an empty list neither.
  cursor->InternalCloseBLOB(0);
  cursor->ClearBLOBStreams(false);
  cursor->CloseTable();
  EXPECT_EQ(CodeOf([&] { cursor->InternalCreateBlobStream(false, 0, bomRead); }), 10110);
  cursor->ClearBLOBStreams(true);  // nothing without a list
}

}  // namespace
