// Helpers shared by the table benchmarks that run one table through the local cursor beside
// SQLite holding the same rows (bench_memory_table, bench_disk_table):
//
//   ours:    Id INTEGER (unique index ById + its unique constraint UQ_Id), Name VARCHAR(40)
//            (index ByName), Val INTEGER
//   SQLite:  CREATE TABLE t(id INTEGER UNIQUE, name VARCHAR(40), val INTEGER), an index on name
//
// the rows in a fixed random order, the record work of the cursor as the components do it, the
// reads of SQLite's result rows, and the digest by which the summaries check that both sides
// hold the same rows.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMTableDefs.h"
#include "platform/ByteOrder.h"

namespace bench_table {

// The rows of a run: Ids 0..total-1 in random order (the insert order), names of 8 to 40
// letters, random values; `probes` Ids in another random order for the lookups; the even Ids in
// that order (taken from all Ids) for the deletes.
struct TRows {
  std::vector<int32_t> Ids;
  std::vector<std::string> Names;
  std::vector<int32_t> Values;
  std::vector<int32_t> Probes;
  std::vector<int32_t> Deletes;
};

inline TRows MakeRows(int64_t total, int64_t probes) {
  TRows r;
  std::mt19937 rng(20261210);
  for (int64_t i = 0; i < total; ++i) r.Ids.push_back(static_cast<int32_t>(i));
  std::shuffle(r.Ids.begin(), r.Ids.end(), rng);
  for (int64_t i = 0; i < total; ++i) {
    std::string name(8 + rng() % 33, ' ');
    for (char& c : name) c = static_cast<char>('a' + rng() % 26);
    r.Names.push_back(std::move(name));
    r.Values.push_back(static_cast<int32_t>(rng()));
  }
  std::vector<int32_t> order = r.Ids;
  std::shuffle(order.begin(), order.end(), rng);
  r.Probes.assign(order.begin(), order.begin() + std::min(probes, total));
  for (int32_t id : order)
    if (id % 2 == 0) r.Deletes.push_back(id);
  return r;
}

// ---- The check that both sides hold the same rows -----------------------------------------

struct TRow {
  int32_t Id;
  int32_t Val;
  std::string Name;
};

// FNV-1a over the rows, in the order given; runs of equal names are taken by Id, so that the
// digest does not depend on how either side orders ties.
inline uint64_t Digest(std::vector<TRow> rows, bool byName) {
  if (byName) {
    for (size_t i = 0; i < rows.size();) {
      size_t j = i + 1;
      while (j < rows.size() && rows[j].Name == rows[i].Name) ++j;
      std::sort(rows.begin() + static_cast<ptrdiff_t>(i), rows.begin() + static_cast<ptrdiff_t>(j),
                [](const TRow& a, const TRow& b) { return a.Id < b.Id; });
      i = j;
    }
  }
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  for (const TRow& row : rows) {
    mix(&row.Id, sizeof row.Id);
    mix(&row.Val, sizeof row.Val);
    mix(row.Name.data(), row.Name.size() + 1);
  }
  return h ^ rows.size();
}

// ---- Ours: the table's definitions and the record work of the cursor -----------------------

inline void AddField(TVLMFieldDefs& defs, const char* name, TVLMAdvancedFieldType type,
                     int32_t size) {
  TVLMFieldDef* field = defs.AddCreated();
  field->Name = name;
  field->SetFieldDefDataType(type, size);
}

inline void AddIndex(TVLMIndexDefs& defs, const char* name, const char* field, bool unique) {
  TVLMIndexDef* def = defs.AddCreated();
  def->Name = name;
  def->Unique = unique;
  def->SetColumnCount(1);
  def->GetIndexColumn(0).FieldName = field;
}

struct TTableDefinitions {
  TTableDefinitions() {
    AddField(Fields, "Id", aftInteger, 0);
    AddField(Fields, "Name", aftString, 40);
    AddField(Fields, "Val", aftInteger, 0);
    AddIndex(Indexes, "ById", "Id", true);
    AddIndex(Indexes, "ByName", "Name", false);
    TVLMConstraintDefUnique* unique = Constraints.AddUnique();
    unique->Name = "UQ_Id";
    unique->IndexPair.Name = "ById";
    unique->Columns.push_back({"Id", -1});
  }
  TVLMFieldDefs Fields;
  TVLMIndexDefs Indexes;
  TVLMConstraintDefs Constraints;
};

// The record work on the open table of a cursor, with a record buffer and a key buffer of its
// own that it gives the cursor (and takes back when it goes). Requires: the cursor is open.
class TCursorRows {
 public:
  static constexpr int32_t kId = 0;
  static constexpr int32_t kName = 1;
  static constexpr int32_t kVal = 2;

  explicit TCursorRows(TVLMLocalCursor& cursor)
      : Cursor(cursor), Buffer(cursor.AllocateRecordBuffer()), Key(cursor.AllocateKeyRecordBuffer()) {
    Cursor.FCurrentRecordBuffer = Buffer;
  }
  ~TCursorRows() {
    Cursor.FCurrentRecordBuffer = nullptr;
    Cursor.SearchState.KeyRecordBuffer = nullptr;
    Cursor.FreeRecordBuffer(Buffer);
    Cursor.FreeRecordBuffer(Key);
  }
  TCursorRows(const TCursorRows&) = delete;
  TCursorRows& operator=(const TCursorRows&) = delete;

