// The name set behind the duplicate checks of the definition lists (VLMNameSet.h): it takes a
// name for another exactly when IsSameName does, past its own room of names as well, and the
// checks that use it (a collection's Assign, a new table's field and index names) still find
// a duplicate placed after that room.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TableDataTestSupport.h"
#include "engine/core/VLMMemEngine.h"
#include "engine/core/VLMNameSet.h"
#include "engine/foundation/VLMException.h"
#include "tests/support/EngineErrors.h"

namespace {

using test_support::CodeOf;

// Letters whose upper-case forms meet: ASCII, Windows-1252 accented letters whose upper case is
// another byte (e9/c9, ff/9f), and one without an upper case of its own (df).
constexpr char kLetters[] = {'a', 'A', 'b', 'B', '\xE9', '\xC9', '\xFF', '\x9F', '\xDF', '_'};

TEST(NameSet, TakesANameForAnotherExactlyWhenIsSameNameDoes) {
  for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Short names from few letters: many repeats in other cases, and more names than the
    // set's own room.
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) {
      std::string name;
      const int length = static_cast<int>(random() % 4);
      for (int k = 0; k < length; ++k) name += kLetters[random() % sizeof(kLetters)];
      texts.push_back(name);
    }
    TVLMNameSet set;
    std::vector<std::string> held;  // brute force: every name the set added
    for (const std::string& text : texts) {
      bool known = false;
      for (const std::string& h : held) known = known || IsSameName(h, text);
      ASSERT_EQ(set.Insert(text), !known) << "name \"" << text << "\" after " << held.size();
      if (!known) held.push_back(text);
    }
    EXPECT_GT(held.size(), 32u);  // the hash table past the set's own room was used
  }
}

// A list of Count fields F0, F1, ... whose last one is named Last.
std::unique_ptr<TVLMFieldDefs> FieldsEndingWith(int32_t Count, const std::string& Last) {
  auto defs = std::make_unique<TVLMFieldDefs>();
  for (int32_t i = 0; i + 1 < Count; ++i)
    tabledata_test::AddField(*defs, "F" + std::to_string(i) + "\xE9", aftInteger);
  tabledata_test::AddField(*defs, Last, aftInteger);
  return defs;
}

TEST(NameSet, DuplicateChecksFindANameRepeatedAfterManyOthers) {
  struct Case {
    const char* Label;
    int32_t Count;
    std::string Last;
    bool Duplicate;
  };
  const Case cases[] = {
      {"first name, other case, in the set's room", 10, "f0\xC9", true},
      {"first name, other case, past the set's room", 50, "f0\xC9", true},
      {"a name held past the room", 50, "F40\xC9", true},
      {"a new name past the room", 50, "F50\xE9", false},
      {"a name one accent apart from a held one", 50, "F0e", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    const auto source = FieldsEndingWith(c.Count, c.Last);
    TVLMFieldDefs copy;
    EXPECT_EQ(CodeOf([&] { copy.Assign(*source); }), c.Duplicate ? 10424 : 0);
    EXPECT_EQ(copy.GetCount(), c.Duplicate ? c.Count - 1 : c.Count);  // copied up to the fault

    TVLMMemoryDatabaseData db;
    TVLMMemoryTableData table(&db, 8);
    table.TableName = "Plants";
    EXPECT_EQ(CodeOf([&] { table.CheckFieldDefinitions(*source); }), c.Duplicate ? 11430 : 0);

    TVLMIndexDefs indexes;
    for (int32_t i = 0; i < source->GetCount(); ++i) {
      TVLMIndexDef* index = indexes.AddCreated();
      index->Name = source->GetDef(i)->Name;
      index->SetColumnCount(1);
      index->GetIndexColumn(0).FieldName = "F0";
    }
    EXPECT_EQ(CodeOf([&] { table.CheckIndexDefinitions(indexes); }), c.Duplicate ? 11428 : 0);
  }
}

}  // namespace
