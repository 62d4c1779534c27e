// The application's statements through the query component on a database file, side by side
// with SQLite running the same statements prepared on a file database holding the same rows:
//
//   ours:    the application's schema (app/data/schema.sql) on a disk file made by the database
//            component, plain or keyed as the application keys its data file (Blowfish in CTS
//            mode, key size 56, a 32-character password); every statement goes through one
//            TVLMQuery per shape whose text is set and prepared once, with new parameter values
//            for each execution (Open and a read of every row for a read, ExecSQL for a change;
//            a change outside a transaction commits on its own, the commit returning after the
//            file's flush)
//   SQLite:  the same tables, keys (INTEGER PRIMARY KEY AUTOINCREMENT for the autoinc keys) and
//            indexes on a file, 4096-byte pages, journal_mode=DELETE with synchronous=FULL (as
//            bench_disk_table), one prepared statement per shape, bound afresh per execution; a
//            change in autocommit (SQLite is never encrypted: its figures stand beside both of
//            our files)
//
// Rows: a scale S (the schedule rows; SOWBROOK_BENCH_ROWS or --rows=S, default 3000, the
// application's size; --large runs 100 000) gives S/10 plants, two varieties for each plant,
// S/3 activities (of a plant or of a variety in turn) and S schedule rows (three per activity),
// the four activity kinds and the window settings; both sides load the same rows in the same
// order in one transaction (untimed).
//
// The shapes are one table (kShapes), run in its order on both sides: the application's
// statements, each with the literals of the form's text turned into parameters. A read shape is
// executed a number of times (fewer for the reads of many rows at the large scale), a change
// shape the same number of times on both sides with the same values. Before any timing every
// read shape is run on both sides with its first values and the rows compared (as sorted lists
// of the rows' texts: ORDER BY leaves ties in an order of each side's own; an empty text counts
// as null, as the engine stores it); after the change
// shapes every table is read on both sides and compared whole. A difference makes the run exit 2
// (3 when a side could not run). New shapes (general ones) go into kShapes with their two texts
// and their values.
//
// Times: processor time for reads (bench_support::TPhaseClock), wall-clock time for changes
// (a commit waits for the disk); microseconds per execution, the median over the rounds
// (SOWBROOK_BENCH_ROUNDS, default 3), ratio = ours / SQLite (goal <= 1.0). --ciphers=plain,
// blowfish (SOWBROOK_BENCH_CIPHERS) chooses our files (default both); --shapes=TEXT
// (SOWBROOK_BENCH_SHAPES) runs only the shapes whose name holds TEXT (for a profile of one). The files go to a new
// folder under SOWBROOK_BENCH_DIR (else the temporary folder), removed afterwards.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchDatabaseFile.h"
#include "bench/BenchSupport.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/access/VLMQuery.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMQueryProcessor.h"
#include "engine/sql/VLMSQLExpression.h"
#include "platform/Component.h"

