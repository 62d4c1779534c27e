// Sequences: per-session last values, unknown sequences, generated names from an injected
// random generator.
#include <gtest/gtest.h>

#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMSequences.h"
#include "tests/engine/core/TableDataTestSupport.h"

namespace {

using namespace tabledata_test;

// Brings in the base constructors, so a database can be built with or without a random generator.
class TestDatabase : public TVLMDatabaseData {
 public:
  using TVLMDatabaseData::TVLMDatabaseData;
};

TEST(Sequences, LastValuesArePerSession) {
  TestDatabase db;
  TVLMBaseSequenceManager m(&db);
  TVLMSequenceDef* def = m.GetOrCreateSequenceDefByName("$S_Autoinc$T$Id");
  def->Value = 10;
  def->Increment = 5;
  def->MaxValue = 1000;
  FakeSession a, b;
  // Before a session has drawn, its last value raises 30012, and so does a null session. With
  // Value 10 and Increment 5, a's draw gives 15 and b's gives 20: the counter is shared, but last
  // values are kept per session.
  EXPECT_EQ(CodeOf([&] { m.GetLastVal(&a, def->ObjectId); }), 30012);
  EXPECT_EQ(m.GetNextVal(&a, def->ObjectId), 15);
  EXPECT_EQ(m.GetLastVal(&a, def->ObjectId), 15);
  // Another session's draws never show as this one's last value.
  EXPECT_EQ(CodeOf([&] { m.GetLastVal(&b, def->ObjectId); }), 30012);
  EXPECT_EQ(m.GetNextVal(&b, def->ObjectId), 20);
  EXPECT_EQ(m.GetLastVal(&a, def->ObjectId), 15);
  EXPECT_EQ(m.GetLastVal(&b, def->ObjectId), 20);
  EXPECT_EQ(CodeOf([&] { m.GetLastVal(nullptr, def->ObjectId); }), 30012);
}

TEST(Sequences, UnknownSequencesAndExhaustionRaiseTheirCodes) {
  TestDatabase db;
  TVLMBaseSequenceManager m(&db);
  FakeSession s;
  // Unknown object id 77 raises a different code for each call: 30013, 30010 and 30011.
  EXPECT_EQ(CodeOf([&] { m.GetSequenceDef(77); }), 30013);
  EXPECT_EQ(CodeOf([&] { m.GetNextVal(&s, 77); }), 30010);
  EXPECT_EQ(CodeOf([&] { m.GetLastVal(&s, 77); }), 30011);
  TVLMSequenceDef* def = m.GetOrCreateSequenceDefByName("short");
  def->Cycled = false;
  def->MaxValue = 1;
  // With MaxValue 1 and no cycling, the first draw gives 1. The next draw raises 30009 and leaves
  // both Value and the last value at 1.
  EXPECT_EQ(m.GetNextVal(&s, def->ObjectId), 1);
  EXPECT_EQ(CodeOf([&] { m.GetNextVal(&s, def->ObjectId); }), 30009);
  EXPECT_EQ(def->Value, 1);
  EXPECT_EQ(m.GetLastVal(&s, def->ObjectId), 1);
}

TEST(Sequences, GetOrCreateFindsByNameIgnoringCaseAndGivesNewObjectIds) {
  TestDatabase db;
  TVLMBaseSequenceManager m(&db);
  TVLMSequenceDef* first = m.GetOrCreateSequenceDefByName("Seq");
  TVLMSequenceDef* second = m.GetOrCreateSequenceDefByName("Other");
  // Object ids start at 1 in creation order. Lookup ignores case, and names are cut to 255
  // characters.
  EXPECT_EQ(first->ObjectId, 1);
  EXPECT_EQ(second->ObjectId, 2);
  EXPECT_EQ(m.GetOrCreateSequenceDefByName("SEQ"), first);
  EXPECT_EQ(m.SequenceDefs.GetCount(), 2);
  EXPECT_EQ(m.GetOrCreateSequenceDefByName(std::string(300, 'x'))->Name.size(), 255u);
}

TEST(Sequences, GeneratedNamesDrawRandomSuffixesFromTheFirstName) {
  ScriptedRandom random;
  // A free name needs no draw, so Ranges stays empty. Once "$S_Autoinc$T$Id" and its suffix 7 are
  // taken, the draws 7, 7 and 123 give suffix 123, each drawn with range 65535.
  random.Answers = {7, 7, 123};
  TestDatabase db(random.Generator());
  TVLMBaseSequenceManager m(&db);
  EXPECT_EQ(m.GenerateSequenceName(true, "T", "Id"), "$S_Autoinc$T$Id");
  EXPECT_EQ(m.GenerateSequenceName(false, "T", "Id"), "$S_Linked$T$Id");
  EXPECT_TRUE(random.Ranges->empty());
  m.GetOrCreateSequenceDefByName("$S_Autoinc$T$Id");
  m.GetOrCreateSequenceDefByName("$S_Autoinc$T$Id7");
  // 7 is taken, the next draw (7 again) too; then 123, appended to the first name.
  EXPECT_EQ(m.GenerateSequenceName(true, "T", "Id"), "$S_Autoinc$T$Id123");
  ASSERT_EQ(random.Ranges->size(), 3u);
  for (int32_t range : *random.Ranges) EXPECT_EQ(range, 65535);
}

}  // namespace
