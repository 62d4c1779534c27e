// Record numbers and counts through the local cursor on a MEMORY table, in natural order, in
// index order and in a filtered view; record numbers below 1 are refused without a move.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/engine/core/LocalCursorTableTestSupport.h"
#include "tests/engine/core/LocalCursorTestSupport.h"

namespace {

using namespace localcursor_test;

class LocalCursorRecNo : public ::testing::Test {
 protected:
  LocalCursorRecNo() {
    Session.DatabaseName = "MEMORY";
    Session.SetConnected(true);
    OpenIdQtyTable(Cursor, Session, "numbers", {"QTY"}, Buffer);
    // ID 1..6 with QTY 60, 10, 50, 20, 40, 30.
    const int32_t qty[] = {60, 10, 50, 20, 40, 30};
    for (int32_t id = 1; id <= 6; ++id) {
      Cursor.InternalInitRecord(Buffer.data(), true);
      Set(0, id);
      Set(1, qty[id - 1]);
      Cursor.InternalPost(true);
      EXPECT_EQ(Cursor.FStatusCode, 0) << Cursor.FStatusMessage;
    }
  }
  ~LocalCursorRecNo() override { Cursor.CloseTable(); }

  void Set(int32_t field, int32_t value) {
    TVLMVariant v;
    v.SetDataAsSignedInt32(value);
    Cursor.SetFieldValue(v, field, true, nullptr);
  }
  // The ID of the record at RecNo (read through grmCurrent).
  int32_t At(int64_t recNo) {
    Cursor.SetRecNo(recNo);
    EXPECT_EQ(Cursor.GetRecordBuffer(grmCurrent), grrOK);
    TVLMVariant v;
    Cursor.GetFieldValue(v, 0, true, true);
    return v.GetDataAsSignedInt32();
  }

  TVLMEngineScope Engine;
  ExpressionScope Expressions;
  TVLMLocalSession Session;
  TVLMLocalCursor Cursor;
  std::vector<uint8_t> Buffer;
};

TEST_F(LocalCursorRecNo, NumbersFollowTheOrderAndViewInForce) {
  struct Case {
    const char* Index;
    const char* Filter;
    std::vector<int32_t> IDs;  // in the view's order
  };
  const std::vector<Case> cases = {
      {"", "", {1, 2, 3, 4, 5, 6}},
      {"BYQTY", "", {2, 4, 6, 5, 3, 1}},
      {"", "QTY >= 30", {1, 3, 5, 6}},
      {"BYQTY", "QTY >= 30", {6, 5, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Index) + " / " + c.Filter);
    Cursor.SetIndexName(c.Index);
    if (*c.Filter != 0)
      Cursor.ActivateFilters(c.Filter, false, false);
    else
      Cursor.DeactivateFilters();
    EXPECT_EQ(Cursor.GetRecordCount(), static_cast<int64_t>(c.IDs.size()));
    for (size_t i = 0; i < c.IDs.size(); ++i) {
      EXPECT_EQ(At(static_cast<int64_t>(i) + 1), c.IDs[i]);
      EXPECT_EQ(Cursor.GetRecNo(), static_cast<int64_t>(i) + 1);
    }
    // Beyond the last record: the last one.
    EXPECT_EQ(At(100), c.IDs.back());
    EXPECT_EQ(Cursor.GetRecNo(), static_cast<int64_t>(c.IDs.size()));
    // Below 1: refused, the cursor stays.
    At(2);
    for (int64_t bad : {int64_t{0}, int64_t{-5}}) {
      EXPECT_EQ(CodeOf([&] { Cursor.SetRecNo(bad); }), 10580);
    }
    EXPECT_EQ(Cursor.GetRecNo(), 2);
    Cursor.InternalFirst();
    EXPECT_EQ(Cursor.GetRecNo(), -1);
  }
}

}  // namespace
