// A comparison of a column with a constant reads the column where it lies in the record buffer;
// it must answer exactly as the comparison of the values the cursor reads. Each case compares
// the node over the bare column reference with the same node over the same reference behind a
// pass-through node (which the comparison cannot look into, so it compares the values), for
// every row, on MEMORY, TEMP and disk tables: integer columns of every width against integer
// constants of other widths and at the edges of their ranges, 8-bit text columns against texts
// with case, prefix and NULL-ordering flags, NULL columns, and pairs that take no shortcut.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ExprTestSupport.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMTableData.h"
#include "engine/sql/VLMExprNodeComparison.h"
#include "engine/sql/VLMExprNodeField.h"
#include "engine/sql/VLMSQLExpression.h"
#include "tests/support/EngineUnderTest.h"

using namespace expr_test;

namespace {

// On the real expression engine: installed for the test, taken away afterwards.
class InPlaceComparisons : public test_support::EngineSuite {
 protected:
  void SetUp() override { VLMRegisterSQLExpressions(); }
  void TearDown() override {
    VLMSetExpressionFactory(nullptr);
    EngineSuite::TearDown();
  }
};

// Writes an integer into column `col` of the cursor's record buffer in the column's own type.
void SetInteger(TVLMLocalCursor& c, int32_t col, int64_t value) {
  const TVLMBaseFieldType type = c.FFieldDefs->GetDef(col)->BaseFieldType;
  TVLMVariant v(type);
  switch (type) {
    case bftSignedInt8: {
      const auto x = static_cast<int8_t>(value);
      v.SetData(&x, sizeof x, type, true);
      break;
    }
    case bftSignedInt16: {
      const auto x = static_cast<int16_t>(value);
      v.SetData(&x, sizeof x, type, true);
      break;
    }
    case bftSignedInt32: {
      const auto x = static_cast<int32_t>(value);
      v.SetData(&x, sizeof x, type, true);
      break;
    }
    case bftUnsignedInt8: {
      const auto x = static_cast<uint8_t>(value);
      v.SetData(&x, sizeof x, type, true);
      break;
    }
    case bftUnsignedInt16: {
      const auto x = static_cast<uint16_t>(value);
      v.SetData(&x, sizeof x, type, true);
      break;
    }
    case bftUnsignedInt32: {
      const auto x = static_cast<uint32_t>(value);
      v.SetData(&x, sizeof x, type, true);
      break;
    }
    default:
      v.SetData(&value, sizeof value, type, true);
  }
  c.SetFieldValue(v, col, true, nullptr);
}

// The first column (a 32-bit id) of every record the cursor's walk gives, each followed by a space.
std::string WalkedIds(TVLMLocalCursor& c) {
  std::string shown;
  c.InternalFirst();
  while (c.GetRecordBuffer(grmNext) == grrOK) {
    TVLMVariant id;
    c.GetFieldValue(id, 0, true, true);
    shown += std::to_string(id.GetDataAsSignedInt32()) + " ";
  }
  return shown;
}

// The same column reference, hidden from the comparison.
TNode Hidden(TNode inner) {
  static int evaluations = 0;
  return std::make_unique<TCountingNode>(std::move(inner), &evaluations);
}

TEST_P(InPlaceComparisons, AnswerAsTheValuesTheCursorReads) {
  // Columns 0..6 integers of every width, 7 and 8 texts of 4 characters, 9 a double (no
  // shortcut: the values are compared).
  auto t = Builder()
               .Table("T")
               .Field("I8", aftShortint)
               .Field("I16", aftSmallint)
               .Field("I32", aftInteger)
               .Field("I64", aftLargeint)
               .Field("U8", aftByte)
               .Field("U16", aftWord)
               .Field("U32", aftCardinal)
               .Field("S", aftString, 4)
               .Field("C", aftChar, 4)
               .Field("D", aftDouble)
               .Create();
  TVLMLocalCursor& c = **t;
  constexpr int32_t kIntegers = 7;
  const int64_t kMin[kIntegers] = {INT8_MIN, INT16_MIN, INT32_MIN, INT64_MIN, 0, 0, 0};
  const int64_t kMax[kIntegers] = {INT8_MAX,  INT16_MAX,  INT32_MAX, INT64_MAX,
                                   UINT8_MAX, UINT16_MAX, UINT32_MAX};
  // Row r puts the r-th of these into every integer column that can hold it; the texts come
  // from their own list; a NULL where neither fits.
  const std::vector<int64_t> numbers = {0,
                                        -1,
                                        1,
                                        127,
                                        -128,
                                        255,
                                        40000,
                                        -40000,
                                        3000000000LL,
                                        std::numeric_limits<int64_t>::min(),
                                        INT64_MAX,
                                        INT32_MIN,
                                        INT32_MAX,
                                        -2};
  const std::vector<std::string> texts = {"",    "a",      "A", "abcd", "ABCD", "ab", "m",
                                          "Ann", "zz\xE4", "b", "\xC4", "abc",  "Z",  "a"};
  for (size_t r = 0; r < numbers.size(); ++r) {
    c.InternalInitRecord(c.FCurrentRecordBuffer, false);
    for (int32_t col = 0; col < kIntegers; ++col) {
      const int64_t n = numbers[r] >= kMin[col] && numbers[r] <= kMax[col] ? numbers[r] : 7;
      if (r != 3 || col != 2) SetInteger(c, col, n);  // one integer NULL in the middle
    }
    for (int32_t col : {7, 8}) {
      TVLMVariant s(c.FFieldDefs->GetDef(col)->BaseFieldType);
      s.SetDataAsString(texts[r]);  // "" stays NULL
      c.SetFieldValue(s, col, true, nullptr);
    }
    TVLMVariant d(bftDouble);
    d.SetDataAsDouble(static_cast<double>(r) - 0.5);
    c.SetFieldValue(d, 9, true, nullptr);
    ASSERT_TRUE(c.TableData()->InsertRecord(&c));
  }

  const std::vector<TMake> integerConstants = {
      [] { return Int(0); },         [] { return Int(-1); },
      [] { return Int(127); },       [] { return Int(128); },
      [] { return Int(-129); },      [] { return Int(3000000000LL); },
      [] { return Int(INT64_MAX); }, [] { return Int(std::numeric_limits<int64_t>::min()); },
      [] { return I32(-40000); },    [] { return I16(255); },
      [] { return I32(0); },         [] { return I32(-1); },
      [] { return I32(-2); },        [] { return I32(INT32_MIN); },
      [] { return I32(INT32_MAX); }, [] { return I32(INT32_MIN + 1); },
      [] { return U8(200); },        [] { return Dbl(0.5); },
      [] { return Null(); },         [] { return Str("1"); },
  };
  const std::vector<TMake> textConstants = {
      [] { return Str("a"); },         [] { return Str("A"); },           [] { return Str("abc"); },
      [] { return Str("abcde"); },     [] { return Str("m"); },           [] { return Str("AN"); },
      [] { return Str("\xE4"); },      [] { return Str("ab", bftChar); }, [] { return EmptyStr(); },
      [] { return Null(bftVarchar); }, [] { return WStr(u"ab"); },        [] { return Int(1); },
  };
  struct TFlags {
    bool KeepNull, CaseInsensitive, Partial;
  };
  const std::vector<TFlags> textFlags = {{true, false, false},
                                         {true, true, false},
                                         {true, false, true},
                                         {false, true, true},
                                         {false, false, false}};
  const std::vector<TFlags> numberFlags = {{true, false, false}, {false, false, false}};

  // Every pair of nodes is built first; then one walk over the rows evaluates them all.
  struct TPair {
    std::string Trace;
    std::unique_ptr<TVLMExprNodeComparison> InPlace, Values;
  };
  std::vector<TPair> pairs;
  for (int32_t col = 0; col < 10; ++col) {
    const bool text = col == 7 || col == 8;
    const std::string name = c.FFieldDefs->GetDef(col)->Name;
    for (const TMake& constant : text ? textConstants : integerConstants) {
      for (const TFlags& f : text ? textFlags : numberFlags) {
        for (bool columnLeft : {true, false}) {
          for (TVLMDataOperator op : {doEQ, doNE, doGT, doLT, doGE, doLE}) {
            auto build = [&](bool hidden) {
              TNode column = std::make_unique<TVLMExprNodeField>(&c, "", name);
              if (hidden) column = Hidden(std::move(column));
              TNode k = constant();
              TNode left = columnLeft ? std::move(column) : std::move(k);
              TNode right = columnLeft ? std::move(k) : std::move(column);
              return std::make_unique<TVLMExprNodeComparison>(
                  op, std::move(left), std::move(right), f.KeepNull, f.CaseInsensitive, f.Partial);
            };
            pairs.push_back({name + " op " + std::to_string(op) +
                                 (columnLeft ? " column left" : " column right") + " flags " +
                                 std::to_string(f.KeepNull) + std::to_string(f.CaseInsensitive) +
                                 std::to_string(f.Partial) + " constant " +
                                 Show(constant()->GetDataValue()),
                             build(false), build(true)});
          }
        }
      }
    }
  }
  c.InternalFirst();
  int32_t row = 0;
  while (c.GetRecordBuffer(grmNext) == grrOK) {
    for (const TPair& pair : pairs) {
      SCOPED_TRACE(pair.Trace + " row " + std::to_string(row));
      const std::string expected = EvalOrError(*pair.Values);
      ASSERT_EQ(EvalOrError(*pair.InPlace), expected);
      // GetTruth, which filters use, gives the same answer without the result value.
      std::string truth;
      const std::string outcome =
          Outcome([&] { truth = pair.InPlace->GetTruth() == TVLMTruth::True ? "TRUE" : "FALSE"; });
      ASSERT_EQ(outcome == "ok" ? truth : outcome, expected);
    }
    ++row;
  }
  EXPECT_EQ(row, static_cast<int32_t>(numbers.size()));
  EXPECT_GT(pairs.size(), 1000u);
}

// An equality with a text longer than the column is known to find nothing only where no shorter
// text can be equal: the collation ignores control characters, and with case ignored it equals
// "\x85" (an ellipsis) with three full stops and "\x99" (a trade mark sign) with "tm". The
// filter through the cursor (where the table search asks IsIncompatible and may use the index on
// S) must show the rows the comparison holds for, record by record.
TEST_P(InPlaceComparisons, AnEqualityWithALongerTextFindsWhatTheComparisonHoldsFor) {
  auto t = Builder()
               .Table("T")
               .Field("ID", aftInteger)
               .Field("S", aftString, 4)
               .Index("BYS", {"S"})
               .Create();
  TVLMLocalCursor& c = **t;
  const std::vector<std::string> texts = {"abcd",
                                          "\x85\x85"
                                          "a",
                                          "A\x99\x99", "ab", "ABCD"};
  for (size_t i = 0; i < texts.size(); ++i) {
    c.InternalInitRecord(c.FCurrentRecordBuffer, false);
    TVLMVariant id;
    id.SetDataAsSignedInt32(static_cast<int32_t>(i));
    c.SetFieldValue(id, 0, true, nullptr);
    TVLMVariant s(bftVarchar);
    s.SetDataAsString(texts[i]);
    c.SetFieldValue(s, 1, true, nullptr);
    ASSERT_TRUE(c.TableData()->InsertRecord(&c));
  }
  struct TCase {
    std::string Filter;
    bool CaseInsensitive;
    std::string Rows;
  };
  const std::vector<TCase> cases = {
      {"S = 'abcd\x12'", false, "0 "},  // a control character is ignored
      {"S = '\x01"
       "abcd'",
       true, "0 4 "},                 // also at the start, case ignored
      {"S = '......a'", true, "1 "},  // two ellipses and an a, case ignored
      {"S = '......a'", false, ""},   // the ellipsis differs from full stops in form
      {"S = 'atmx'", true, ""},       // four characters: an ordinary comparison
      {"S = 'ATMTM'", true, "2 "},    // an A and two trade mark signs, case ignored
      {"S = 'ATMTM'", false, ""},
      {"S = 'abcde'", false, ""},  // printable and case respected: incompatible
      {"S = 'abcde'", true, ""},
      {"'abcd\x12' = S", false, "0 "},  // either side
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Filter + (k.CaseInsensitive ? " (case ignored)" : ""));
    // Record by record, with no index in play.
    std::string expected;
    {
      TVLMSQLExpression direct;
      direct.ParseForFilter(&c, k.Filter, k.CaseInsensitive, false);
      c.InternalFirst();
      while (c.GetRecordBuffer(grmNext) == grrOK) {
        direct.AssignCursorBuffer(c.FCurrentRecordBuffer);
        TVLMVariant id;
        c.GetFieldValue(id, 0, true, true);
        if (direct.GetResult()) expected += std::to_string(id.GetDataAsSignedInt32()) + " ";
      }
    }
    EXPECT_EQ(expected, k.Rows);
    c.ActivateFilters(k.Filter, k.CaseInsensitive, false);
    EXPECT_EQ(WalkedIds(c), expected);
    c.DeactivateFilters();
  }
}

