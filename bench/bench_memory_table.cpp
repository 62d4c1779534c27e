// A MEMORY table through the local cursor, side by side with an SQLite ":memory:" database
// (prepared statements, one transaction) holding the same rows in the same schema: an integer
// unique key, a VARCHAR(40) with an index of its own and an integer.
//
//   ours:    Id INTEGER (unique index ById + its unique constraint), Name VARCHAR(40) (index
//            ByName), Val INTEGER
//   SQLite:  CREATE TABLE t(id INTEGER UNIQUE, name VARCHAR(40), val INTEGER) with an index on
//            name: a row store plus two indexes, as ours.
//
// Each run, at 10 000, 100 000 and 1 000 000 rows (SOWBROOK_BENCH_SIZES, a comma-separated list,
// overrides them), goes through these phases, each timed on its own:
//   insert       N rows, Ids 0..N-1 in random order, names of 8 to 40 letters, random values;
//                the cursor posts each insert as the components do (constraint check, then the
//                insert with its index entries)
//   lookup       every Id once, in another random order: FindKey on ById, then the record read
//                and its three fields
//   scan Id      every row in the order of ById (SQLite: ORDER BY id, which walks its unique
//                index), reading the three fields
//   scan Name    the same in the order of ByName (SQLite: ORDER BY name)
//   delete       half of the rows (the even Ids, in random order) by Id: FindKey, the record
//                read, then the delete (SQLite: DELETE ... WHERE id = ?)
// Besides them, for ours only, a plain walk over the leaf pages of ById and of ByName (each
// entry's record read by its ID from the record manager and its fields read, as the scans do,
// but with no cursor or navigation in between): the goal is scans within 1.5x of it. And, for
// reference, a scan in storage order on both sides.
//
// After the deletes both sides are read in Id order and in Name order; each order gives a digest
// of its (id, name, value) rows (rows of equal names taken by Id), and the summary checks that
// both sides hold the same rows in the same orders.
//
// Memory: the engine memory manager's bytes in use (user bytes, and with the manager's block
// overhead) grown by the inserts, over N; SQLite's sqlite3_memory_used grown by its inserts.
//
// The cursor grows the table by MemoryTableAllocBy record slots at a time: the engine default,
// or SOWBROOK_BENCH_ALLOC_BY.
//
// Measurement. Both sides run in the same process, on the same rows, each phase of one side
// right beside the same phase of the other, and each size is run in rounds:
//   - before the first round of a size, one untimed round of both sides at up to 10 000 rows, so
//     that neither side meets a cold heap or cold code in its first phase;
//   - every round builds both tables afresh (so inserts and deletes are repeated on fresh
//     tables), and the side that goes first alternates from round to round;
//   - in a round the scans and walks are repeated: ours, the walk and SQLite's scan in turn,
//     their order going through all six over the rounds, so that each yields several samples
//     and each runs first, and right after each of the others, equally often (none always
//     meets the processor's caches cold, or warmed by another over the same rows).
// Rounds: 9 at up to 10 000 rows, 5 up to 100 000, 3 beyond (SOWBROOK_BENCH_ROUNDS overrides);
// scans per round: 10 at up to 30 000 rows, fewer above, at least one. The summary gives each
// phase's median per row and, as its spread, the smallest and largest sample. Phases are timed
// in processor time (bench_support::TPhaseClock), both sides alike.
//
// Goals: ours at most 1.0x SQLite's time in every phase at every size; scans within 1.5x of the
// plain walk; our bytes per row at most twice SQLite's. After the deletes of every round both
// sides must hold the same rows in the same orders.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/BenchTableSupport.h"
#include "engine/core/VLMBTree.h"
#include "engine/core/VLMBase.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMScan.h"
#include "engine/foundation/VLMEngine.h"
#include "engine/foundation/VLMMemory.h"