namespace {

using bench_support::TSamples;

// ---- Scale and values ------------------------------------------------------------------------

struct TScale {
  // The scale's one input; every other count is derived from it, so a TScale set only here already
  // describes a whole data set.
  int64_t Schedule = 3000;
  // Never below 10, so Plants()/2 and Plants()/4, which later serve as divisors, stay at least 2.
  // At 3000 this gives 300 plants; at 30 it gives max(10, 3) = 10.
  int64_t Plants() const { return std::max<int64_t>(10, Schedule / 10); }
  // Variety v belongs to plant (v + 1) / 2, so plant p owns varieties 2p - 1 and 2p. At 3000 there
  // are 600 varieties.
  int64_t Varieties() const { return 2 * Plants(); }
  // Also floored at 10. At 3000 there are 1000 activities, so schedule row r falls on activity 1 +
  // r % 1000 and each activity gets exactly three rows.
  int64_t Activities() const { return std::max<int64_t>(10, Schedule / 3); }
};

// Schedule rows; set by TakeArguments from the environment or --rows / --large before any round
// runs.
int64_t gRows = 3000;
// Counted rounds per cipher, on top of one uncounted warm-up round per cipher.
int64_t gRounds = 3;
// Light reads run ten times this many executions per round; change shapes are also capped at a
// quarter of the plants (see Executions).
int64_t gOps = 100;  // executions of a change shape or a read by key per round
// Our files to build, in run order. TakeArguments keeps only "plain" and "blowfish" entries here.
std::vector<std::string> gCiphers = {"plain", "blowfish"};
// Matched as a case-sensitive substring of TShape::Name by Selected.
std::string gShapes;  // run only the shapes whose name holds this text (empty: every shape)

// A parameter value: an integer or a text.
struct TValue {
  // Picks which of Int or Text is bound; the other member is ignored.
  bool IsText = false;
  // 32-bit because both sides bind integers as 32-bit (SetAsInteger, sqlite3_bind_int).
  int32_t Int = 0;
  // An empty Text reads back as null on our side, and the SQLite reader maps its empty text to the
  // same "-".
  std::string Text;
};
// Narrows to 32 bits with static_cast. Every value the shapes and loader pass here fits easily at
// the scales used.
TValue I(int64_t v) { return {false, static_cast<int32_t>(v), {}}; }
// Moves the text in, so a temporary string costs no copy.
TValue T(std::string v) { return {true, 0, std::move(v)}; }
using TArgs = std::vector<TValue>;

// A name of `length` letters from a fixed sequence, then the number: unique, and not in key order.
std::string Name(const char* prefix, int64_t n) {
  // Seeds a 32-bit state from n with unsigned wrap-around arithmetic, so equal n always give equal
  // letters on both sides.
  uint32_t x = static_cast<uint32_t>(n) * 2654435761u + 7u;
  // An empty prefix gives a bare name, as the loader uses for plant names.
  std::string s = prefix;
  // Six letters, each taken from bits 16 and up of the stepped state, reduced to 'a'..'z'.
  for (int i = 0; i < 6; ++i) {
    x = x * 1103515245u + 12345u;
    s += static_cast<char>('a' + (x >> 16) % 26);
  }
  // The trailing number keeps the name unique even when two n share the same six letters.
  return s + " " + std::to_string(n);
}
// A spread of n over [0, mod). mod must be positive; every caller passes a count floored at 10, or
// 12, or 4.
int32_t Mix(int64_t n, int32_t mod) {
  // The product is taken in 64 bits, so n near 2^31 cannot overflow. The low 8 bits are dropped
  // before the modulo.
  return static_cast<int32_t>((static_cast<uint64_t>(n) * 2654435761u >> 8) % static_cast<uint64_t>(mod));
}

// ---- The shapes ------------------------------------------------------------------------------

enum class TKind { Read, Change, InsertKey };

// One statement shape: our text (parameters :a, :b, ...), SQLite's (?1, ?2, ...), what it is,
// and the values of its k-th execution at a scale. For InsertKey, `Ours` is the insert followed
// by the read-back of its key, as the form sends it, and `PeerKey` SQLite's read-back.
// `Heavy`: a read of many rows, executed fewer times at the large scale.
struct TShape {
  // Shown in the summary, and matched by --shapes / SOWBROOK_BENCH_SHAPES.
  const char* Name;
  // Read shapes are read whole. Change shapes are executed. InsertKey shapes are opened, and the
  // key from their first row is compared across the two sides.
  TKind Kind;
  // Only Executions reads this.
  bool Heavy;
  // Parameters are bound by position (a, b, c ...), so Args must list values in that order.
  const char* Ours;
  // SQLite parameters are numbered ?1, ?2, ... in the same order as Args.
  const char* Peer;
  // Called afresh for every execution and for the correctness checks. It must depend only on k and
  // the scale, so both sides get identical values.
  std::function<TArgs(int64_t k, const TScale&)> Args;
  // Needed only for InsertKey. It stays null for the other kinds and is never read for them.
  const char* PeerKey = nullptr;
};

// A schedule row belongs either to a plant (plant_id) or to a variety (variety_id). The grid
// therefore joins plant twice: vp through the variety and p directly, and one of the two names
// comes out null.
constexpr char kGridFrom[] =
    "select s.mth_start, s.wk_start, s.activity_id, s.activity_type_id, s.variety_id, "
    "v.variety_name, vp.plant_name vp_plant_name, p.plant_name p_plant_name, t.sort_order from "
    "schedule s left outer join activity_type t on t.activity_type_id = s.activity_type_id left "
    "outer join variety v on v.variety_id = s.variety_id left outer join plant vp on vp.plant_id "
    "= v.plant_id left outer join plant p on p.plant_id = s.plant_id";
// Like the grid, an activity names either a plant directly (p) or a variety whose plant is p2.
constexpr char kListFrom[] =
    "select a.activity_id, t.activity_type, a.variety_id, v.variety_name, p.plant_name "
    "plant_name, p2.plant_name var_plant_name, a.sow_mth, a.sow_wk, a.harvest_mth, a.harvest_wk "
    "from activity a left outer join activity_type t on t.activity_type_id = a.activity_type_id "
    "left outer join variety v on v.variety_id = a.variety_id left outer join plant p2 on "
    "p2.plant_id = v.plant_id left outer join plant p on p.plant_id = a.plant_id";
// Ties left by this order are why the correctness checks compare sorted row texts rather than the
// order returned.
constexpr char kListOrder[] =
    " order by p.plant_name, p2.plant_name, v.variety_name, a.sow_mth, a.sow_wk, t.activity_type";

// Builds the texts of the grid and the list from their shared FROM part, the side's own WHERE, and
// the ORDER BY.
std::string Cat(const char* a, const char* b, const char* c = "") {
  return std::string(a) + b + c;
}
// The texts that are built from pieces live here for the life of the program.
const std::string kGridOurs = Cat(kGridFrom, " where s.mth_start >= :a and s.mth_start <= :b",
                                  " order by s.mth_start, s.wk_start, t.sort_order");
// Identical to kGridOurs except for the parameter syntax, so both sides run the same query.
const std::string kGridPeer = Cat(kGridFrom, " where s.mth_start >= ?1 and s.mth_start <= ?2",
                                  " order by s.mth_start, s.wk_start, t.sort_order");
// Both parameters get the same month, so this lists the activities sown or harvested in that
// month.
const std::string kListOurs = Cat(kListFrom, " where a.sow_mth = :a or a.harvest_mth = :b", kListOrder);
// SQLite twin of kListOurs.
const std::string kListPeer = Cat(kListFrom, " where a.sow_mth = ?1 or a.harvest_mth = ?2", kListOrder);

// The plant a change shape k touches: plants from the end backwards, so that the reads by key
// (from the start) keep finding theirs; the delete chain takes the plants after them.
int64_t ChangedPlant(int64_t k, const TScale& s) { return s.Plants() - (k % (s.Plants() / 2)); }
// Plants 1 upward. At 3000 there are 300 plants, so Plants()/4 = 75 and the 75 executions delete
// plants 1..75 once each. ChangedPlant meanwhile takes 300 down to 226, so the two ranges never
// meet.
int64_t DeletedPlant(int64_t k, const TScale& s) { return 1 + (k % (s.Plants() / 4)); }

// Built once, on the first call from a round, which runs after main starts. By then the
// namespace-level texts whose c_str() it holds are already constructed.
const std::vector<TShape>& Shapes() {
  // The vector's order is the run order. Reads come first; then the changes, which each side
  // repeats with the same values, so the two databases stay in step.
  static const std::vector<TShape> shapes = {
      {"settings window%", TKind::Read, false,
       "select setting_key, setting_value from setting where setting_key like :a",
       "select setting_key, setting_value from setting where setting_key like ?1",
       [](int64_t, const TScale&) { return TArgs{T("window%")}; }},
      {"settings key_exists", TKind::Read, false,
       "select count(*) key_exists from setting where setting_key=:a",
       "select count(*) key_exists from setting where setting_key=?1",
       [](int64_t k, const TScale&) {
         // The last key is absent from the loaded settings, so one execution in six counts zero
         // matches.
         static const char* keys[] = {"window_top", "window_left", "window_height", "window_width",
                                      "window_maximised", "window_none"};
         // Cycles through the six keys by k.
         return TArgs{T(keys[k % 6])};
       }},
      {"plant tree", TKind::Read, true,
       "select p.plant_id, p.plant_name, v.variety_id, v.variety_name from plant p left outer "
       "join variety v on v.plant_id = p.plant_id order by plant_name, variety_name",
       "select p.plant_id, p.plant_name, v.variety_id, v.variety_name from plant p left outer "
       "join variety v on v.plant_id = p.plant_id order by plant_name, variety_name",
       [](int64_t, const TScale&) { return TArgs{}; }},
      {"plant by key", TKind::Read, false,
       "select plant_name, dys_germination_start, dys_germination_end, wks_mature_start, "
       "wks_mature_end, wks_thin, wks_transplant from plant where plant_id = :a",
       "select plant_name, dys_germination_start, dys_germination_end, wks_mature_start, "
       "wks_mature_end, wks_thin, wks_transplant from plant where plant_id = ?1",
       [](int64_t k, const TScale& s) { return TArgs{I(1 + Mix(k, static_cast<int32_t>(s.Plants())))}; }},
      {"variety by key", TKind::Read, false,
       "select plant_id, variety_name, dys_germination_start, dys_germination_end, "
       "wks_mature_start, wks_mature_end, wks_thin, wks_transplant, notes from variety where "
       "variety_id = :a",
       "select plant_id, variety_name, dys_germination_start, dys_germination_end, "
       "wks_mature_start, wks_mature_end, wks_thin, wks_transplant, notes from variety where "
       "variety_id = ?1",
       [](int64_t k, const TScale& s) { return TArgs{I(1 + Mix(k, static_cast<int32_t>(s.Varieties())))}; }},
      {"variety join plant", TKind::Read, false,
       "select v.wks_mature_start var_wks_mature_start, v.wks_mature_end var_wks_mature_end, "
       "v.wks_thin var_wks_thin, v.wks_transplant var_wks_transplant, p.wks_mature_start "
       "plt_wks_mature_start, p.wks_mature_end plt_wks_mature_end, p.wks_thin plt_wks_thin, "
       "p.wks_transplant plt_wks_transplant from variety v join plant p on p.plant_id = "
       "v.plant_id where v.variety_id = :a",
       "select v.wks_mature_start var_wks_mature_start, v.wks_mature_end var_wks_mature_end, "
       "v.wks_thin var_wks_thin, v.wks_transplant var_wks_transplant, p.wks_mature_start "
       "plt_wks_mature_start, p.wks_mature_end plt_wks_mature_end, p.wks_thin plt_wks_thin, "
       "p.wks_transplant plt_wks_transplant from variety v join plant p on p.plant_id = "
       "v.plant_id where v.variety_id = ?1",
       [](int64_t k, const TScale& s) { return TArgs{I(1 + Mix(k + 7, static_cast<int32_t>(s.Varieties())))}; }},
      {"plant weeks by key", TKind::Read, false,
       "select p.wks_mature_start, p.wks_mature_end, p.wks_thin, p.wks_transplant from plant p "
       "where p.plant_id = :a",
       "select p.wks_mature_start, p.wks_mature_end, p.wks_thin, p.wks_transplant from plant p "
       "where p.plant_id = ?1",
       [](int64_t k, const TScale& s) { return TArgs{I(1 + Mix(k + 3, static_cast<int32_t>(s.Plants())))}; }},
      {"activity by key", TKind::Read, false,
       "select plant_id, variety_id, sow_mth, sow_wk, harvest_mth, harvest_wk from activity "
       "where activity_id = :a",
       "select plant_id, variety_id, sow_mth, sow_wk, harvest_mth, harvest_wk from activity "
       "where activity_id = ?1",
       [](int64_t k, const TScale& s) { return TArgs{I(1 + Mix(k, static_cast<int32_t>(s.Activities())))}; }},
      {"activity-type legend", TKind::Read, false,
       "select activity_type_id, colour_value from activity_type",
       "select activity_type_id, colour_value from activity_type",
       [](int64_t, const TScale&) { return TArgs{}; }},
      {"schedule grid (month)", TKind::Read, true, kGridOurs.c_str(), kGridPeer.c_str(),
       [](int64_t k, const TScale&) {
         // Months 1..12 by k, passed as both bounds, so the grid shows one month.
         const int32_t m = 1 + static_cast<int32_t>(k % 12);
         // Reads run before any change in the round, so every month finds its loaded rows.
         return TArgs{I(m), I(m)};
       }},
      {"activity list", TKind::Read, true, kListOurs.c_str(), kListPeer.c_str(),
       [](int64_t k, const TScale&) {
         // Same month cycle as the grid.
         const int32_t m = 1 + static_cast<int32_t>(k % 12);
         // a.sow_mth = m or a.harvest_mth = m.
         return TArgs{I(m), I(m)};
       }},
      {"activity schedule", TKind::Read, false,
       "select mth_start, wk_start, activity_type_id from schedule where activity_id = :a",
       "select mth_start, wk_start, activity_type_id from schedule where activity_id = ?1",
       [](int64_t k, const TScale& s) { return TArgs{I(1 + Mix(k, static_cast<int32_t>(s.Activities())))}; }},
      // Changes, in the order a session makes them.
      {"settings UPDATE", TKind::Change, false,
       "update setting set setting_value=:a where setting_key=:b",
       "update setting set setting_value=?1 where setting_key=?2",
       [](int64_t k, const TScale&) {
         // Alternates between two loaded keys, so each execution changes exactly one existing row.
         return TArgs{T(std::to_string(100 + k)), T(k % 2 == 0 ? "window_top" : "window_left")};
       }},
      {"settings INSERT", TKind::Change, false,
       "insert into setting(setting_key, setting_value) values(:a, :b)",
       "insert into setting(setting_key, setting_value) values(?1, ?2)",
       [](int64_t k, const TScale&) { return TArgs{T("grid_" + std::to_string(k)), T(std::to_string(k))}; }},
      {"plant INSERT + lastautoinc", TKind::InsertKey, false,
       "insert into plant(plant_name, dys_germination_start, dys_germination_end, "
       "wks_mature_start, wks_mature_end, wks_thin, wks_transplant) values(:a, :b, :c, :d, :e, "
       ":f, :g);\nselect lastautoinc(plant, plant_id) plant_id from plant",
       "insert into plant(plant_name, dys_germination_start, dys_germination_end, "
       "wks_mature_start, wks_mature_end, wks_thin, wks_transplant) values(?1, ?2, ?3, ?4, ?5, "
       "?6, ?7)",
       [](int64_t k, const TScale&) {
         // A new plant with a unique name. The key read back must match SQLite's last_insert_rowid
         // for the same k.
         return TArgs{T(Name("New ", k)), I(5), I(9), I(8), I(10), I(0), I(k % 4)};
       },
       "select last_insert_rowid() plant_id"},
      {"variety INSERT + lastautoinc", TKind::InsertKey, false,
       "insert into variety(plant_id, variety_name, dys_germination_start, dys_germination_end, "
       "wks_mature_start, wks_mature_end, wks_thin, wks_transplant, notes) values(:a, :b, 0, 0, "
       "0, 0, -1, 0, :c);\nselect lastautoinc(variety, variety_id) variety_id from variety",
       "insert into variety(plant_id, variety_name, dys_germination_start, dys_germination_end, "
       "wks_mature_start, wks_mature_end, wks_thin, wks_transplant, notes) values(?1, ?2, 0, 0, "
       "0, 0, -1, 0, ?3)",
       [](int64_t k, const TScale& s) {
         // Attaches the new variety to one of the plants counted down from the end. The empty
         // notes is stored as null on our side.
         return TArgs{I(ChangedPlant(k, s)), T(Name("Added ", k)), T("")};
       },
       "select last_insert_rowid() variety_id"},
      {"activity INSERT + lastautoinc", TKind::InsertKey, false,
       "insert into activity(sow_mth, sow_wk, harvest_mth, harvest_wk, plant_id, variety_id) "
       "values(:a, :b, :c, :d, :e, 0);\nselect lastautoinc(activity, activity_id) activity_id "
       "from activity",
       "insert into activity(sow_mth, sow_wk, harvest_mth, harvest_wk, plant_id, variety_id) "
       "values(?1, ?2, ?3, ?4, ?5, 0)",
       [](int64_t k, const TScale& s) {
         // Months and weeks by k. The harvest month is offset by 5 so that it differs from the
         // sowing month.
         return TArgs{I(1 + k % 12), I(1 + k % 4), I(1 + (k + 5) % 12), I(1 + (k + 1) % 4),
                      I(ChangedPlant(k, s))};
       },
       "select last_insert_rowid() activity_id"},
      {"plant UPDATE", TKind::Change, false,
       "update plant set plant_name=:a, dys_germination_start=:b, dys_germination_end=:c, "
       "wks_mature_start=:d, wks_mature_end=:e, wks_thin=:f, wks_transplant=:g where plant_id=:h",
       "update plant set plant_name=?1, dys_germination_start=?2, dys_germination_end=?3, "
       "wks_mature_start=?4, wks_mature_end=?5, wks_thin=?6, wks_transplant=?7 where plant_id=?8",
       [](int64_t k, const TScale& s) {
         // Edits plant ChangedPlant(k), which already received varieties and activities from the
         // inserts before it.
         return TArgs{T(Name("Edited ", k)), I(8), I(15), I(11), I(13), I(3), I(0),
                      I(ChangedPlant(k, s))};
       }},
      {"variety UPDATE", TKind::Change, false,
       "update variety set variety_name=:a, dys_germination_start=6, dys_germination_end=9, "
       "wks_mature_start=10, wks_mature_end=12, wks_thin=0, wks_transplant=4, notes=:b where "
       "variety_id=:c",
       "update variety set variety_name=?1, dys_germination_start=6, dys_germination_end=9, "
       "wks_mature_start=10, wks_mature_end=12, wks_thin=0, wks_transplant=4, notes=?2 where "
       "variety_id=?3",
       [](int64_t k, const TScale& s) {
         // 2 * ChangedPlant(k) is plant p's second variety (v = 2p gives plant (2p + 1) / 2 = p).
         return TArgs{T(Name("Renamed ", k)), T("tall; needs canes"), I(2 * ChangedPlant(k, s))};
       }},
      {"activity UPDATE", TKind::Change, false,
       "update activity set sow_mth=:a, sow_wk=:b, harvest_mth=:c, harvest_wk=:d, plant_id=0, "
       "variety_id=:e where activity_id=:f",
       "update activity set sow_mth=?1, sow_wk=?2, harvest_mth=?3, harvest_wk=?4, plant_id=0, "
       "variety_id=?5 where activity_id=?6",
       [](int64_t k, const TScale& s) {
         // Activity ids Activities() down by k % (Activities()/2). At 3000 that is 1000 down to
         // 926 for 75 executions. Each is moved onto variety 2p with plant_id 0.
         return TArgs{I(1 + (k + 2) % 12), I(1 + k % 4), I(1 + (k + 7) % 12), I(2),
                      I(2 * ChangedPlant(k, s)), I(s.Activities() - k % (s.Activities() / 2))};
       }},
      {"schedule DELETE of an activity", TKind::Change, false,
       "delete from schedule where activity_id = :a",
       "delete from schedule where activity_id = ?1",
       [](int64_t k, const TScale& s) { return TArgs{I(s.Activities() - k % (s.Activities() / 2))}; }},
      {"schedule INSERT", TKind::Change, false,
       "insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
       "wk_start) values(:a, :b, 0, :c, :d, :e)",
       "insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
       "wk_start) values(?1, ?2, 0, ?3, ?4, ?5)",
       [](int64_t k, const TScale& s) {
         // Re-adds one schedule row to each activity whose rows the shape before it deleted, using
         // the same id formula.
         return TArgs{I(s.Activities() - k % (s.Activities() / 2)), I(1 + k % 4),
                      I(2 * ChangedPlant(k, s)), I(1 + (k + 2) % 12), I(1 + k % 4)};
       }},
      {"DELETE chain: schedule", TKind::Change, false,
       "delete from schedule where plant_id = :a or variety_id in (select variety_id from "
       "variety where plant_id = :b)",
       "delete from schedule where plant_id = ?1 or variety_id in (select variety_id from "
       "variety where plant_id = ?2)",
       [](int64_t k, const TScale& s) { return TArgs{I(DeletedPlant(k, s)), I(DeletedPlant(k, s))}; }},
      {"DELETE chain: activity", TKind::Change, false,
       "delete from activity where plant_id = :a or variety_id in (select variety_id from "
       "variety where plant_id = :b)",
       "delete from activity where plant_id = ?1 or variety_id in (select variety_id from "
       "variety where plant_id = ?2)",
       [](int64_t k, const TScale& s) { return TArgs{I(DeletedPlant(k, s)), I(DeletedPlant(k, s))}; }},
      {"DELETE chain: variety", TKind::Change, false,
       "delete from variety where plant_id = :a", "delete from variety where plant_id = ?1",
       [](int64_t k, const TScale& s) { return TArgs{I(DeletedPlant(k, s))}; }},
      {"DELETE chain: plant", TKind::Change, false,
       "delete from plant where plant_id = :a", "delete from plant where plant_id = ?1",
       [](int64_t k, const TScale& s) { return TArgs{I(DeletedPlant(k, s))}; }},
  };
  // Returned by reference: the names and texts stay at fixed addresses for the program's life.
  return shapes;
}

// An empty filter selects every shape. Otherwise the match is a plain, case-sensitive substring of
// the name.
bool Selected(const TShape& shape) {
  // The filter skips shapes both in the correctness checks and in the timed runs. The table
  // comparisons after the load and after the changes still run in full.
  return gShapes.empty() || std::string(shape.Name).find(gShapes) != std::string::npos;
}

// Executions of a shape per round.
int64_t Executions(const TShape& shape, const TScale& s) {
  // Changes are capped at Plants()/4 so the delete chain never needs more plants than DeletedPlant
  // can name. At 3000 that is min(100, 75) = 75.
  if (shape.Kind != TKind::Read) return std::min<int64_t>(gOps, s.Plants() / 4);
  // Heavy reads scale inversely with the rows: 300000 / 3000 = 100 executions, and at 100 000 rows
  // the floor of 3 applies.
  if (shape.Heavy) return std::max<int64_t>(3, 300000 / s.Schedule);
  // Light reads: 1000 executions at the default gOps.
  return gOps * 10;
}

// The whole tables, compared after the changes.
const char* const kTableReads[] = {
    "select plant_id, plant_name, dys_germination_start, dys_germination_end, wks_mature_start, "
    "wks_mature_end, wks_thin, wks_transplant from plant",
    "select variety_id, plant_id, variety_name, dys_germination_start, dys_germination_end, "
    "wks_mature_start, wks_mature_end, wks_thin, wks_transplant, notes from variety",
    "select activity_id, activity_type_id, plant_id, variety_id, sow_mth, sow_wk, harvest_mth, "
    "harvest_wk from activity",
    "select activity_type_id, activity_type, colour_value, sort_order from activity_type",
    "select activity_id, activity_type_id, plant_id, variety_id, mth_start, wk_start from "
    "schedule",
    "select setting_key, setting_value from setting",
};

// The rows both sides load, as (our text, SQLite text, values) in order.
struct TLoadRow {
  // Indexes kLoadOurs and kLoadPeer alike (0 plant ... 5 setting), so both sides insert the same
  // row with their own text.
  int Table;  // index into kLoadTexts
  // Positional values for that table's parameters.
  TArgs Args;
};
// Plant, variety, activity and schedule ids are left to the engine. The loader relies on plants
// getting keys 1, 2, ... in insert order, since variety rows refer to plant (v + 1) / 2.
const char* const kLoadOurs[] = {
    "insert into plant(plant_name, dys_germination_start, dys_germination_end, wks_mature_start, "
    "wks_mature_end, wks_thin, wks_transplant) values(:a, :b, :c, :d, :e, :f, :g)",
    "insert into variety(plant_id, variety_name, dys_germination_start, dys_germination_end, "
    "wks_mature_start, wks_mature_end, wks_thin, wks_transplant, notes) values(:a, :b, :c, :d, "
    ":e, :f, :g, :h, :i)",
    "insert into activity(activity_type_id, plant_id, variety_id, sow_mth, sow_wk, harvest_mth, "
    "harvest_wk) values(1, :a, :b, :c, :d, :e, :f)",
    "insert into activity_type(activity_type_id, activity_type, colour_value, sort_order) "
    "values(:a, :b, :c, :d)",
    "insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
    "wk_start) values(:a, :b, :c, :d, :e, :f)",
    "insert into setting(setting_key, setting_value) values(:a, :b)",
};
// SQLite twins of kLoadOurs, in the same table order.
const char* const kLoadPeer[] = {
    "insert into plant(plant_name, dys_germination_start, dys_germination_end, wks_mature_start, "
    "wks_mature_end, wks_thin, wks_transplant) values(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
    "insert into variety(plant_id, variety_name, dys_germination_start, dys_germination_end, "
    "wks_mature_start, wks_mature_end, wks_thin, wks_transplant, notes) values(?1, ?2, ?3, ?4, "
    "?5, ?6, ?7, ?8, ?9)",
    "insert into activity(activity_type_id, plant_id, variety_id, sow_mth, sow_wk, harvest_mth, "
    "harvest_wk) values(1, ?1, ?2, ?3, ?4, ?5, ?6)",
    "insert into activity_type(activity_type_id, activity_type, colour_value, sort_order) "
    "values(?1, ?2, ?3, ?4)",
    "insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
    "wk_start) values(?1, ?2, ?3, ?4, ?5, ?6)",
    "insert into setting(setting_key, setting_value) values(?1, ?2)",
};
// The number of entries in each of kLoadOurs and kLoadPeer.
constexpr int kLoadTables = 6;

// Rows in dependency order: plants, varieties, activities, the four activity types, schedule rows,
// settings.
std::vector<TLoadRow> LoadRows(const TScale& s) {
  // The same vector is handed to both sides, so they receive identical values in identical order.
  std::vector<TLoadRow> rows;
  // Plant p gets name Name("", p) and small week and day values cycled by p.
  for (int64_t p = 1; p <= s.Plants(); ++p)
    rows.push_back({0, {T(Name("", p)), I(5 + p % 4), I(9 + p % 5), I(8 + p % 6), I(10 + p % 7),
                        I(p % 3), I(p % 5)}});
  // v % 2 - 1 gives wks_thin -1 for even v and 0 for odd v. Every third variety gets an empty
  // notes text, which our side stores as null.
  for (int64_t v = 1; v <= s.Varieties(); ++v)
    rows.push_back({1, {I((v + 1) / 2), T(Name("V", v)), I(v % 3), I(v % 4), I(v % 9), I(v % 11),
                        I(v % 2 - 1), I(v % 3), T(v % 3 == 0 ? "" : "notes of " + Name("", v))}});
  // Even activities belong to a plant (variety_id 0); odd ones belong to a variety (plant_id 0).
  for (int64_t a = 1; a <= s.Activities(); ++a) {
    // The same test is repeated for the schedule rows below, so a schedule row names the same
    // plant or variety as its activity.
    const bool ofPlant = a % 2 == 0;
    // Mix + 1 keeps the id within 1..Plants() or 1..Varieties(), so every reference matches a
    // loaded row.
    rows.push_back({2, {I(ofPlant ? 1 + Mix(a, static_cast<int32_t>(s.Plants())) : 0),
                        I(ofPlant ? 0 : 1 + Mix(a, static_cast<int32_t>(s.Varieties()))),
                        I(1 + Mix(a + 1, 12)), I(1 + Mix(a + 2, 4)), I(1 + Mix(a + 3, 12)),
                        I(1 + Mix(a + 4, 4))}});
  }
  // activity_type ids are inserted explicitly as 1..4, matching the 1 + k % 4 values used by the
  // shapes.
  const char* kinds[] = {"Sow", "Transplant", "Harvest", "Thin"};
  // Stored and compared as integers only.
  const int32_t colours[] = {32768, 16711680, 255, 65535};
  // The grid orders by these within a week.
  const int32_t orders[] = {1, 2, 4, 3};
  // Table index 3 is activity_type.
  for (int t = 0; t < 4; ++t) rows.push_back({3, {I(t + 1), T(kinds[t]), I(colours[t]), I(orders[t])}});
  // S rows: row r goes to activity 1 + r % Activities() and type 1 + r % 4.
  for (int64_t r = 0; r < s.Schedule; ++r) {
    // With S = 3000 and 1000 activities, activities 1..1000 each appear at r, r + 1000 and r +
    // 2000.
    const int64_t a = 1 + r % s.Activities();
    // Same even/odd split as in the activity rows above.
    const bool ofPlant = a % 2 == 0;
    rows.push_back({4, {I(a), I(1 + r % 4), I(ofPlant ? 1 + Mix(a, static_cast<int32_t>(s.Plants())) : 0),
                        I(ofPlant ? 0 : 1 + Mix(a, static_cast<int32_t>(s.Varieties()))),
                        I(1 + Mix(r, 12)), I(1 + Mix(r + 9, 4))}});
  }
  // The first five keys are the ones the settings reads and updates look for.
  const char* keys[] = {"window_maximised", "window_top", "window_left", "window_height",
                        "window_width", "last_window"};
  // Kept as text, the way the setting table holds them.
  const char* values[] = {"0", "144", "164", "480", "696", "grid"};
  // Table index 5 is setting.
  for (int i = 0; i < 6; ++i) rows.push_back({5, {T(keys[i]), T(values[i])}});
  return rows;
}

// Rows as sorted texts: fields joined by "/", a null "-".
using TRowTexts = std::vector<std::string>;

// ---- Ours ------------------------------------------------------------------------------------

constexpr char kPassword[] = "Sb7-qWm2#Lr9xTe4!Kd8vNa5&Hc1zYp6";

// Our side: one database component on a disk file, plus a cache of prepared queries keyed by their
// text.
class TOurs {
 public:
  // Builds a new file, opens it, and runs the application schema on it. When Encrypted is set, the
  // same key settings are applied to both components that touch the file.
  TOurs(const std::string& File, bool Encrypted) {
    // Applied before CreateDatabase and before Open, since both of them work with the file's
    // contents.
    auto key = [&](TVLMDatabase& db) {
      if (!Encrypted) return;
      db.CryptoParams().SetCryptoAlgorithm(craBlowfish);
      db.CryptoParams().SetCryptoMode(acmCTS);
      db.CryptoParams().SetKeySize(56);
      db.CryptoParams().SetUseInitVector(false);
      db.CryptoParams().SetPassword(kPassword);
    };
    // A first component only creates the file. It is deleted before the working component opens
    // the same file.
    auto* creator = NewComponent<TVLMDatabase>(&FForm);
    creator->SetDatabaseName("Creator");
    creator->SetDatabaseFileName(File);
    key(*creator);
    creator->CreateDatabase();
    delete creator;
    // The working database. Its name "Sowbrook" is what every query's SetDatabaseName refers to.
    FDatabase = NewComponent<TVLMDatabase>(&FForm);
    FDatabase->SetDatabaseName("Sowbrook");
    FDatabase->SetDatabaseFileName(File);
    // Lock settings for the file, set before Open.
    FDatabase->LockParams().SetLockParams({2, 1});
    key(*FDatabase);
    FDatabase->Open();
    // A one-off query for the schema script. It is not cached and goes away at the end of the
    // constructor.
    TVLMQuery script(nullptr);
    script.SetDatabaseName("Sowbrook");
    // The schema script takes no values, so no parameter check is wanted.
    script.SetParamCheck(false);
    script.SQL().SetText(bench_support::AppSchemaScript());
    script.ExecSQL();
  }
  // Queries are released first, while the database they name is still open; then the database is
  // closed and freed.
  ~TOurs() {
    FQueries.clear();
    FDatabase->Close();
    delete FDatabase;
  }
  // The object owns the database component and the prepared queries, so copying is forbidden.
  TOurs(const TOurs&) = delete;
  TOurs& operator=(const TOurs&) = delete;

