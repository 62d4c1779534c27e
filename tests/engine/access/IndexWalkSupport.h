// Index walks compared in the access tests: each row as the walk reads it, (its key as the index
// orders it, its ID), and the comparison of two walks of indexes that should hold the same
// entries. Equal keys are not ordered by record (inserts leave them in an order that depends on
// the tree's history): within a run of equal keys only the set of rows is compared.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Text1252.h"
#include "platform/db/Fields.h"
#include "platform/db/IndexDefs.h"
#include "engine/access/VLMTable.h"

namespace access_test {

// An index as the tests define it through the table component.
struct IndexSpec {
  const char* Name;
  const char* Fields;
  TIndexOptions Options;
  const char* DescFields;
  const char* CaseInsFields;
};

// Defines every index of Indexes on Table, before its CreateTable.
inline void AddIndexDefs(TVLMTable& Table, const std::vector<IndexSpec>& Indexes) {
  for (const IndexSpec& index : Indexes) {
    TIndexDef* def = Table.IndexDefs().AddIndexDef();
    def->SetName(index.Name);
    def->SetFields(index.Fields);
    def->SetOptions(index.Options);
    def->SetDescFields(index.DescFields);
    def->SetCaseInsFields(index.CaseInsFields);
  }
}

// The IDs 1..Count in an order shuffled by Random.
inline std::vector<int32_t> ShuffledIds(int32_t Count, std::mt19937& Random) {
  std::vector<int32_t> ids(static_cast<size_t>(Count));
  for (int32_t i = 0; i < Count; ++i) ids[static_cast<size_t>(i)] = i + 1;
  std::shuffle(ids.begin(), ids.end(), Random);
  return ids;
}

// Deletes the open table's rows whose ID is a multiple of three.
inline void DeleteEveryThird(TVLMTable& Table) {
  Table.First();
  while (!Table.Eof()) {
    if (Table.FieldByName("ID")->AsInteger() % 3 == 0)
      Table.Delete();
    else
      Table.Next();
  }
}

using KeyedRow = std::pair<std::string, std::string>;

// The key of the current row as Index orders it: each field's text ("<null>" for null), NAME
// case folded where the index ignores its case.
inline std::string WalkKey(const std::vector<TField*>& Fields, const IndexSpec& Index) {
  std::string key;
  for (TField* field : Fields) {
    std::string value = field->IsNull() ? "<null>" : field->AsString();
    if (field->FieldName() == "NAME" &&
        (Index.Options.Contains(ixCaseInsensitive) || *Index.CaseInsFields != '\0'))
      value = AnsiUpperCase(value);
    key += value + "|";
  }
  return key;
}

// The open table's rows from its first, each with its key as Index orders it and its ID.
inline std::vector<KeyedRow> WalkRows(TVLMTable& Table, const IndexSpec& Index) {
  std::vector<TField*> fields;
  Table.GetFieldList(fields, Index.Fields);
  std::vector<KeyedRow> walk;
  for (Table.First(); !Table.Eof(); Table.Next())
    walk.emplace_back(WalkKey(fields, Index), Table.FieldByName("ID")->AsString());
  return walk;
}

// The same keys in the same order, and the same rows under each run of equal keys.
inline void ExpectSameWalk(const std::vector<KeyedRow>& Expected,
                           const std::vector<KeyedRow>& Actual) {
  ASSERT_EQ(Actual.size(), Expected.size());
  size_t run = 0;
  for (size_t i = 0; i <= Expected.size(); ++i) {
    if (i < Expected.size()) {
      ASSERT_EQ(Actual[i].first, Expected[i].first) << "row " << i;
      if (Expected[i].first == Expected[run].first) continue;
    }
    std::multiset<std::string> expected, actual;
    for (size_t j = run; j < i; ++j) {
      expected.insert(Expected[j].second);
      actual.insert(Actual[j].second);
    }
    EXPECT_EQ(actual, expected) << "the rows of key " << Expected[run].first;
    run = i;
  }
}

}  // namespace access_test