namespace {

using Clock = bench_support::TPhaseClock;
using bench_support::TSamples;

std::vector<int64_t> Sizes() {
  return bench_support::SizesFromEnvironment({10000, 100000, 1000000});
}

const bench_table::TRows& Rows(int64_t n) {
  static std::map<int64_t, bench_table::TRows> cache;
  auto it = cache.find(n);
  if (it == cache.end()) it = cache.emplace(n, bench_table::MakeRows(n, n)).first;
  return it->second;
}

// The samples of one side at one size, in ns per row (bytes per row for the memory).
struct TSide {
  TSamples Insert, Lookup, ScanId, ScanName, Delete, ScanNatural, WalkId, WalkName;
  TSamples BytesPerRow, BytesPerRowWithOverhead;
};

struct TSizeResult {
  TSide Ours, Peer;
  int64_t Rounds = 0;
  bool Checked = false;
  bool SameId = true, SameName = true;
};

std::map<int64_t, TSizeResult>& Results() {
  static std::map<int64_t, TSizeResult> results;
  return results;
}

// Runs `step`, which returns false on a failure, and adds its processor time per item to
// `samples`. False when the step failed.
bool Timed(TSamples& samples, int64_t count, const std::function<bool()>& step) {
  const auto start = Clock::now();
  const bool ok = step();
  samples.Add(bench_support::NsPerItemSince(start, count));
  return ok;
}

// ---- Ours ------------------------------------------------------------------------------------

// The blocks the engine memory manager holds, counted through its call statistics (AllocMem
// goes through GetMem; a resize keeps the count).
int64_t LiveBlocks() {
  return MemoryManager.GetMemCount() - MemoryManager.FreeMemCount();
}

struct TOurTable {
  TOurTable() {
    Session.DatabaseName = "MEMORY";
    Session.SetConnected(true);
    Cursor.FSession = &Session;
    Cursor.FTableName = "BENCH";
    Cursor.FInMemory = true;
    if (const int64_t allocBy =
            bench_support::PositiveFromEnvironment("SOWBROOK_BENCH_ALLOC_BY", 0);
        allocBy > 0)
      Cursor.MemoryTableAllocBy = static_cast<int32_t>(allocBy);
    bench_table::TTableDefinitions defs;
    Cursor.OpenTableByFieldDefs(&defs.Fields, &defs.Indexes, &defs.Constraints);
    Rows = std::make_unique<bench_table::TCursorRows>(Cursor);
  }
  ~TOurTable() {
    Rows.reset();
    Cursor.DeleteTable(false);
    Session.SetConnected(false);
  }
  TOurTable(const TOurTable&) = delete;
  TOurTable& operator=(const TOurTable&) = delete;

  bool InsertAll(const bench_table::TRows& rows) {
    for (size_t i = 0; i < rows.Ids.size(); ++i)
      if (!Rows->Insert(rows.Ids[i], rows.Names[i], rows.Values[i])) return false;
    return true;
  }
  bool LookupAll(const bench_table::TRows& rows, int64_t& sum) {
    Rows->UseIndex("ById");
    for (int32_t id : rows.Probes)
      if (!Rows->Find(id, sum)) return false;
    return true;
  }
  int64_t Scan(const char* indexName, int64_t& sum) {
    Rows->UseIndex(indexName);
    return Rows->Scan(sum);
  }
  bool DeleteAll(const bench_table::TRows& rows) {
    Rows->UseIndex("ById");
    for (int32_t id : rows.Deletes)
      if (!Rows->Delete(id)) return false;
    return true;
  }
  std::pair<uint64_t, uint64_t> Digests() {
    Rows->UseIndex("ById");
    const uint64_t byId = bench_table::Digest(Rows->ReadAll(), false);
    Rows->UseIndex("ByName");
    return {byId, bench_table::Digest(Rows->ReadAll(), true)};
  }

  // The plain walk: the leaf pages of the index from the first along their right links, each
  // entry's record read by its ID and its fields read. No cursor, no navigation.
  int64_t Walk(const char* indexName, int64_t& sum) {
    TVLMTableData& table = *Cursor.TableData();
    TVLMBaseIndexManager& indexes = *table.GetIndexManager();
    const int32_t indexID = indexes.IndexDefs().GetDefByName(indexName)->ObjectId;
    auto& index = dynamic_cast<TVLMBTreeIndex&>(*indexes.OpenIndex(indexID));
    TVLMBTreePageSource pages(*table.GetPageManager(), index.KeyRef());
    TVLMBaseRecordManager& records = *table.RecordManager();
    const int32_t session = Cursor.SessionIDOr(0);
    TVLMKeyPath path;
    if (!index.GetFirstPosition(session, path)) return 0;
    TVLMNavigationInfo read;
    read.SessionID = session;
    read.GetRecordMode = grmCurrent;
    read.RecordBuffer = Rows->Buffer;
    int64_t count = 0;
    for (int32_t pageNo = path.Item(path.ItemCount - 1).PageNo; pageNo != -1;) {
      TVLMBTreePagePtr leaf = pages.GetIndexPage(session, pageNo);
      const int32_t n = leaf->EntryCount();
      for (int32_t i = 0; i < n; ++i) {
        read.RecordID = TVLMBTreeIndex::DecodeReference(leaf->GetPReference(i));
        records.GetRecordBuffer(read);
        if (read.GetRecordResult != grrOK) return -1;
        sum += Rows->ReadFields(Rows->Buffer);
        ++count;
      }
      pageNo = leaf->RightPageNo();
    }
    return count;
  }