  // A query with Text, prepared once.
  std::unique_ptr<TVLMQuery> Make(const std::string& Text) {
    // Unowned (nullptr). The unique_ptr is the only thing that frees it.
    auto query = std::make_unique<TVLMQuery>(nullptr);
    query->SetDatabaseName("Sowbrook");
    query->SQL().SetText(Text);
    // Prepared once; later executions only rebind values.
    query->Prepare();
    return query;
  }
  // The first call for a text creates and prepares it. Change texts are not run before timing, so
  // their preparation falls into the first timed execution, on both sides alike.
  TVLMQuery& Query(const std::string& Text) {
    // operator[] inserts an empty slot for a text not seen before.
    auto& slot = FQueries[Text];
    if (slot == nullptr) slot = Make(Text);
    return *slot;
  }
  // Binds Args[i] to the i-th parameter. Args must not hold more values than the text has
  // parameters.
  static void Bind(TVLMQuery& Query, const TArgs& Args) {
    for (size_t i = 0; i < Args.size(); ++i) {
      // Position i, not name, decides the parameter, so the order of :a, :b, ... in the text is
      // the order of Args.
      TParam* param = Query.Params().Items(static_cast<int32_t>(i));
      if (Args[i].IsText)
        param->SetAsString(Args[i].Text);
      else
        param->SetAsInteger(Args[i].Int);
    }
  }
  // Runs a read; answers its rows' count and, when `rows` is given, their texts.
  int64_t Read(const std::string& Text, const TArgs& Args, TRowTexts* Rows = nullptr) {
    // Read texts are cached too, so a timed loop reopens the prepared query.
    TVLMQuery& query = Query(Text);
    Bind(query, Args);
    // Open runs the statement with the values just bound.
    query.Open();
    int64_t count = 0;
    // Taken once per execution; all rows of one open have the same fields.
    const int32_t fields = query.Fields().Count();
    // Every row is visited even when Rows is null, so timing includes reading each field.
    while (!query.Eof()) {
      std::string row;
      for (int32_t i = 0; i < fields; ++i) {
        TField* field = query.Fields()[i];
        // A null field becomes "-", and SQLite's reader does the same, so the two sides compare
        // equal.
        const std::string value = field->IsNull() ? std::string("-") : field->AsString();
        if (Rows != nullptr) row += (i == 0 ? "" : "/") + value;
      }
      // Fields are joined by "/", producing texts like "3/Sow/32768".
      if (Rows != nullptr) Rows->push_back(row);
      ++count;
      query.Next();
    }
    // Closed so the next execution can reopen after rebinding.
    query.Close();
    return count;
  }
  // Outside a transaction the change commits by itself. The wall-clock time therefore includes the
  // flush of the file.
  void Change(const std::string& Text, const TArgs& Args) {
    TVLMQuery& query = Query(Text);
    Bind(query, Args);
    query.ExecSQL();
  }
  // The insert with its key read back from the first row.
  int32_t InsertKey(const std::string& Text, const TArgs& Args) {
    TVLMQuery& query = Query(Text);
    Bind(query, Args);
    query.Open();
    // Field 0 of the first row is the new key. It is compared with SQLite's last_insert_rowid for
    // the same k.
    const int32_t key = query.Fields()[0]->AsInteger();
    query.Close();
    return key;
  }
  // One transaction for the whole load. It is untimed and ends with one commit.
  void Load(const std::vector<TLoadRow>& Rows) {
    FDatabase->StartTransaction();
    // Load texts go through the same cache as the shapes, so each of the six is prepared once.
    for (const TLoadRow& row : Rows) Change(kLoadOurs[row.Table], row.Args);
    FDatabase->Commit();
  }

