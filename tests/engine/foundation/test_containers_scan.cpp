/*
 * Tests the list of scan search conditions, which holds whole expressions and index conditions
 * side by side, and how comparisons are lent from expressions to index conditions.
 * ExtractConditionsFromExpressions moves comparisons on an index's first column out of
 * FakeExpression objects into new entries with their own key buffers. It records each one in a
 * TVLMExtractedConditions. ReturnConditionsToExpressions, or leaving that object's scope, puts the
 * nodes back and frees the buffers, which MemoryManager.CurrentSize confirms. The last test covers
 * the global expression factory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ContainersTestSupport.h"
#include "FakeExpression.h"
#include "engine/foundation/VLMContainersScan.h"
#include "engine/foundation/VLMExpression.h"
#include "engine/foundation/VLMMemory.h"

using containers_test::ExpectVLMError;
using test_support::AsExprNode;
using test_support::FakeComparison;
using test_support::FakeExpression;
using test_support::FakeIndexDefs;
using test_support::FromExprNode;

namespace {

// Builds a comparison's text from the field, the numeric operator and the constant, the form the
// tests compare with Describe().
std::string Cmp(const std::string& field, TVLMSearchCondition op, int32_t constant) {
  return field + " " + std::to_string(op) + " " + std::to_string(constant);
}

int32_t KeyOf(const TVLMScanSearchCondition& c) {
  int32_t key;
  // memcpy reads the first 4 bytes of the key buffer as an int32 without assuming the buffer is
  // aligned for int32_t.
  std::memcpy(&key, c.KeyRecordBuffer, sizeof key);
  return key;
}

}  // namespace

TEST(ScanSearchConditionArray, AddsExpressionAndIndexEntries) {
  FakeExpression expression;
  TVLMScanSearchConditionArray list;
  list.AddExpression(&expression);
  // An expression entry carries only the expression: no key, no fields and IndexID -1, so it is
  // not an index condition.
  EXPECT_EQ(list[0].SearchCondition, scNone);
  EXPECT_EQ(list[0].KeyRecordBuffer, nullptr);
  EXPECT_EQ(list[0].FieldCount, 0);
  EXPECT_EQ(list[0].IndexID, -1);
  EXPECT_EQ(list[0].Expression, &expression);
  EXPECT_FALSE(list[0].IsIndexCondition());

  uint8_t key[4] = {};
  TVLMScanSearchCondition condition;
  condition.SearchCondition = scLowerEqual;
  condition.KeyRecordBuffer = key;
  condition.FieldCount = 2;
  condition.IndexID = 17;
  list.AddCondition(condition);
  condition.IndexID = 99;  // the list holds a copy
  EXPECT_EQ(list[1].IndexID, 17);
  EXPECT_EQ(list[1].SearchCondition, scLowerEqual);
  EXPECT_EQ(list[1].KeyRecordBuffer, key);
  EXPECT_TRUE(list[1].IsIndexCondition());

  TVLMScanSearchCondition neither;
  neither.FieldCount = 3;
  // An entry with IndexID -1 and no expression is rejected with 10388, here with FieldCount 3.
  ExpectVLMError([&] { list.AddCondition(neither); }, 10388, "Invalid scan condition - indexID = -1, count = 3");
  ExpectVLMError([&] { list.Delete(2); }, 10413, "Invalid item number - ItemNo = 2, ItemCount = 2");
  // Deleting entry 0 shifts the index condition down to 0.
  list.Delete(0);
  EXPECT_EQ(list.ItemCount(), 1);
  EXPECT_EQ(list[0].IndexID, 17);
}

// Comparisons on the first column of an index are lent out as index conditions for one search
// and given back afterwards, with their key buffers freed.
TEST(ScanSearchConditionArray, ExtractsConditionsFromAndReturnsThemToTheExpression) {
  FakeExpression expression({{"a", scEqual, 5}, {"b", scLower, 3}, {"c", scGreater, 1}});
  FakeExpression other({{"b", scGreaterEqual, -2}});
  FakeIndexDefs indexDefs;
  // Index 1 starts with column a and index 2 with b. Column c leads no index and stays in its
  // expression.
  indexDefs.Entries = {{"a", 1}, {"b", 2}};
  const uint64_t heldBefore = MemoryManager.CurrentSize();

  TVLMScanSearchConditionArray list;
  list.AddExpression(&expression);
  list.AddExpression(&other);
  {
    TVLMExtractedConditions extracted;
    list.ExtractConditionsFromExpressions(indexDefs.AsIndexDefs(), extracted);

    // The two expression entries are followed by three extracted conditions: a = 5 and b < 3 from
    // the first expression, then b >= -2 from the second.
    ASSERT_EQ(list.ItemCount(), 5);
    EXPECT_EQ(list[2].IndexID, 1);
    EXPECT_EQ(list[2].SearchCondition, scEqual);
    EXPECT_EQ(KeyOf(list[2]), 5);
    EXPECT_EQ(list[2].FieldCount, 1);
    // An extracted entry points to no expression; its key is a copy of the constant in its own
    // buffer.
    EXPECT_EQ(list[2].Expression, nullptr);
    EXPECT_EQ(list[3].IndexID, 2);
    EXPECT_EQ(list[3].SearchCondition, scLower);
    EXPECT_EQ(list[4].IndexID, 2);
    EXPECT_EQ(KeyOf(list[4]), -2);
    EXPECT_EQ(expression.Describe(), (std::vector<std::string>{Cmp("c", scGreater, 1)}));
    EXPECT_TRUE(other.IsEmpty());
    ASSERT_EQ(extracted.Count(), 3);
    EXPECT_EQ(extracted[0].Expression, &expression);
    EXPECT_EQ(extracted[2].Expression, &other);
    // Three 4-byte key buffers are held while the conditions are lent out.
    EXPECT_EQ(MemoryManager.CurrentSize(), heldBefore + 3 * sizeof(int32_t));

    // Returning empties extracted. The nodes go back to the ends of their expressions, so the
    // first expression reads c, a, b again.
    list.ReturnConditionsToExpressions(extracted);
    EXPECT_EQ(extracted.Count(), 0);
  }
  EXPECT_EQ(expression.Describe(),
            (std::vector<std::string>{Cmp("c", scGreater, 1), Cmp("a", scEqual, 5), Cmp("b", scLower, 3)}));
  EXPECT_EQ(other.Describe(), (std::vector<std::string>{Cmp("b", scGreaterEqual, -2)}));
  // Every key buffer has been freed.
  EXPECT_EQ(MemoryManager.CurrentSize(), heldBefore);
}

TEST(ScanSearchConditionArray, AFailedSearchStillGivesTheNodesBack) {
  FakeExpression expression({{"a", scEqual, 5}, {"x", scEqual, 1}});
  FakeIndexDefs indexDefs;
  indexDefs.Entries = {{"a", 1}};
  const uint64_t heldBefore = MemoryManager.CurrentSize();
  TVLMScanSearchConditionArray list;
  list.AddExpression(&expression);
  try {
    TVLMExtractedConditions extracted;
    list.ExtractConditionsFromExpressions(indexDefs.AsIndexDefs(), extracted);
    EXPECT_EQ(expression.Describe().size(), 1u);
    // The throw leaves the block and destroys extracted with no call to
    // ReturnConditionsToExpressions.
    throw std::runtime_error("search failed");
  } catch (const std::runtime_error&) {
  }
  // The node is back and the key buffer freed all the same.
  EXPECT_EQ(expression.Describe().size(), 2u);
  EXPECT_EQ(MemoryManager.CurrentSize(), heldBefore);
}

TEST(ScanSearchConditionArray, ReturningAnIncompleteEntryRaises) {
  FakeExpression expression;
  uint8_t* key = nullptr;
  TVLMExprNode* node = nullptr;
  struct Row {
    bool withExpression, withNode, withKey;
    int32_t code;
  };
  // Each row leaves out one of expression, node and key, and each gap raises its own code from
  // 20060 to 20062.
  for (const Row& row : {Row{false, true, true, 20060}, Row{true, false, true, 20061}, Row{true, true, false, 20062}}) {
    TVLMExtractedConditions extracted;
    key = row.withKey ? static_cast<uint8_t*>(MemoryManager.GetMem(4)) : nullptr;
    node = row.withNode ? AsExprNode(std::make_unique<FakeComparison>("a", scEqual, 1).release()) : nullptr;
    extracted.Append(TVLMExtractedCondition{key, node, row.withExpression ? &expression : nullptr});
    TVLMScanSearchConditionArray list;
    ExpectVLMError([&] { list.ReturnConditionsToExpressions(extracted); }, row.code, "Pointer is nil");
    // The rejected entry stays in extracted.
    EXPECT_EQ(extracted.Count(), 1);
    if (!row.withExpression) std::unique_ptr<FakeComparison> cleanup(FromExprNode(node));  // no owner to take it back
  }
}

TEST(ExpressionFactory, CreatesThroughTheRegisteredEngineOnly) {
  VLMSetExpressionFactory(nullptr);
  // With no factory registered, creation raises EAbstractError.
  EXPECT_THROW(VLMCreateExpression(), EAbstractError);
  VLMSetExpressionFactory([]() -> std::unique_ptr<TVLMExpression> { return std::make_unique<FakeExpression>(); });
  std::unique_ptr<TVLMExpression> expression = VLMCreateExpression();
  ASSERT_NE(expression, nullptr);
  EXPECT_TRUE(expression->IsEmpty());
  // Clears the factory again so that later tests do not get this lambda.
  VLMSetExpressionFactory(nullptr);
}