  // Posts a new record as the components do (constraint check, then the insert with its index
  // entries); false when it was refused.
  bool Insert(int32_t id, const std::string& name, int32_t value) {
    Cursor.InternalInitRecord(Buffer, true);
    Cursor.SetFieldData(kId, Buffer, &id);
    Cursor.SetFieldData(kName, Buffer, name.c_str());
    Cursor.SetFieldData(kVal, Buffer, &value);
    Cursor.InternalPost(true);
    return Cursor.FStatusCode == 0;
  }
  // Reads the three fields of the record in `buffer`; a checksum keeps the reads alive.
  int64_t ReadFields(const uint8_t* buffer) {
    int32_t id = 0, value = 0;
    char name[41];
    Cursor.GetFieldData(kId, buffer, &id);
    Cursor.GetFieldData(kName, buffer, name);
    Cursor.GetFieldData(kVal, buffer, &value);
    return id + value + name[0];
  }
  TRow ReadRow() {
    TRow row{0, 0, {}};
    char name[41] = {};
    Cursor.GetFieldData(kId, Buffer, &row.Id);
    Cursor.GetFieldData(kName, Buffer, name);
    Cursor.GetFieldData(kVal, Buffer, &row.Val);
    row.Name = name;
    return row;
  }
  // Puts the cursor on the record of `id` and reads it. Requires: UseIndex("ById").
  bool Seek(int32_t id) {
    Cursor.SetFieldData(kId, Key, &id);
    return Cursor.FindKey(scEqual) && Cursor.GetRecordBuffer(grmCurrent) == grrOK;
  }
  bool Find(int32_t id, int64_t& sum) {
    if (!Seek(id)) return false;
    sum += ReadFields(Buffer);
    return true;
  }
  // What the dataset component does with a record it read before it deletes it: the record ID
  // goes behind the fields as the bookmark, where the delete takes it from.
  bool Delete(int32_t id) {
    if (!Seek(id)) return false;
    uint8_t* bookmark = Buffer + Cursor.FBookmarkOffset;
    StoreLE32(bookmark + kVLMBookmarkPageNoOffset, Cursor.FCurrentRecordID.PageNo);
    StoreLE16(bookmark + kVLMBookmarkPageItemNoOffset, Cursor.FCurrentRecordID.PageItemNo);
    bookmark[kVLMBookmarkFlagOffset] = 0;
    Cursor.InternalDelete();
    return Cursor.FStatusCode == 0;
  }
  // Every record in the order of the current index; the number read.
  int64_t Scan(int64_t& sum) {
    int64_t count = 0;
    Cursor.InternalFirst();
    while (Cursor.GetRecordBuffer(grmNext) == grrOK) {
      sum += ReadFields(Buffer);
      ++count;
    }
    return count;
  }
  std::vector<TRow> ReadAll() {
    std::vector<TRow> rows;
    Cursor.InternalFirst();
    while (Cursor.GetRecordBuffer(grmNext) == grrOK) rows.push_back(ReadRow());
    return rows;
  }
  // The current index ("" for storage order), with the key buffer for FindKey on its first field.
  void UseIndex(const char* name) {
    Cursor.SetIndexName(name);
    Cursor.SearchState.KeyRecordBuffer = Key;
    Cursor.SearchState.KeyFieldCount = 1;
    Cursor.InternalInitKeyBuffer(Key);
  }

  TVLMLocalCursor& Cursor;
  uint8_t* Buffer;
  uint8_t* Key;
};

// ---- SQLite ---------------------------------------------------------------------------------

// The columns of the current result row; a checksum keeps the reads alive.
inline int64_t SQLiteReadColumns(sqlite3_stmt* s) {
  const unsigned char* name = sqlite3_column_text(s, 1);
  return sqlite3_column_int(s, 0) + sqlite3_column_int(s, 2) + name[0];
}

// Runs `insert` (id, name, val as parameters 1 to 3) once per row; false at the first failure.
inline bool SQLiteInsertAll(sqlite3_stmt* insert, const TRows& rows) {
  for (size_t i = 0; i < rows.Ids.size(); ++i) {
    sqlite3_bind_int(insert, 1, rows.Ids[i]);
    sqlite3_bind_text(insert, 2, rows.Names[i].data(), static_cast<int>(rows.Names[i].size()),
                      SQLITE_STATIC);
    sqlite3_bind_int(insert, 3, rows.Values[i]);
    if (sqlite3_step(insert) != SQLITE_DONE) return false;
    sqlite3_reset(insert);
  }
  return true;
}

// Steps through every result row; the number read.
inline int64_t SQLiteWalk(sqlite3_stmt* s, int64_t& sum) {
  int64_t count = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    sum += SQLiteReadColumns(s);
    ++count;
  }
  sqlite3_reset(s);
  return count;
}

inline std::vector<TRow> SQLiteReadAll(sqlite3_stmt* s) {
  std::vector<TRow> rows;
  while (sqlite3_step(s) == SQLITE_ROW)
    rows.push_back({sqlite3_column_int(s, 0), sqlite3_column_int(s, 2),
                    reinterpret_cast<const char*>(sqlite3_column_text(s, 1))});
  sqlite3_reset(s);
  return rows;
}

}  // namespace bench_table