 private:
  // Owner of the database components. As the first member it is destroyed last.
  TComponent FForm{nullptr};
  // Owned here: created in the constructor and deleted in the destructor.
  TVLMDatabase* FDatabase = nullptr;
  // Keyed by the exact text, so shapes with equal texts would share one query.
  std::map<std::string, std::unique_ptr<TVLMQuery>> FQueries;
};

// ---- SQLite ----------------------------------------------------------------------------------

const char* const kPeerSchema =
    "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
    "create table plant (plant_id integer primary key autoincrement, plant_name varchar(100), "
    "dys_germination_start integer, dys_germination_end integer, wks_mature_start integer, "
    "wks_mature_end integer, wks_thin integer, wks_transplant integer);"
    "create table variety (variety_id integer primary key autoincrement, plant_id integer, "
    "variety_name varchar(50), dys_germination_start integer, dys_germination_end integer, "
    "wks_mature_start integer, wks_mature_end integer, wks_thin integer, wks_transplant integer, "
    "notes text);"
    "create index ix_variety_plant on variety (plant_id);"
    "create table activity (activity_id integer primary key autoincrement, activity_type_id "
    "integer default 1, plant_id integer, variety_id integer, sow_mth integer, sow_wk integer, "
    "harvest_mth integer, harvest_wk integer);"
    "create index ix_activity_plant on activity (plant_id);"
    "create index ix_activity_variety on activity (variety_id);"
    "create table activity_type (activity_type_id integer primary key, activity_type "
    "varchar(40), colour_value integer, sort_order integer);"
    "create table schedule (activity_id integer, activity_type_id integer, plant_id integer, "
    "variety_id integer, mth_start integer, wk_start integer);"
    "create index ix_schedule_activity on schedule (activity_id);"
    "create index ix_schedule_plant on schedule (plant_id);"
    "create index ix_schedule_variety on schedule (variety_id);"
    "create table setting (setting_key varchar(40), setting_value varchar(255));"
    "create index ix_setting_key on setting (setting_key);";

// SQLite's side: one connection on a file, plus a cache of prepared statements keyed by their
// text. Its methods mirror TOurs so RunRound can call both sides the same way.
class TPeer {
 public:
  // Creates the file if it is absent. RunRound removes any earlier file first, so the schema
  // always meets an empty database.
  explicit TPeer(const std::string& File) {
    if (sqlite3_open_v2(File.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
      throw std::runtime_error("SQLite could not open " + File);
    // sqlite3_exec runs every statement of the schema text in turn and stops at the first error.
    Exec(kPeerSchema);
  }
  // Every cached statement is finalized before the connection is closed; sqlite3_close would fail
  // while statements remain.
  ~TPeer() {
    for (auto& [text, stmt] : FStatements) sqlite3_finalize(stmt);
    sqlite3_close(FDb);
  }
  TPeer(const TPeer&) = delete;
  TPeer& operator=(const TPeer&) = delete;

  // Any failure becomes an exception carrying SQLite's message, which BM_SQLShapes reports as a
  // failed run.
  void Exec(const char* Sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, Sql, nullptr, nullptr, &error) != SQLITE_OK) {
      // error can be null even on failure, so "?" stands in for the message.
      const std::string message = error != nullptr ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error("SQLite: " + message);
    }
  }
  // A text is prepared on its first use and reused after that.
  sqlite3_stmt* Statement(const std::string& Text) {
    // The map slot starts as nullptr for a text not seen before.
    sqlite3_stmt*& stmt = FStatements[Text];
    // A failed prepare throws. The null slot remains, so a later call would try to prepare again.
    if (stmt == nullptr && sqlite3_prepare_v2(FDb, Text.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error("SQLite could not prepare: " + Text + ": " + sqlite3_errmsg(FDb));
    return stmt;
  }
  // Resets the statement and binds all of Args anew. SQLite keeps old bindings across a reset, so
  // each execution must bind every parameter.
  sqlite3_stmt* Bound(const std::string& Text, const TArgs& Args) {
    sqlite3_stmt* stmt = Statement(Text);
    sqlite3_reset(stmt);
    for (size_t i = 0; i < Args.size(); ++i) {
      // SQLite's parameter numbers start at 1.
      const int at = static_cast<int>(i) + 1;
      // SQLITE_STATIC binds the string's buffer without a copy, so Args must outlive the step.
      // Every caller steps while its Args is still in scope.
      if (Args[i].IsText)
        sqlite3_bind_text(stmt, at, Args[i].Text.data(), static_cast<int>(Args[i].Text.size()),
                          SQLITE_STATIC);
      else
        sqlite3_bind_int(stmt, at, Args[i].Int);
    }
    return stmt;
  }
  // Mirrors TOurs::Read: it returns the count, and the row texts only when Rows is given.
  int64_t Read(const std::string& Text, const TArgs& Args, TRowTexts* Rows = nullptr) {
    sqlite3_stmt* stmt = Bound(Text, Args);
    int64_t count = 0;
    // Taken once; a prepared statement's column count is fixed.
    const int columns = sqlite3_column_count(stmt);
    int rc;
    // Steps until no row is left. Any result other than SQLITE_DONE after the rows is an error.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < columns; ++i) {
        // The engine keeps an empty text as null: an empty text reads as "-" here too.
        const unsigned char* text = sqlite3_column_text(stmt, i);
        // Integers come back as their decimal text, so they compare with our AsString.
        if (Rows != nullptr)
          row += (i == 0 ? "" : "/") + (text == nullptr || *text == 0
                                            ? std::string("-")
                                            : std::string(reinterpret_cast<const char*>(text)));
      }
      if (Rows != nullptr) Rows->push_back(row);
      ++count;
    }
    // Throws before the reset, so the statement stays unreset only when the run is ending anyway.
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(FDb));
    // The reset ends the read, so the statement can be rebound next time.
    sqlite3_reset(stmt);
    return count;
  }
  // A change must finish in one step with SQLITE_DONE. In autocommit that step also commits the
  // change.
  void Change(const std::string& Text, const TArgs& Args) {
    sqlite3_stmt* stmt = Bound(Text, Args);
    if (sqlite3_step(stmt) != SQLITE_DONE)
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(FDb));
    sqlite3_reset(stmt);
  }
  // Runs the insert, then a separate read of last_insert_rowid on the same connection.
  int32_t InsertKey(const std::string& Text, const std::string& KeyText, const TArgs& Args) {
    Change(Text, Args);
    // KeyText is cached like any other statement, keyed by its text.
    sqlite3_stmt* key = Statement(KeyText);
    sqlite3_reset(key);
    if (sqlite3_step(key) != SQLITE_ROW)
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(FDb));
    // Read as 32 bits, like our AsInteger, so the two keys compare directly.
    const int32_t value = sqlite3_column_int(key, 0);
    sqlite3_reset(key);
    return value;
  }
  // One explicit transaction for the load, like TOurs::Load.
  void Load(const std::vector<TLoadRow>& Rows) {
    Exec("BEGIN");
    for (const TLoadRow& row : Rows) Change(kLoadPeer[row.Table], row.Args);
    Exec("COMMIT");
  }

 private:
  // Opened in the constructor, closed in the destructor.
  sqlite3* FDb = nullptr;
  // Finalized in the destructor.
  std::map<std::string, sqlite3_stmt*> FStatements;
};