  TVLMLocalSession Session;
  TVLMLocalCursor Cursor;
  std::unique_ptr<bench_table::TCursorRows> Rows;
};

// ---- SQLite ----------------------------------------------------------------------------------

struct TSQLite {
  TSQLite() {
    sqlite3_open(":memory:", &Db);
    Exec("CREATE TABLE t(id INTEGER UNIQUE, name VARCHAR(40), val INTEGER)");
    Exec("CREATE INDEX t_name ON t(name)");
    Exec("BEGIN");
    Prepare("INSERT INTO t VALUES(?, ?, ?)", Insert);
    Prepare("SELECT id, name, val FROM t WHERE id = ?", Find);
    Prepare("SELECT id, name, val FROM t ORDER BY id", ScanId);
    Prepare("SELECT id, name, val FROM t ORDER BY name", ScanName);
    Prepare("SELECT id, name, val FROM t", ScanNatural);
    Prepare("DELETE FROM t WHERE id = ?", Delete);
  }
  ~TSQLite() {
    Exec("COMMIT");
    for (sqlite3_stmt* s : {Insert, Find, ScanId, ScanName, ScanNatural, Delete})
      sqlite3_finalize(s);
    sqlite3_close(Db);
  }
  TSQLite(const TSQLite&) = delete;
  TSQLite& operator=(const TSQLite&) = delete;
  void Exec(const char* sql) { sqlite3_exec(Db, sql, nullptr, nullptr, nullptr); }
  void Prepare(const char* sql, sqlite3_stmt*& stmt) {
    sqlite3_prepare_v2(Db, sql, -1, &stmt, nullptr);
  }

  bool InsertAll(const bench_table::TRows& rows) {
    return bench_table::SQLiteInsertAll(Insert, rows);
  }
  bool LookupAll(const bench_table::TRows& rows, int64_t& sum) {
    for (int32_t id : rows.Probes) {
      sqlite3_bind_int(Find, 1, id);
      if (sqlite3_step(Find) != SQLITE_ROW) return false;
      sum += bench_table::SQLiteReadColumns(Find);
      sqlite3_reset(Find);
    }
    return true;
  }
  bool DeleteAll(const bench_table::TRows& rows) {
    for (int32_t id : rows.Deletes) {
      sqlite3_bind_int(Delete, 1, id);
      if (sqlite3_step(Delete) != SQLITE_DONE || sqlite3_changes(Db) != 1) return false;
      sqlite3_reset(Delete);
    }
    return true;
  }
  std::pair<uint64_t, uint64_t> Digests() {
    return {bench_table::Digest(bench_table::SQLiteReadAll(ScanId), false),
            bench_table::Digest(bench_table::SQLiteReadAll(ScanName), true)};
  }