// A filter of 32-bit comparisons under AND, OR and NOT, as the filtered walk evaluates it, keeps
// exactly the rows for which the same logic over the values (worked out here) gives TRUE.
TEST_P(InPlaceComparisons, AFilterOfIntegerComparisonsKeepsTheRowsItHoldsFor) {
  auto t = Builder().Table("T").Field("ID", aftInteger).Field("N", aftInteger).Create();
  TVLMLocalCursor& c = **t;
  const std::vector<std::optional<int32_t>> values = {
      0, 1, -1, 2, 3, 5, 9, 11, 12, std::nullopt, INT32_MIN, INT32_MAX, INT32_MIN + 1, 13};
  for (size_t i = 0; i < values.size(); ++i) {
    c.InternalInitRecord(c.FCurrentRecordBuffer, false);
    TVLMVariant id;
    id.SetDataAsSignedInt32(static_cast<int32_t>(i));
    c.SetFieldValue(id, 0, true, nullptr);
    if (values[i]) {
      TVLMVariant n;
      n.SetDataAsSignedInt32(*values[i]);
      c.SetFieldValue(n, 1, true, nullptr);
    }
    ASSERT_TRUE(c.TableData()->InsertRecord(&c));
  }
  // 0 FALSE, 1 TRUE. A comparison never gives NULL: with a NULL column it is FALSE, and <> TRUE.
  using TValue = std::optional<int32_t>;
  auto cmp = [](TValue v, bool (*holds)(int32_t), int null = 0) {
    return !v ? null : holds(*v) ? 1 : 0;
  };
  auto both = [](int x, int y) { return x & y; };
  auto either = [](int x, int y) { return x | y; };
  auto negate = [](int x) { return 1 - x; };
  struct TCase {
    std::string Filter;
    std::function<int(TValue)> Truth;
  };
  const std::vector<TCase> cases = {
      {"N >= 3 and N <= 11",
       [&](TValue v) {
         return both(cmp(v, [](int32_t n) { return n >= 3; }),
                     cmp(v, [](int32_t n) { return n <= 11; }));
       }},
      {"N >= 11 or N <= 2",
       [&](TValue v) {
         return either(cmp(v, [](int32_t n) { return n >= 11; }),
                       cmp(v, [](int32_t n) { return n <= 2; }));
       }},
      {"not (N >= 3 and N <= 11)",
       [&](TValue v) {
         return negate(both(cmp(v, [](int32_t n) { return n >= 3; }),
                            cmp(v, [](int32_t n) { return n <= 11; })));
       }},
      {"not N = 5", [&](TValue v) { return negate(cmp(v, [](int32_t n) { return n == 5; })); }},
      {"5 <> N",
       [&](TValue v) {
         return cmp(
             v, [](int32_t n) { return n != 5; }, 1);
       }},
      {"N <> 5 and N < 12",
       [&](TValue v) {
         return both(cmp(
                         v, [](int32_t n) { return n != 5; }, 1),
                     cmp(v, [](int32_t n) { return n < 12; }));
       }},
      {"-2147483648 < N and 2147483647 > N",
       [&](TValue v) {
         return both(cmp(v, [](int32_t n) { return n > INT32_MIN; }),
                     cmp(v, [](int32_t n) { return n < INT32_MAX; }));
       }},
      {"N = 2147483647 or N = -2147483648 or N is null",
       [&](TValue v) {
         return either(either(cmp(v, [](int32_t n) { return n == INT32_MAX; }),
                              cmp(v, [](int32_t n) { return n == INT32_MIN; })),
                       v ? 0 : 1);
       }},
      {"(N > 0 or N < 0) and not (N > 12)",
       [&](TValue v) {
         return both(either(cmp(v, [](int32_t n) { return n > 0; }),
                            cmp(v, [](int32_t n) { return n < 0; })),
                     negate(cmp(v, [](int32_t n) { return n > 12; })));
       }},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Filter);
    std::string expected;
    for (size_t i = 0; i < values.size(); ++i)
      if (k.Truth(values[i]) == 1) expected += std::to_string(i) + " ";
    // Twice over the same filter: the second walk runs on what the first one planned.
    c.ActivateFilters(k.Filter, false, false);
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(WalkedIds(c), expected) << "pass " << pass;
    }
    c.DeactivateFilters();
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, InPlaceComparisons, test_support::EnginesWith(),
                         test_support::EngineName);

}  // namespace