// ---- The run ---------------------------------------------------------------------------------

struct TShapeFigures {
  // Both clocks are recorded for every shape. PrintSummary shows processor time for reads and
  // wall-clock time for changes, and the processor times in the last columns for every shape.
  TSamples OursCpu, PeerCpu, OursWall, PeerWall;
};
// Per configuration ("plain", "blowfish"), per shape.
std::map<std::string, std::vector<TShapeFigures>> gFigures;
// Counted rounds per cipher; zero means the cipher is left out of the summary.
std::map<std::string, int64_t> gRoundsRun;
// One note per difference found. Any entry makes the exit code 2.
std::vector<std::string> gDifferences;
// Kept as a global because SkipWithError is handed its c_str(), which must stay valid after the
// catch.
std::string gFailure;

// Built on the first call. The folder name carries the steady clock's tick count, so separate runs
// get separate folders.
std::string Folder() {
  static const std::string folder = [] {
    const char* base = std::getenv("SOWBROOK_BENCH_DIR");
    // SOWBROOK_BENCH_DIR when set, else the system temporary folder.
    std::filesystem::path root = base != nullptr ? std::filesystem::path(base)
                                                 : std::filesystem::temp_directory_path();
    std::filesystem::path dir = root / ("sowbrook-bench-sql-" +
                                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    // Creates any missing parent folders too.
    std::filesystem::create_directories(dir);
    return dir.string();
  }();
  // PrintSummary removes this folder with everything in it.
  return folder;
}

// Takes the rows by value and sorts that copy, leaving the caller's rows untouched.
TRowTexts Sorted(TRowTexts rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Expects both lists already sorted. It records the two sizes and the first differing pair at the
// same index.
void Compare(const std::string& What, const TRowTexts& Ours, const TRowTexts& Peer) {
  // Equal lists, including two empty ones, leave no note.
  if (Ours == Peer) return;
  std::string note = What + ": ours " + std::to_string(Ours.size()) + " rows, SQLite " +
                     std::to_string(Peer.size());
  // If the lists differ only in length, no first difference is named, only the sizes.
  for (size_t i = 0; i < std::min(Ours.size(), Peer.size()); ++i)
    if (Ours[i] != Peer[i]) {
      note += "; first difference: ours \"" + Ours[i] + "\", SQLite \"" + Peer[i] + "\"";
      break;
    }
  // Collected here; PrintSummary prints at most 20 of them.
  gDifferences.push_back(note);
}

// Both sides' whole tables compared.
void CompareTables(const std::string& When, TOurs& ours, TPeer& peer) {
  // Each table is read whole and unordered, then compared after sorting. The shapes' filter does
  // not apply here.
  for (const char* text : kTableReads) {
    TRowTexts a, b;
    // Table reads go through the query cache too, so repeat comparisons reuse the prepared texts.
    ours.Read(text, {}, &a);
    peer.Read(text, {}, &b);
    Compare(When + ", " + text, Sorted(a), Sorted(b));
  }
}

// Times one whole loop of count executions and adds one sample per clock, in microseconds per
// execution.
template <typename F>
void Timed(TSamples& cpu, TSamples& wall, int64_t count, F&& step) {
  // Wall time starts first and ends last, so it encloses the processor-time span.
  const auto wallStart = std::chrono::steady_clock::now();
  const auto cpuStart = bench_support::TPhaseClock::now();
  step();
  // The helper's nanoseconds divided by 1000 give microseconds.
  cpu.Add(bench_support::NsPerItemSince(cpuStart, count) / 1000.0);
  // The divisor is at least 1, so a count of zero cannot divide by zero.
  wall.Add(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wallStart)
               .count() /
           static_cast<double>(std::max<int64_t>(count, 1)));
}

// One round for one cipher: fresh files, the load, the correctness checks, every selected shape on
// both sides, then a whole-table comparison. Counted false runs the same work but throws the times
// away.
void RunRound(const std::string& Cipher, int64_t Round, const TScale& scale, bool Counted) {
  // The warm-up also uses round 0, so it shares the file names of counted round 0. That is why the
  // files are removed first.
  const std::string stem = Folder() + "/r" + std::to_string(Round) + "-" + Cipher;
  std::filesystem::remove(stem + ".vdb");
  std::filesystem::remove(stem + ".sqlite");
  const std::vector<TShape>& shapes = Shapes();
  // Created on first use and sized to the shapes, so figures[i] always exists for shape i.
  std::vector<TShapeFigures>& figures = gFigures[Cipher];
  figures.resize(shapes.size());
  {
    TOurs ours(stem + ".vdb", Cipher == "blowfish");
    TPeer peer(stem + ".sqlite");
    const std::vector<TLoadRow> rows = LoadRows(scale);
    ours.Load(rows);
    peer.Load(rows);
    // Compared once per cipher after the load: in the warm-up, and again in counted round 0.
    if (Round == 0) CompareTables("after the load (" + Cipher + ")", ours, peer);
    // Every read shape gives the same rows on both sides before it is timed.
    for (const TShape& shape : shapes) {
      if (shape.Kind != TKind::Read || !Selected(shape)) continue;
      // Three value sets (k = 0, 1, 2). This also prepares every read text before its timing
      // starts.
      for (int64_t k = 0; k < 3; ++k) {
        TRowTexts a, b;
        // Our engine and SQLite may break ORDER BY ties differently, so the rows are compared
        // sorted.
        ours.Read(shape.Ours, shape.Args(k, scale), &a);
        peer.Read(shape.Peer, shape.Args(k, scale), &b);
        Compare(std::string(shape.Name) + " (" + Cipher + ")", Sorted(a), Sorted(b));
      }
    }
    for (size_t i = 0; i < shapes.size(); ++i) {
      const TShape& shape = shapes[i];
      if (!Selected(shape)) continue;
      // Both sides run the same n for a shape, with the same values for each k.
      const int64_t n = Executions(shape, scale);
      TShapeFigures scratch;
      // Uncounted rounds write into scratch, which is dropped at the end of the iteration.
      TShapeFigures& f = Counted ? figures[i] : scratch;
      int64_t keysDiffer = 0;
      // Filled only by InsertKey shapes, in k order, for the comparison after both sides have run.
      std::vector<int32_t> ourKeys, peerKeys;
      auto runOurs = [&] {
        Timed(f.OursCpu, f.OursWall, n, [&] {
          for (int64_t k = 0; k < n; ++k) {
            // Built inside the timed loop on both sides, so the cost of building the values
            // appears in both times.
            const TArgs args = shape.Args(k, scale);
            if (shape.Kind == TKind::Read)
              ours.Read(shape.Ours, args);
            else if (shape.Kind == TKind::Change)
              ours.Change(shape.Ours, args);
            else
              ourKeys.push_back(ours.InsertKey(shape.Ours, args));
          }
        });
      };
      auto runPeer = [&] {
        Timed(f.PeerCpu, f.PeerWall, n, [&] {
          for (int64_t k = 0; k < n; ++k) {
            const TArgs args = shape.Args(k, scale);
            if (shape.Kind == TKind::Read)
              peer.Read(shape.Peer, args);
            else if (shape.Kind == TKind::Change)
              peer.Change(shape.Peer, args);
            else
              peerKeys.push_back(peer.InsertKey(shape.Peer, shape.PeerKey, args));
          }
        });
      };
      // Which side runs first is left to RunInOrder. It is given Round + i, which changes from
      // shape to shape and from round to round.
      bench_support::RunInOrder({runOurs, runPeer}, static_cast<size_t>(Round + i));
      // Compares keys pairwise up to the shorter list. A difference in count is caught just below.
      for (size_t k = 0; k < ourKeys.size() && k < peerKeys.size(); ++k)
        if (ourKeys[k] != peerKeys[k]) ++keysDiffer;
      if (keysDiffer != 0 || ourKeys.size() != peerKeys.size())
        gDifferences.push_back(std::string(shape.Name) + " (" + Cipher +
                               "): the keys read back differ");
    }
    // Compared after every round, warm-up included. A change shape that drifted on one side shows
    // up here.
    CompareTables("after the changes (" + Cipher + ", round " + std::to_string(Round) + ")", ours,
                  peer);
  }
  // Removed once both sides have closed their files.
  std::filesystem::remove(stem + ".vdb");
  std::filesystem::remove(stem + ".sqlite");
  // Counted only when the whole round finished. An exception skips this, so the summary never
  // counts a partial round.
  if (Counted) ++gRoundsRun[Cipher];
}

// The single benchmark. It runs the warm-up and then every counted round inside one iteration.
void BM_SQLShapes(benchmark::State& state) {
  // Holds the access layer's setup for the whole run.
  TVLMMainScope access;
  // Register the SQL processor and expressions before any query is prepared. They are unset again
  // after the loop.
  VLMRegisterSQLProcessor();
  VLMRegisterSQLExpressions();
  // Runs once, since the benchmark is registered with Iterations(1).
  for (auto _ : state) {
    try {
      TScale scale;
      scale.Schedule = gRows;
      TScale warm;
      // The warm-up uses at most 600 schedule rows, which is 60 plants, 120 varieties and 200
      // activities.
      warm.Schedule = std::min<int64_t>(gRows, 600);
      // One uncounted round per cipher, which prepares the process before the counted rounds.
      for (const std::string& cipher : gCiphers) RunRound(cipher, 0, warm, false);
      // Ciphers alternate within each round, so each cipher's rounds are spread across the run.
      for (int64_t round = 0; round < gRounds; ++round)
        for (const std::string& cipher : gCiphers) RunRound(cipher, round, scale, true);
    } catch (const EVLMException& e) {
      gFailure = e.Message();
      state.SkipWithError(gFailure.c_str());
    } catch (const std::exception& e) {
      gFailure = e.what();
      state.SkipWithError(gFailure.c_str());
    }
  }
  // Undoes the registrations above once all rounds are done.
  VLMSetSQLProcessorFactory(nullptr);
  VLMSetExpressionFactory(nullptr);
}

// Real time in milliseconds for the benchmark line. The per-shape figures are printed by
// PrintSummary.
BENCHMARK(BM_SQLShapes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Set by PrintSummary and returned by main when the benchmark runner itself succeeded.
int gExitCode = 0;

// Runs after the benchmarks. It prints one table per cipher that completed at least one counted
// round, then the comparison verdict, and removes the folder.
void PrintSummary(const bench_support::TRunFiguresReporter&) {
  // The scale is rebuilt from gRows, so the counts printed are those of the counted rounds, not
  // the warm-up.
  TScale scale;
  scale.Schedule = gRows;
  std::printf(
      "\nThe application's statements: the query component on a disk file vs SQLite prepared "
      "statements on a file\n(journal_mode=DELETE, synchronous=FULL); %lld plants, %lld "
      "varieties, %lld activities, %lld schedule rows\n",
      static_cast<long long>(scale.Plants()), static_cast<long long>(scale.Varieties()),
      static_cast<long long>(scale.Activities()), static_cast<long long>(scale.Schedule));
  std::printf(
      "microseconds per execution, median over the rounds; reads in processor time, changes in "
      "wall-clock time;\nratio = ours / SQLite (goal <= 1.0), '*' above 1.0\n");
  // Rows follow the order of the shapes.
  const std::vector<TShape>& shapes = Shapes();
  for (const std::string& cipher : gCiphers) {
    // A cipher whose rounds all failed is left out of the table.
    if (gRoundsRun[cipher] == 0) continue;
    std::printf("\nour file: %s, %lld rounds\n", cipher.c_str(),
                static_cast<long long>(gRoundsRun[cipher]));
    std::printf("%-32s %6s %11s %11s %8s   %11s %11s\n", "shape", "execs", "ours", "SQLite",
                "ratio", "ours cpu", "SQLite cpu");
    const std::vector<TShapeFigures>& figures = gFigures[cipher];
    // figures can be shorter than the shapes only if no round ran for this cipher, and that case
    // is skipped above.
    for (size_t i = 0; i < shapes.size() && i < figures.size(); ++i) {
      if (!Selected(shapes[i])) continue;
      const TShapeFigures& f = figures[i];
      const bool read = shapes[i].Kind == TKind::Read;
      // Reads use processor time and changes use wall-clock time; InsertKey counts as a change.
      const double o = read ? f.OursCpu.Median() : f.OursWall.Median();
      const double p = read ? f.PeerCpu.Median() : f.PeerWall.Median();
      // A zero SQLite median gives a ratio of 0 instead of a division by zero.
      const double ratio = p > 0 ? o / p : 0.0;
      // The execution count is recomputed with Executions, matching what each counted round ran.
      std::printf("%-32s %6lld %11.2f %11.2f %7.2f%s   %11.2f %11.2f\n", shapes[i].Name,
                  static_cast<long long>(Executions(shapes[i], scale)), o, p, ratio,
                  ratio > 1.0 ? "*" : " ", f.OursCpu.Median(), f.PeerCpu.Median());
    }
  }
  // A failure takes exit code 3, ahead of the 2 for differences.
  if (!gFailure.empty()) {
    std::printf("\ndid not run to the end: %s\n", gFailure.c_str());
    gExitCode = 3;
  }
  std::printf("\nevery read shape gave the same rows on both sides, and after the changes both "
              "held the same rows: %s\n",
              gDifferences.empty() ? "yes" : "NO");
  // Only the first 20 notes are printed, though any note at all makes the verdict "NO".
  for (size_t i = 0; i < gDifferences.size() && i < 20; ++i)
    std::printf("  %s\n", gDifferences[i].c_str());
  // Applied only when no failure already set 3.
  if (!gDifferences.empty() && gExitCode == 0) gExitCode = 2;
  // Removal errors are ignored, so a locked or missing folder does not change the exit code.
  std::error_code ignored;
  // Folder() creates the folder if no round ever called it, then removes it right away.
  std::filesystem::remove_all(Folder(), ignored);
}

// Environment values come first, and flags override them. Flags this file understands are removed
// from argv, so the benchmark library never sees them.
void TakeArguments(int& argc, char** argv) {
  // The helper supplies the default when the variable is not set.
  gRows = bench_support::PositiveFromEnvironment("SOWBROOK_BENCH_ROWS", 3000);
  gRounds = bench_support::PositiveFromEnvironment("SOWBROOK_BENCH_ROUNDS", 3);
  gOps = bench_support::PositiveFromEnvironment("SOWBROOK_BENCH_OPS", 100);
  // Read here, so a --shapes flag later in argv still takes precedence.
  if (std::getenv("SOWBROOK_BENCH_SHAPES") != nullptr) gShapes = std::getenv("SOWBROOK_BENCH_SHAPES");
  std::string ciphers = std::getenv("SOWBROOK_BENCH_CIPHERS") != nullptr
                            ? std::getenv("SOWBROOK_BENCH_CIPHERS")
                            : "";
  // argv[0] is kept; unknown arguments are compacted down from index 1.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // --rows is floored at 30; an unreadable number gives 0, which also becomes 30. A later
    // --large or --rows wins over an earlier one.
    if (arg.rfind("--rows=", 0) == 0)
      gRows = std::max<int64_t>(30, std::atoll(arg.c_str() + 7));
    else if (arg == "--large")
      gRows = 100000;
    else if (arg.rfind("--rounds=", 0) == 0)
      gRounds = std::max<int64_t>(1, std::atoll(arg.c_str() + 9));
    else if (arg.rfind("--ops=", 0) == 0)
      gOps = std::max<int64_t>(1, std::atoll(arg.c_str() + 6));
    else if (arg.rfind("--ciphers=", 0) == 0)
      ciphers = arg.substr(10);
    else if (arg.rfind("--shapes=", 0) == 0)
      gShapes = arg.substr(9);
    else
      argv[kept++] = argv[i];
  }
  // The benchmark library parses only the arguments kept here.
  argc = kept;
  // An empty list, whether unset or given as "--ciphers=", keeps the default of both ciphers.
  if (!ciphers.empty()) {
    gCiphers.clear();
    std::stringstream list(ciphers);
    // Items are split on commas and must match exactly. Duplicates are kept, so that cipher runs
    // twice per round.
    for (std::string item; std::getline(list, item, ',');)
      if (item == "plain" || item == "blowfish") gCiphers.push_back(item);
    // If no item was recognised, only the plain file runs.
    if (gCiphers.empty()) gCiphers = {"plain"};
  }
}

}  // namespace

// Arguments are taken first, so the library never sees this file's flags.
int main(int argc, char** argv) {
  TakeArguments(argc, argv);
  // PrintSummary runs as part of this call and sets gExitCode.
  const int result = bench_support::RunBenchmarks(argc, argv, PrintSummary);
  // A nonzero result from the benchmark runner wins. Otherwise the exit code is 3 for a failed
  // side, 2 for differences, or 0.
  return result != 0 ? result : gExitCode;
}
