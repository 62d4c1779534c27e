// A comparison that reads its column in place keeps the column's layout between records. What
// it keeps must never outlive what it was taken from: the node rebound to another table where
// the column lies elsewhere and has another type, and a constant written anew between records
// (as a join writes its key values into its constants), must give the answers of the same
// comparison over the values the cursor reads, on every row, asked directly and through a NOT
// above it (which takes a planned comparison's answer without its virtual call).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ExprTestSupport.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMTableData.h"
#include "engine/sql/VLMExprNodeComparison.h"
#include "engine/sql/VLMExprNodeConst.h"
#include "engine/sql/VLMExprNodeField.h"
#include "engine/sql/VLMExprNodeLogic.h"
#include "engine/sql/VLMSQLExpression.h"
#include "tests/support/EngineUnderTest.h"

using namespace expr_test;

namespace {

class InPlaceRebinding : public test_support::EngineSuite {
 protected:
  void SetUp() override { VLMRegisterSQLExpressions(); }
  void TearDown() override {
    VLMSetExpressionFactory(nullptr);
    EngineSuite::TearDown();
  }
};

// The column reference behind a pass-through node: the comparison compares the values.
TNode BehindAPassThrough(TNode inner) {
  static int evaluations = 0;
  return std::make_unique<TCountingNode>(std::move(inner), &evaluations);
}

// Inserts seven rows into a table whose fields V and S are numbers `v` and `s`; the other
// fields stay NULL, and so do V on the third row and the text "" there.
void Fill(TVLMLocalCursor& c, int32_t v, int32_t s) {
  const std::vector<int64_t> numbers = {5, -3, 0, 70, 5, 120, -128};
  const std::vector<std::string> texts = {"pear", "Apple", "", "apple", "zeta", "m", "M"};
  for (size_t r = 0; r < numbers.size(); ++r) {
    c.InternalInitRecord(c.FCurrentRecordBuffer, false);
    if (r != 2) {
      TVLMVariant n;
      n.SetDataAsSignedInt64(numbers[r]);
      n.Cast(c.FFieldDefs->GetDef(v)->BaseFieldType);
      c.SetFieldValue(n, v, true, nullptr);
    }
    TVLMVariant t(bftVarchar);
    t.SetDataAsString(texts[r]);
    c.SetFieldValue(t, s, true, nullptr);
    ASSERT_TRUE(c.TableData()->InsertRecord(&c));
  }
}

// The answers of both nodes on every row of the cursor (bound to it, the nodes read its current
// record buffer, which each move fills); `negation`, a NOT over inPlace, asked first on each row.
void ExpectSameOnEveryRow(TVLMLocalCursor& c, TVLMExprNode& inPlace, TVLMExprNode& negation,
                          TVLMExprNode& values, const std::string& what) {
  int32_t row = 0;
  c.InternalFirst();
  while (c.GetRecordBuffer(grmNext) == grrOK) {
    SCOPED_TRACE(what + " row " + std::to_string(row));
    const std::string expected = EvalOrError(values);
    if (expected == "TRUE" || expected == "FALSE") {
      EXPECT_EQ(negation.GetTruth() == TVLMTruth::True, expected == "FALSE");
    }
    EXPECT_EQ(EvalOrError(inPlace), expected);
    if (expected == "TRUE" || expected == "FALSE") {  // as filters ask it
      EXPECT_EQ(inPlace.GetTruth() == TVLMTruth::True, expected == "TRUE");
    }
    ++row;
  }
  EXPECT_EQ(row, 7);
}

TEST_P(InPlaceRebinding, ARebindOrANewConstantIsSeenOnTheNextRecord) {
  // V and S have the same field numbers in the two tables, but other offsets, sizes and types.
  auto a = Builder()
               .Table("A")
               .Field("ID", aftInteger)
               .Field("V", aftInteger)
               .Field("S", aftString, 8)
               .Create();
  auto b = Builder()
               .Table("B")
               .Field("PAD", aftLargeint)
               .Field("V", aftShortint)
               .Field("S", aftString, 12)
               .Create();
  Fill(**a, 1, 2);
  Fill(**b, 1, 2);

  // The number column against a 64-bit constant and against a 32-bit one (which, with V of
  // that type on A, the comparison plans once and must drop wherever its ground changes), the
  // text column against a text; the column on either side.
  enum TKind { Number64, Number32, Text };
  for (TKind kind : {Number64, Number32, Text}) {
    const bool text = kind == Text;
    const char* column = text ? "S" : "V";
    for (TVLMDataOperator op : {doEQ, doGT, doLE, doNE}) {
      for (bool columnLeft : {true, false}) {
        auto build = [&](bool hidden, TVLMExprNodeConst*& constant) {
          TNode field = std::make_unique<TVLMExprNodeField>(&**a, "", column);
          if (hidden) field = BehindAPassThrough(std::move(field));
          TNode k = text ? Str("apple") : kind == Number32 ? I32(5) : Int(5);
          constant = static_cast<TVLMExprNodeConst*>(k.get());
          TNode left = columnLeft ? std::move(field) : std::move(k);
          TNode right = columnLeft ? std::move(k) : std::move(field);
          return std::make_unique<TVLMExprNodeComparison>(op, std::move(left), std::move(right),
                                                          true, true, false);
        };
        TVLMExprNodeConst* inPlaceConstant = nullptr;
        TVLMExprNodeConst* valuesConstant = nullptr;
        // The NOT owns the comparison, which is rebound below without it being told.
        TVLMExprNodeBoolean negation(doNOT, build(false, inPlaceConstant), true, false);
        auto* inPlace = static_cast<TVLMExprNodeComparison*>(&negation.Child(0));
        auto values = build(true, valuesConstant);
        const std::string what = std::string(column) + " kind " + std::to_string(kind) + " op " +
                                 std::to_string(op) +
                                 (columnLeft ? " column left" : " column right");
        ExpectSameOnEveryRow(**a, *inPlace, negation, *values, what + " on A");

        // A new constant of the same type, written into the constant's value; then a NULL one,
        // then the first again.
        auto assignBoth = [&](const TVLMVariant& value) {
          inPlaceConstant->Value().Assign(value, true);
          valuesConstant->Value().Assign(value, true);
        };
        TVLMVariant next;
        if (text) {
          next.Clear(bftVarchar);
          next.SetDataAsString("m");
        } else if (kind == Number32) {
          next.SetDataAsSignedInt32(70);
        } else {
          next.SetDataAsSignedInt64(70);
        }
        assignBoth(next);
        ExpectSameOnEveryRow(**a, *inPlace, negation, *values, what + " on A, constant changed");
        TVLMVariant null(next.DataType);
        assignBoth(null);
        ExpectSameOnEveryRow(**a, *inPlace, negation, *values, what + " on A, a NULL constant");
        assignBoth(next);
        ExpectSameOnEveryRow(**a, *inPlace, negation, *values, what + " on A, the constant back");
        if (!text) {
          // A constant of another integer type of the same width: 4000000000 is not a negative
          // 32-bit number. Then the first constant once more.
          TVLMVariant wide;
          wide.SetDataAsUnsignedInt32(4000000000U);
          assignBoth(wide);
          ExpectSameOnEveryRow(**a, *inPlace, negation, *values,
                               what + " on A, an unsigned constant");
          assignBoth(next);
          ExpectSameOnEveryRow(**a, *inPlace, negation, *values,
                               what + " on A, the constant once more");
        }

        // The column reference alone bound to the other table (the comparison is not told):
        // another offset, size and type for the same field number.
        const int32_t side = columnLeft ? 0 : 1;
        inPlace->Child(side).AssignCursor(&**b);
        values->Child(side).AssignCursor(&**b);
        ExpectSameOnEveryRow(**b, *inPlace, negation, *values, what + " on B, the column rebound");
        // Back on A, then the whole comparison bound to B.
        inPlace->AssignCursor(&**a);
        values->AssignCursor(&**a);
        ExpectSameOnEveryRow(**a, *inPlace, negation, *values, what + " on A again");
        inPlace->AssignCursor(&**b);
        values->AssignCursor(&**b);
        ExpectSameOnEveryRow(**b, *inPlace, negation, *values, what + " on B");

        // A constant of another kind: no shortcut any more, the values are compared.
        TVLMVariant other;
        other.SetDataAsDouble(4.5);
        inPlaceConstant->Value().Assign(other, true);
        valuesConstant->Value().Assign(other, true);
        ExpectSameOnEveryRow(**b, *inPlace, negation, *values,
                             what + " on B, a fractional constant");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, InPlaceRebinding, test_support::EnginesWith(),
                         test_support::EngineName);

}  // namespace
