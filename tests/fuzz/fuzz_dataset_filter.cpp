// Fuzz target: filter texts of arbitrary bytes set on a table component's Filter property over a
// small MEMORY table, then the filtered table navigated both ways and searched with
// FindFirst / FindNext, as an application's filter edit would drive it.
//
// The table is made once through the SQL processor: an autoincrement key, a short text under a
// case-insensitive index, a float, a date and a memo, with NULLs among its five rows.
// Checks: no crash, no hang, no allocation beyond what the text can justify, nothing but the
// class library's errors (the engine's parse and evaluation errors among them) for a bad text;
// a filtered table never shows more rows than the table holds, forwards and backwards agree on
// the count, and switching the filter off shows every row again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/access/VLMMain.h"
#include "engine/access/VLMQuery.h"
#include "engine/access/VLMTable.h"
#include "engine/sql/VLMQueryProcessor.h"
#include "engine/sql/VLMSQLExpression.h"
#include "platform/Classes.h"
#include "platform/StringList.h"

namespace {

constexpr size_t kMaxInput = 4096;
constexpr int kRows = 5;

void Check(bool Condition) {
  if (!Condition) std::abort();
}

struct FuzzWorld {
  FuzzWorld() {
    VLMRegisterSQLExpressions();
    VLMRegisterSQLProcessor();
    TVLMQuery query(nullptr);
    query.SetDatabaseName("MEMORY");
    query.SQL().SetText(
        "create table FUZZ_FILTER (ID autoinc primary key, NAME varchar(12), QTY float, "
        "SOWN date, NOTE memo);"
        "create index FUZZ_FILTER_NAME on FUZZ_FILTER (NAME nocase);"
        "insert into FUZZ_FILTER (NAME, QTY, SOWN, NOTE) values ('Bean', 1.5, '3/1/2026', 'x');"
        "insert into FUZZ_FILTER (NAME, QTY, SOWN, NOTE) values ('bean', null, null, null);"
        "insert into FUZZ_FILTER (NAME, QTY, SOWN, NOTE) values (null, -2, '12/31/2026', '');"
        "insert into FUZZ_FILTER (NAME, QTY, SOWN, NOTE) values ('O''Brien', 0, '1/1/2025', "
        "'long note');"
        "insert into FUZZ_FILTER (NAME, QTY, SOWN, NOTE) values ('Kale', 1e10, null, 'k')");
    query.ExecSQL();
    Table.SetDatabaseName("MEMORY");
    Table.SetTableName("FUZZ_FILTER");
    Table.Open();
  }

  int CountForwards() {
    int n = 0;
    for (Table.First(); !Table.Eof() && n <= kRows; Table.Next()) {
      for (int32_t i = 0; i < Table.Fields().Count(); ++i) (void)Table.Fields()[i]->AsString();
      ++n;
    }
    return n;
  }
  int CountBackwards() {
    int n = 0;
    for (Table.Last(); !Table.Bof() && n <= kRows; Table.Prior()) ++n;
    return n;
  }

  TVLMMainScope Access;
  TVLMTable Table{nullptr};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  static FuzzWorld world;
  TVLMTable& table = world.Table;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    table.SetFilterText(text);
    table.SetFiltered(true);
    const int forwards = world.CountForwards();
    Check(forwards <= kRows);
    Check(world.CountBackwards() == forwards);
    int found = 0;
    for (bool more = table.FindFirst(); more && found <= kRows; more = table.FindNext()) ++found;
    Check(found <= kRows);
  } catch (const Exception&) {
    // a text the grammar refuses or a value it cannot compute: the class library's error
  }
  try {
    table.SetFiltered(false);
    table.SetFilterText("");
  } catch (const Exception&) {
    std::abort();  // switching a filter off must always work
  }
  Check(world.CountForwards() == kRows);
  return 0;
}
