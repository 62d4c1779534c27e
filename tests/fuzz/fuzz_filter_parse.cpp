// Dataset filter texts over arbitrary bytes: each input is parsed as a filter (ParseForFilter of
// the SQL processor's expression) over a small MEMORY table of four records (integers, a short
// text, a float, NULLs among them), then evaluated on every record, once directly and once
// through the cursor, where comparisons may be lent to the table's indexes. Parsing may only
// raise the engine's error (EVLMException), whose message carries the position where the text
// has one; evaluation may raise any class-library error. A crash, a hang, a stack overflow, a
// huge allocation or a record the two ways disagree on is a failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMEngine.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMSQLExpression.h"
#include "tests/support/CursorBuilder.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The engine, a session on the MEMORY database and the table, made once.
struct TWorld {
  TVLMEngineScope Engine;
  TVLMLocalSession Session;
  std::unique_ptr<test_support::BuiltCursor> Table;

  TWorld() {
    VLMRegisterSQLExpressions();
    Session.DatabaseName = kVLMMemoryDatabaseName;
    Session.SetConnected(true);
    Table = test_support::CursorBuilder(Session)
                .Engine(TVLMEngineKind::Memory)
                .Table("FUZZ")
                .Field("ID", aftInteger)
                .Field("X", aftInteger)
                .Field("S", aftString, 4)
                .Field("D", aftDouble)
                .Index("BYX", {"X"})
                .Index("BYS", {"S"})
                .Create();
    TVLMLocalCursor& c = **Table;
    const int32_t xs[] = {5, -1, 0, 7};
    const char* ss[] = {"ab", nullptr, "abcd", "B"};
    for (int32_t id = 0; id < 4; ++id) {
      c.InternalInitRecord(c.FCurrentRecordBuffer, false);
      TVLMVariant v;
      v.SetDataAsSignedInt32(id);
      c.SetFieldValue(v, 0, true, nullptr);
      TVLMVariant x(bftSignedInt32);
      if (id != 1) x.SetDataAsSignedInt32(xs[id]);
      c.SetFieldValue(x, 1, true, nullptr);
      TVLMVariant s(bftVarchar);
      if (ss[id] != nullptr) s.SetDataAsString(ss[id]);
      c.SetFieldValue(s, 2, true, nullptr);
      TVLMVariant d(bftDouble);
      if (id != 2) d.SetDataAsDouble(id * 1.5);
      c.SetFieldValue(d, 3, true, nullptr);
      Check(c.TableData()->InsertRecord(&c));
    }
  }
};

TWorld& World() {
  static TWorld world;
  return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // long texts add nothing the grammar's fuzz target lacks
  const std::string text(reinterpret_cast<const char*>(data), size);
  TVLMLocalCursor& c = **World().Table;
  for (const bool caseInsensitive : {false, true}) {
    TVLMSQLExpression filter;
    try {
      filter.ParseForFilter(&c, text, caseInsensitive, !caseInsensitive);
    } catch (const EVLMException& e) {
      Check(e.NativeError != 0 && !e.Message().empty());
      continue;
    }
    // Record by record, no index in play.
    uint32_t direct = 0;
    bool failed = false;
    c.InternalFirst();
    for (int32_t n = 0; n < 8 && c.GetRecordBuffer(grmNext) == grrOK; ++n) {
      try {
        filter.AssignCursorBuffer(c.FCurrentRecordBuffer);
        TVLMVariant id;
        c.GetFieldValue(id, 0, true, true);
        if (filter.IsEmpty() || filter.GetResult()) direct |= 1u << id.GetDataAsSignedInt32();
      } catch (const Exception&) {
        failed = true;  // an evaluation error is a proper outcome
      }
    }
    if (failed) continue;
    // Through the cursor, where the table search may lend comparisons to the indexes.
    uint32_t shown = 0;
    try {
      c.ActivateFilters(text, caseInsensitive, !caseInsensitive);
      c.InternalFirst();
      while (c.GetRecordBuffer(grmNext) == grrOK) {
        TVLMVariant id;
        c.GetFieldValue(id, 0, true, true);
        shown |= 1u << id.GetDataAsSignedInt32();
      }
    } catch (const Exception&) {
      c.DeactivateFilters();
      continue;
    }
    c.DeactivateFilters();
    Check(shown == direct);
  }
  return 0;
}