  sqlite3* Db = nullptr;
  sqlite3_stmt* Insert = nullptr;
  sqlite3_stmt* Find = nullptr;
  sqlite3_stmt* ScanId = nullptr;
  sqlite3_stmt* ScanName = nullptr;
  sqlite3_stmt* ScanNatural = nullptr;
  sqlite3_stmt* Delete = nullptr;
};

// ---- One round -------------------------------------------------------------------------------

// Both sides through every phase on fresh tables, the phases of the two sides side by side,
// the side that opens each pair alternating with `round`; the samples go to `result`. An empty
// answer when all went well, else what failed.
std::string RunRound(const bench_table::TRows& rows, int64_t scans, int64_t round,
                     TSizeResult& result) {
  const bool oursFirst = round % 2 == 0;
  const auto n = static_cast<int64_t>(rows.Ids.size());
  const auto deletes = static_cast<int64_t>(rows.Deletes.size());
  TSide& o = result.Ours;
  TSide& p = result.Peer;
  std::string failed;
  auto fail = [&failed](const char* what) {
    if (failed.empty()) failed = what;
  };
  auto pair = [oursFirst](const std::function<void()>& ours, const std::function<void()>& peer) {
    bench_support::RunInOrder({ours, peer}, oursFirst ? 0 : 1);
  };
  int64_t sum = 0;
  TOurTable ours;
  TSQLite peer;

  pair(
      [&] {
        const uint64_t bytesBefore = MemoryManager.CurrentSize();
        const int64_t blocksBefore = LiveBlocks();
        if (!Timed(o.Insert, n, [&] { return ours.InsertAll(rows); }))
          fail("an insert of ours was refused");
        const double bytes = static_cast<double>(MemoryManager.CurrentSize() - bytesBefore);
        const double blocks = static_cast<double>(LiveBlocks() - blocksBefore);
        o.BytesPerRow.Add(bytes / static_cast<double>(n));
        o.BytesPerRowWithOverhead.Add((bytes + blocks * static_cast<double>(kVLMBlockOverhead)) /
                                      static_cast<double>(n));
      },
      [&] {
        const int64_t bytesBefore = sqlite3_memory_used();
        if (!Timed(p.Insert, n, [&] { return peer.InsertAll(rows); }))
          fail("an SQLite insert failed");
        p.BytesPerRow.Add(static_cast<double>(sqlite3_memory_used() - bytesBefore) /
                          static_cast<double>(n));
      });
  if (!failed.empty()) return failed;
  pair(
      [&] {
        if (!Timed(o.Lookup, n, [&] { return ours.LookupAll(rows, sum); }))
          fail("a key of ours was not found");
      },
      [&] {
        if (!Timed(p.Lookup, n, [&] { return peer.LookupAll(rows, sum); }))
          fail("an SQLite key was not found");
      });

  // The scans in an index's order: ours, the plain walk and SQLite's, in turn (the orders
  // cycling over the rounds), the index chosen before the clock starts.
  auto scanOurs = [&](const char* index, TSamples& samples) {
    ours.Rows->UseIndex(index);
    if (!Timed(samples, n, [&] { return ours.Rows->Scan(sum) == n; }))
      fail("a scan of ours missed rows");
  };
  auto walkOurs = [&](const char* index, TSamples& samples) {
    ours.Rows->UseIndex(index);
    if (!Timed(samples, n, [&] { return ours.Walk(index, sum) == n; }))
      fail("the walk missed rows");
  };
  auto scanPeer = [&](sqlite3_stmt* statement, TSamples& samples) {
    if (!Timed(samples, n, [&] { return bench_table::SQLiteWalk(statement, sum) == n; }))
      fail("an SQLite scan missed rows");
  };
  for (int64_t k = 0; k < scans; ++k) {
    const auto variant = static_cast<size_t>(round * scans + k);
    bench_support::RunInOrder(
        {[&] { scanOurs("ById", o.ScanId); }, [&] { walkOurs("ById", o.WalkId); },
         [&] { scanPeer(peer.ScanId, p.ScanId); }},
        variant);
    bench_support::RunInOrder(
        {[&] { scanOurs("ByName", o.ScanName); }, [&] { walkOurs("ByName", o.WalkName); },
         [&] { scanPeer(peer.ScanName, p.ScanName); }},
        variant);
    bench_support::RunInOrder(
        {[&] { scanOurs("", o.ScanNatural); }, [&] { scanPeer(peer.ScanNatural, p.ScanNatural); }},
        variant);
  }
  if (!failed.empty()) return failed;

  pair(
      [&] {
        if (!Timed(o.Delete, deletes, [&] { return ours.DeleteAll(rows); }))
          fail("a delete of ours failed");
      },
      [&] {
        if (!Timed(p.Delete, deletes, [&] { return peer.DeleteAll(rows); }))
          fail("an SQLite delete failed");
      });
  benchmark::DoNotOptimize(sum);
  if (!failed.empty()) return failed;

  const auto a = ours.Digests();
  const auto b = peer.Digests();
  result.Checked = true;
  result.SameId = result.SameId && a.first == b.first;
  result.SameName = result.SameName && a.second == b.second;
  return {};
}

void Publish(benchmark::State& state, const TSide& side, const char* prefix) {
  const std::string pre = prefix;
  const std::pair<const char*, const TSamples*> phases[] = {
      {"insert_ns", &side.Insert},      {"lookup_ns", &side.Lookup}, {"scan_id_ns", &side.ScanId},
      {"scan_name_ns", &side.ScanName}, {"delete_ns", &side.Delete}, {"walk_id_ns", &side.WalkId},
      {"walk_name_ns", &side.WalkName}};
  for (const auto& [name, samples] : phases)
    if (!samples->Empty()) state.counters[pre + name] = samples->Median();
}

void BM_MemoryTable(benchmark::State& state) {
  const int64_t n = state.range(0);
  const bench_table::TRows& rows = Rows(n);
  TVLMEngineScope engine;
  for (auto _ : state) {
    {
      // The warm-up round, not counted.
      TSizeResult warmUp;
      const std::string failed = RunRound(Rows(std::min<int64_t>(n, 10000)), 1, 0, warmUp);
      if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
      }
    }
    TSizeResult result;
    result.Rounds = bench_support::RoundsFromEnvironment(n);
    for (int64_t round = 0; round < result.Rounds; ++round) {
      const std::string failed = RunRound(rows, bench_support::ScansPerRound(n), round, result);
      if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
      }
    }
    Publish(state, result.Ours, "");
    Publish(state, result.Peer, "sqlite_");
    Results()[n] = std::move(result);
  }
}

void RegisterSizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : Sizes()) b->Arg(n);
}

BENCHMARK(BM_MemoryTable)->Apply(RegisterSizes)->Iterations(1)->Unit(benchmark::kMillisecond);

bool gMismatch = false;

void PrintSummary(const bench_support::TRunFiguresReporter& /*reporter*/) {
  std::printf(
      "\nMEMORY table through the cursor vs SQLite :memory: (ns per row, median over the "
      "samples, [smallest-largest]; ratio = ours / SQLite, goal <= 1.00)\n");
  for (const auto& [n, r] : Results()) {
    std::printf("\n%lld rows, %lld rounds\n", static_cast<long long>(n),
                static_cast<long long>(r.Rounds));
    std::printf("%-21s %3s %10s %19s %10s %19s %7s\n", "phase", "n", "ours", "", "sqlite", "",
                "ratio");
    const struct {
      const char* Label;
      const TSamples& Ours;
      const TSamples& Peer;
    } phases[] = {{"insert", r.Ours.Insert, r.Peer.Insert},
                  {"lookup by Id", r.Ours.Lookup, r.Peer.Lookup},
                  {"scan Id order", r.Ours.ScanId, r.Peer.ScanId},
                  {"scan Name order", r.Ours.ScanName, r.Peer.ScanName},
                  {"delete half by Id", r.Ours.Delete, r.Peer.Delete},
                  {"(scan storage order)", r.Ours.ScanNatural, r.Peer.ScanNatural}};
    for (const auto& ph : phases) {
      std::printf("%-21s %3zu %10.1f [%7.1f-%9.1f] %10.1f [%7.1f-%9.1f] %7.2f\n", ph.Label,
                  ph.Ours.Count(), ph.Ours.Median(), ph.Ours.Min(), ph.Ours.Max(), ph.Peer.Median(),
                  ph.Peer.Min(), ph.Peer.Max(), ph.Ours.Median() / ph.Peer.Median());
    }
    const struct {
      const char* Label;
      const TSamples& Scan;
      const TSamples& Walk;
    } walks[] = {{"Id", r.Ours.ScanId, r.Ours.WalkId}, {"Name", r.Ours.ScanName, r.Ours.WalkName}};
    std::printf("scans over the plain leaf walk (goal <= 1.50):");
    for (const auto& w : walks)
      std::printf(" %s %.1f / %.1f [%.1f-%.1f] = %.2f;", w.Label, w.Scan.Median(), w.Walk.Median(),
                  w.Walk.Min(), w.Walk.Max(), w.Scan.Median() / w.Walk.Median());
    std::printf("\n");
    const double ob = r.Ours.BytesPerRowWithOverhead.Median();
    const double s = r.Peer.BytesPerRow.Median();
    std::printf(
        "bytes per row (goal: ours <= 2x SQLite's): ours %.1f (%.1f with block "
        "overhead), SQLite %.1f, ratio %.2f\n",
        r.Ours.BytesPerRow.Median(), ob, s, s > 0 ? ob / s : 0.0);
    if (r.Checked) {
      std::printf(
          "after the deletes of every round, same rows in Id order: %s, in Name order: %s\n",
          r.SameId ? "yes" : "NO", r.SameName ? "yes" : "NO");
      gMismatch = gMismatch || !r.SameId || !r.SameName;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int result = bench_support::RunBenchmarks(argc, argv, PrintSummary);
  return result != 0 ? result : (gMismatch ? 2 : 0);
}
