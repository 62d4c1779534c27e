// The generator of the differential tests: random small tables (integer, float and short string
// columns, NULLs, duplicates, keys shared one-to-many) and random queries over them, each query
// written twice, once in the engine's dialect and once in SQLite's, with the known differences of
// the dialect mapped or kept out (the table of them is at the top of test_sql_differential.cpp).
// A query keeps its clauses apart so that a failing case can drop them one by one.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace diff_test {

// A column's kind: integer, float or string.
enum class TKind { Int, Float, Str };

struct TColumn {
  std::string Name;
  TKind Kind;
  bool Nullable;  // false: the table holds no NULL in it
};

// A table with its rows as SQL literals ("NULL" for NULL).
struct TTable {
  std::string Name;
  std::vector<TColumn> Columns;
  std::vector<std::vector<std::string>> Rows;
};

// An index: table, name and its column list in the engine's words ("c desc, s nocase").
struct TIndex {
  std::string Table, Name, Columns;
};

// One text per side.
struct TPair {
  std::string Ours, Theirs;
};

// A SELECT with its clauses kept apart. Compound members sit in Members (Ops between them); an
// empty Members is a single SELECT.
struct TSelect {
  bool Distinct = false;
  std::vector<TPair> Items;
  std::vector<TKind> ItemKinds;
  TPair From;
  TPair Where;    // empty: none
  TPair GroupBy;  // empty: none
  TPair Having;   // empty: none
  std::vector<int> OrderBy;  // 1-based select-list positions, negative: descending
  int Top = 0, Skip = 0;     // Top > 0: TOP Top, Skip+1 (LIMIT Top OFFSET Skip)
};

struct TQuery {
  std::vector<TSelect> Members;  // one, or the members of a compound
  std::vector<std::string> Ops;  // "union", "union all", "intersect", "except" between them
  bool MinusWord = false;        // the engine's text writes EXCEPT as MINUS
};

class TRandom {
 public:
  explicit TRandom(uint64_t Seed) : FEngine(Seed) {}
  int Below(int N) { return N <= 1 ? 0 : static_cast<int>(FEngine() % static_cast<uint64_t>(N)); }
  bool Chance(int Percent) { return Below(100) < Percent; }
  template <class T>
  const T& Pick(const std::vector<T>& Items) {
    return Items[static_cast<size_t>(Below(static_cast<int>(Items.size())))];
  }

 private:
  std::mt19937_64 FEngine;
};

inline const std::vector<std::string>& StringValues() {
  static const std::vector<std::string> values = {"a", "b", "ab", "Ab", "B", "ba", "abc", "bc",
                                                  "ca", "c", "Ca", "bb"};
  return values;
}
inline const std::vector<std::string>& FloatValues() {
  // Each with a point: "3" would be an integer, and a set operator takes its first member's
  // column types.
  static const std::vector<std::string> values = {"0.5", "1.25", "-2.5", "3.0", "0.0", "2.75",
                                                  "-0.25", "1.5"};
  return values;
}

// A random literal of the kind.
inline std::string Literal(TRandom& R, TKind Kind) {
  switch (Kind) {
    case TKind::Int: return std::to_string(R.Below(9) - 2);
    case TKind::Float: return R.Pick(FloatValues());
    case TKind::Str: return "'" + R.Pick(StringValues()) + "'";
  }
  return "NULL";
}

// Two to four tables t0..t3: a key k (integer, small range so that keys repeat), then one to
// three more columns.
inline std::vector<TTable> MakeTables(TRandom& R) {
  std::vector<TTable> tables;
  const int count = 2 + R.Below(3);
  for (int t = 0; t < count; ++t) {
    TTable table;
    table.Name = "t" + std::to_string(t);
    table.Columns.push_back({"k", TKind::Int, R.Chance(40)});
    const int more = 1 + R.Below(3);
    const char* names[] = {"a", "b", "c"};
    for (int c = 0; c < more; ++c) {
      const TKind kind = static_cast<TKind>(R.Below(3));
      table.Columns.push_back({names[c], kind, R.Chance(60)});
    }
    const int rows = R.Below(13);
    for (int i = 0; i < rows; ++i) {
      std::vector<std::string> row;
      for (const TColumn& column : table.Columns) {
        if (column.Nullable && R.Chance(20)) {
          row.push_back("NULL");
        } else if (column.Name == "k") {
          row.push_back(std::to_string(R.Below(5)));
        } else {
          row.push_back(Literal(R, column.Kind));
        }
      }
      // Duplicates: now and then a row twice.
      if (!table.Rows.empty() && R.Chance(15)) row = R.Pick(table.Rows);
      table.Rows.push_back(row);
    }
    tables.push_back(table);
  }
  return tables;
}

inline std::vector<TIndex> MakeIndexes(TRandom& R, const std::vector<TTable>& Tables) {
  std::vector<TIndex> indexes;
  for (const TTable& table : Tables) {
    const int count = R.Below(3);
    for (int i = 0; i < count; ++i) {
      TIndex index{table.Name, table.Name + "_x" + std::to_string(i), ""};
      const int columns = 1 + R.Below(2);
      std::vector<std::string> used;
      for (int c = 0; c < columns; ++c) {
        const TColumn& column = R.Pick(table.Columns);
        bool seen = false;
        for (const std::string& u : used) seen = seen || u == column.Name;
        if (seen) continue;
        used.push_back(column.Name);
        std::string text = column.Name;
        if (R.Chance(40)) text += " desc";
        if (column.Kind == TKind::Str && R.Chance(50)) text += " nocase";
        index.Columns += (index.Columns.empty() ? "" : ", ") + text;
      }
      indexes.push_back(index);
    }
  }
  return indexes;
}

// A column in scope: "table.column", its kind, and whether it can be NULL there (a NULL in the
// table, or the table on the NULL side of an outer join).
struct TScoped {
  std::string Ref;
  TKind Kind;
  bool Nullable;
};

// A value without its outer parentheses: the left operand of a predicate never starts with "("
// (that starts a search condition in the engine's grammar).
inline TPair Bare(TPair Value) {
  for (std::string* text : {&Value.Ours, &Value.Theirs}) {
    if (text->size() < 2 || text->front() != '(' || text->back() != ')') continue;
    int depth = 0;
    bool outer = true;
    for (size_t i = 0; i + 1 < text->size(); ++i) {
      depth += (*text)[i] == '(' ? 1 : (*text)[i] == ')' ? -1 : 0;
      if (depth == 0) outer = false;
    }
    if (outer) *text = text->substr(1, text->size() - 2);
  }
  return Value;
}

// SQLite's operand of a comparison: strings under the engine's collation even where SQLite would
// take none (literals, concatenations).
inline std::string Collated(TKind Kind, const std::string& Text) {
  return Kind == TKind::Str ? "(" + Text + " collate VLM)" : Text;
}

// Expressions and conditions over the columns in scope.
class TExprGen {
 public:
  TExprGen(TRandom& R, std::vector<TScoped> Scope, const std::vector<TTable>& Tables)
      : FR(R), FScope(std::move(Scope)), FTables(Tables) {}

  // A value expression of the kind; NullFree: only over columns that cannot be NULL.
  // Nullable tells whether the result can be NULL.
  TPair Value(TKind Kind, bool NullFree, bool& Nullable, int Depth = 0) {
    std::vector<const TScoped*> columns;
    for (const TScoped& c : FScope)
      if (c.Kind == Kind && (!NullFree || !c.Nullable)) columns.push_back(&c);
    const int choice = FR.Below(10);
    if (Kind == TKind::Int && choice == 1) {
      // LENGTH(NULL) is 0 here: SQLite's text says so.
      std::vector<const TScoped*> texts;
      for (const TScoped& c : FScope)
        if (c.Kind == TKind::Str) texts.push_back(&c);
      if (!texts.empty()) {
        const TScoped& c = *texts[static_cast<size_t>(FR.Below(static_cast<int>(texts.size())))];
        Nullable = false;
        return {"length(" + c.Ref + ")", "coalesce(length(" + c.Ref + "), 0)"};
      }
    }
    if (columns.empty() || choice == 0) {
      Nullable = false;
      const std::string literal = Literal(FR, Kind);
      return {literal, literal};
    }
    if (Depth < 2 && choice >= 7) {
      bool n1 = false, n2 = false;
      // The left operand is a column or a literal, so that only the outer parentheses can
      // start the text (Bare takes them off).
      if (Kind == TKind::Str) {
        const TPair a = Value(Kind, NullFree, n1, 2);
        const TPair b = Value(Kind, NullFree, n2, Depth + 1);
        Nullable = n1 || n2;
        return {"(" + a.Ours + " || " + b.Ours + ")", "(" + a.Theirs + " || " + b.Theirs + ")"};
      }
      const TPair a = Value(Kind, NullFree, n1, 2);
      TPair b = Value(Kind, NullFree, n2, Depth + 1);
      if (b.Ours.front() == '-') b = {"(" + b.Ours + ")", "(" + b.Theirs + ")"};  // no "+ -1"
      Nullable = n1 || n2;
      const char* op = FR.Pick(std::vector<const char*>{"+", "-", "*"});
      return {"(" + a.Ours + " " + op + " " + b.Ours + ")",
              "(" + a.Theirs + " " + op + " " + b.Theirs + ")"};
    }
    const TScoped& c = *columns[static_cast<size_t>(FR.Below(static_cast<int>(columns.size())))];
    Nullable = c.Nullable;
    return {c.Ref, c.Ref};
  }

  // A search condition; Negatable: it is under NOT (or may be), so every operand is NULL-free.
  TPair Condition(int Depth = 0, bool UnderNot = false) {
    const int choice = FR.Below(Depth < 2 ? 14 : 9);
    if (choice >= 9) {
      const TPair a = Condition(Depth + 1, UnderNot);
      const TPair b = Condition(Depth + 1, UnderNot);
      const char* op = FR.Chance(50) ? " and " : " or ";
      return {"(" + a.Ours + op + b.Ours + ")", "(" + a.Theirs + op + b.Theirs + ")"};
    }
    if (choice == 8 && HasNullFree()) {
      const TPair a = Condition(Depth + 1, true);
      return {"not (" + a.Ours + ")", "not (" + a.Theirs + ")"};
    }
    const TKind kind = PickKind();
    bool n1 = false, n2 = false;
    switch (choice) {
      case 0:
      case 1:
      case 2: {
        const TPair a = Bare(Value(kind, UnderNot, n1));
        const TPair b = Value(kind, UnderNot, n2);
        std::vector<const char*> ops = {"=", "<", ">", "<=", ">="};
        if (!n1 && !n2) ops.push_back("<>");
        const char* op = FR.Pick(ops);
        return {a.Ours + " " + op + " " + b.Ours,
                Collated(kind, a.Theirs) + " " + op + " " + b.Theirs};
      }
      case 3: {
        const TPair a = Bare(Value(kind, UnderNot, n1));
        const std::string lo = Literal(FR, kind), hi = Literal(FR, kind);
        return {a.Ours + " between " + lo + " and " + hi,
                Collated(kind, a.Theirs) + " between " + lo + " and " + hi};
      }
      case 4: {
        const TPair a = Bare(Value(kind, UnderNot, n1));
        std::string list;
        const int count = 1 + FR.Below(4);
        for (int i = 0; i < count; ++i) list += (i > 0 ? ", " : "") + Literal(FR, kind);
        return {a.Ours + " in (" + list + ")", Collated(kind, a.Theirs) + " in (" + list + ")"};
      }
      case 5: {
        const TPair a = Bare(Value(TKind::Str, UnderNot, n1));
        const std::string pattern = FR.Pick(std::vector<std::string>{
            "'a%'", "'%b'", "'_b%'", "'%a%'", "'B%'", "'c_'", "'%'", "'ab'"});
        return {a.Ours + " like " + pattern, a.Theirs + " like " + pattern};
      }
      case 6: {
        const TPair a = Bare(Value(kind, false, n1));
        const char* op = FR.Chance(50) ? " is null" : " is not null";
        return {a.Ours + op, a.Theirs + op};
      }
      default: return SubQueryCondition(UnderNot);
    }
  }

  // An uncorrelated IN, EXISTS or scalar sub-query over one table.
  TPair SubQueryCondition(bool UnderNot) {
    const TTable& table = FTables[static_cast<size_t>(FR.Below(static_cast<int>(FTables.size())))];
    std::vector<TScoped> inner;
    for (const TColumn& c : table.Columns)
      inner.push_back({table.Name + "." + c.Name, c.Kind, c.Nullable});
    TExprGen sub(FR, inner, FTables);
    TPair where;
    if (FR.Chance(60)) {
      const TPair c = sub.Condition(1);
      where = {" where " + c.Ours, " where " + c.Theirs};
    }
    const std::string from = " from " + table.Name;
    const int choice = FR.Below(3);
    if (choice == 0) {
      const std::string no = UnderNot || FR.Chance(30) ? "not " : "";
      return {no + "exists (select * " + from + where.Ours + ")",
              no + "exists (select * " + from + where.Theirs + ")"};
    }
    const TColumn& column = table.Columns[static_cast<size_t>(FR.Below(
        static_cast<int>(table.Columns.size())))];
    bool n = false;
    const TPair outer = Bare(Value(column.Kind, UnderNot, n));
    const std::string ref = table.Name + "." + column.Name;
    if (choice == 1) {
      // NULL never sits in the list: the sub-query leaves it out.
      const std::string notNull = (where.Ours.empty() ? " where " : " and ") + ref + " is not null";
      const std::string sel = "(select " + ref + from;
      return {outer.Ours + " in " + sel + where.Ours + notNull + ")",
              Collated(column.Kind, outer.Theirs) + " in " + sel + where.Theirs + notNull + ")"};
    }
    // A scalar sub-query on the right of a comparison.
    const char* agg = column.Kind == TKind::Str ? "count" : FR.Pick(std::vector<const char*>{
                                                               "count", "max", "min", "sum"});
    const std::string value = std::string(agg) + "(" + ref + ")";
    if (column.Kind == TKind::Str || std::string(agg) == "count") {
      bool n2 = false;
      const TPair left = Bare(Value(TKind::Int, UnderNot, n2));
      return {left.Ours + " <= (select count(" + ref + ")" + from + where.Ours + ")",
              left.Theirs + " <= (select count(" + ref + ")" + from + where.Theirs + ")"};
    }
    if (UnderNot) return {"1 = 1", "1 = 1"};
    return {outer.Ours + " >= (select " + value + from + where.Ours + ")",
            outer.Theirs + " >= (select " + value + from + where.Theirs + ")"};
  }

  TKind PickKind() {
    if (FScope.empty()) return TKind::Int;
    return FR.Pick(FScope).Kind;
  }
  bool HasNullFree() const {
    for (const TScoped& c : FScope)
      if (!c.Nullable) return true;
    return false;
  }
  const std::vector<TScoped>& Scope() const { return FScope; }

 private:
  TRandom& FR;
  std::vector<TScoped> FScope;
  const std::vector<TTable>& FTables;
};

// Whether a condition's text names a column ("tN.x") and not only constants.
inline bool ReadsColumns(const std::string& Text) {
  for (size_t i = 0; i + 2 < Text.size(); ++i)
    if (Text[i] == 't' && std::isdigit(static_cast<unsigned char>(Text[i + 1])) &&
        Text[i + 2] == '.')
      return true;
  return false;
}

// The FROM clause: one table, or a chain of up to four joined; fills the scope.
inline TPair MakeFrom(TRandom& R, const std::vector<TTable>& Tables, std::vector<TScoped>& Scope) {
  std::vector<int> order;
  for (int i = 0; i < static_cast<int>(Tables.size()); ++i) order.push_back(i);
  std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(R.Below(1 << 30))));
  const int count = 1 + R.Below(static_cast<int>(Tables.size()));
  auto add = [&](const TTable& t, bool nullSide) {
    for (const TColumn& c : t.Columns)
      Scope.push_back({t.Name + "." + c.Name, c.Kind, c.Nullable || nullSide});
  };
  auto markNullable = [&]() {
    for (TScoped& s : Scope) s.Nullable = true;
  };
  const TTable& first = Tables[static_cast<size_t>(order[0])];
  TPair from{first.Name, first.Name};
  size_t onFrom = 0, segment = 0;
  int joined = 1;
  auto Parenthesised = [](const std::string& Text, size_t From) {
    return Text.substr(0, From) + "(" + Text.substr(From) + ")";
  };
  add(first, false);
  for (int i = 1; i < count; ++i) {
    const TTable& t = Tables[static_cast<size_t>(order[static_cast<size_t>(i)])];
    const int kind = R.Below(7);
    if (kind == 0) {
      // ON clauses after a comma see only the tables joined since. A comma binds looser than
      // JOIN here, while SQLite joins left to right: its text puts each run of joins in
      // parentheses.
      if (joined > 1) from.Theirs = Parenthesised(from.Theirs, segment);
      segment = from.Theirs.size() + 2;
      joined = 1;
      from.Ours += ", " + t.Name;
      from.Theirs += ", " + t.Name;
      onFrom = Scope.size();
      add(t, false);
      continue;
    }
    ++joined;
    if (kind == 1) {
      from.Ours += " cross join " + t.Name;
      from.Theirs += " cross join " + t.Name;
      add(t, false);
      continue;
    }
    // The ON holds an equality of keys; an outer join may have an order comparison instead
    // (no equality: it runs as a nested loop). Not "<>": the keys may be NULL (see the table of
    // differences).
    const TScoped& left = Scope[onFrom + static_cast<size_t>(R.Below(
                                                   static_cast<int>(Scope.size() - onFrom)))];
    const char* words[] = {" inner join ", " left outer join ", " right outer join ",
                           " full outer join ", " join "};
    const int word = kind - 2;
    const bool loop = word >= 1 && word <= 3 && R.Chance(30);
    const std::string op =
        loop ? R.Pick(std::vector<std::string>{" < ", " >= ", " > ", " <= "}) : " = ";
    std::string on = left.Ref + op + t.Name + ".k", onTheirs;
    if (left.Kind != TKind::Int) on = Scope[onFrom].Ref + op + t.Name + ".k";
    if (word >= 1 && word <= 3 && R.Chance(40)) {
      // A further condition in the ON of an outer join, over the tables of this run of joins
      // (not of an inner join: see the table of differences).
      std::vector<TScoped> local(Scope.begin() + static_cast<long>(onFrom), Scope.end());
      for (const TColumn& c : t.Columns)
        local.push_back({t.Name + "." + c.Name, c.Kind, true});
      TExprGen gen(R, local, Tables);
      const TPair extra = gen.Condition(1);
      // Without a column it is a constant: SQLite 3.40 then loses the rows a FULL JOIN over
      // this join keeps (see the table of differences).
      if (extra.Ours.find("select") == std::string::npos &&
          extra.Ours.find('.') != std::string::npos && ReadsColumns(extra.Ours)) {
        on += " and ";
        onTheirs = on + extra.Theirs;
        on += extra.Ours;
      }
    }
    if (onTheirs.empty()) onTheirs = on;
    if (word == 2 || word == 3) markNullable();
    add(t, word == 1 || word == 3);
    from.Ours += words[word] + t.Name + " on " + on;
    from.Theirs += words[word] + t.Name + " on " + onTheirs;
  }
  if (joined > 1 && segment > 0) from.Theirs = Parenthesised(from.Theirs, segment);
  return from;
}

// A single SELECT over the tables; Kinds: the kinds its items must have (empty: free).
inline TSelect MakeSelect(TRandom& R, const std::vector<TTable>& Tables,
                          const std::vector<TKind>& Kinds = {}) {
  TSelect s;
  std::vector<TScoped> scope;
  s.From = MakeFrom(R, Tables, scope);
  TExprGen gen(R, scope, Tables);
  if (R.Chance(60)) s.Where = gen.Condition();
  const bool grouped = Kinds.empty() && R.Chance(30);
  if (grouped) {
    // Grouping columns, then aggregates.
    const int keys = R.Below(3);
    std::string group;
    for (int i = 0; i < keys; ++i) {
      const TScoped& c = R.Pick(scope);
      if (group.find(c.Ref) != std::string::npos) continue;
      group += (group.empty() ? "" : ", ") + c.Ref;
      s.Items.push_back({c.Ref, c.Ref});
      s.ItemKinds.push_back(c.Kind);
    }
    if (!group.empty()) s.GroupBy = {group, group};
    const int aggs = 1 + R.Below(3);
    std::vector<std::pair<TPair, TKind>> made;
    for (int i = 0; i < aggs; ++i) {
      std::vector<const TScoped*> numeric;
      for (const TScoped& c : scope)
        if (c.Kind != TKind::Str) numeric.push_back(&c);
      const int kind = numeric.empty() ? 0 : R.Below(7);
      std::vector<const TScoped*> texts;
      for (const TScoped& c : scope)
        if (c.Kind == TKind::Str) texts.push_back(&c);
      if (kind == 6 && !texts.empty()) {
        // MIN and MAX of strings ignore case: SQLite's under the case-insensitive collation;
        // both upper-cased, as two case variants tie and either may come out.
        const TScoped& c = *texts[static_cast<size_t>(R.Below(static_cast<int>(texts.size())))];
        const std::string name = R.Chance(50) ? "min" : "max";
        made.push_back({{"upper(" + name + "(" + c.Ref + "))",
                         "upper(" + name + "(" + c.Ref + " collate VLMNOCASE)) collate VLM"},
                        TKind::Str});
      } else if (kind == 0 || kind == 6) {
        made.push_back({{"count(*)", "count(*)"}, TKind::Int});
      } else if (kind == 1) {
        const TScoped& c = R.Pick(scope);
        const std::string arg = (R.Chance(30) ? "distinct " : "") + c.Ref;
        made.push_back({{"count(" + arg + ")", "count(" + arg + ")"}, TKind::Int});
      } else {
        const TScoped& c = *numeric[static_cast<size_t>(R.Below(static_cast<int>(numeric.size())))];
        const char* names[] = {"sum", "min", "max", "avg", "sum"};
        const std::string name = names[kind - 2];
        const std::string arg = (R.Chance(20) ? "distinct " : "") + c.Ref;
        made.push_back({{name + "(" + arg + ")", name + "(" + arg + ")"},
                        name == "avg" ? TKind::Float : c.Kind});
      }
    }
    for (const auto& [pair, kind] : made) {
      s.Items.push_back(pair);
      s.ItemKinds.push_back(kind);
    }
    if (R.Chance(40) && made.front().second != TKind::Str) {
      const auto& [pair, kind] = made.front();
      const std::string lit = kind == TKind::Float ? R.Pick(FloatValues()) : std::to_string(R.Below(4));
      const char* op = R.Pick(std::vector<const char*>{">", ">=", "<", "="});
      s.Having = {pair.Ours + " " + op + " " + lit, pair.Theirs + " " + op + " " + lit};
    }
  } else {
    const int count = Kinds.empty() ? 1 + R.Below(3) : static_cast<int>(Kinds.size());
    for (int i = 0; i < count; ++i) {
      TKind kind = Kinds.empty() ? gen.PickKind() : Kinds[static_cast<size_t>(i)];
      bool nullable = false;
      TPair item;
      // Plain columns mostly (their collation carries into ORDER BY and the set operators).
      if (kind != TKind::Str && R.Chance(12)) {
        // A scalar sub-query: an aggregate of one table, so exactly one row.
        const TTable& t = Tables[static_cast<size_t>(R.Below(static_cast<int>(Tables.size())))];
        std::vector<const TColumn*> columns;
        for (const TColumn& c : t.Columns)
          if (c.Kind == kind) columns.push_back(&c);
        std::string value = "count(*)";
        if (!columns.empty() && (kind != TKind::Int || R.Chance(70))) {
          const TColumn& c = *columns[static_cast<size_t>(R.Below(static_cast<int>(columns.size())))];
          value = std::string(R.Chance(50) ? "max(" : "min(") + t.Name + "." + c.Name + ")";
        }
        if (kind == TKind::Int || value != "count(*)") {
          const std::string sub = "(select " + value + " from " + t.Name + ")";
          item = {sub, sub};
        }
      }
      if (item.Ours.empty() && (R.Chance(70) || kind == TKind::Str)) {
        std::vector<const TScoped*> columns;
        for (const TScoped& c : scope)
          if (c.Kind == kind) columns.push_back(&c);
        if (!columns.empty()) {
          const TScoped& c = *columns[static_cast<size_t>(R.Below(static_cast<int>(columns.size())))];
          item = {c.Ref, c.Ref};
        }
      }
      if (item.Ours.empty()) {
        if (kind == TKind::Str) kind = TKind::Int;
        item = gen.Value(kind, false, nullable);
      }
      s.Items.push_back(item);
      s.ItemKinds.push_back(kind);
    }
    s.Distinct = R.Chance(25);
  }
  return s;
}

inline TQuery MakeQuery(TRandom& R, const std::vector<TTable>& Tables) {
  TQuery q;
  q.Members.push_back(MakeSelect(R, Tables));
  if (R.Chance(25)) {
    const int more = 1 + R.Below(2);
    for (int i = 0; i < more; ++i) {
      q.Ops.push_back(R.Pick(std::vector<std::string>{"union", "union all", "intersect", "except"}));
      q.Members.push_back(MakeSelect(R, Tables, q.Members[0].ItemKinds));
    }
    q.MinusWord = R.Chance(30);
    return q;
  }
  TSelect& s = q.Members[0];
  if (R.Chance(50)) {
    // ORDER BY over every item (in order comparison) or over some of them.
    const int items = static_cast<int>(s.Items.size());
    std::vector<int> positions;
    for (int i = 1; i <= items; ++i) positions.push_back(i);
    std::shuffle(positions.begin(), positions.end(),
                 std::mt19937(static_cast<unsigned>(R.Below(1 << 30))));
    const int keys = R.Chance(70) ? items : 1 + R.Below(items);
    for (int i = 0; i < keys; ++i) {
      // Descending keys over strings or NULLs are checked as well.
      s.OrderBy.push_back(R.Chance(30) ? -positions[static_cast<size_t>(i)]
                                       : positions[static_cast<size_t>(i)]);
    }
    if (keys == items && R.Chance(40)) {
      s.Top = 1 + R.Below(4);
      s.Skip = R.Below(3);
    }
  } else if (R.Chance(10)) {
    s.Top = 1 + R.Below(4);
  }
  return q;
}

// ---- Writing the texts ---------------------------------------------------------------------

inline std::string SelectText(const TSelect& S, bool Ours) {
  std::string text = "select ";
  if (S.Distinct) text += "distinct ";
  if (Ours && S.Top > 0) {
    text += "top " + std::to_string(S.Top) + (S.Skip > 0 ? ", " + std::to_string(S.Skip + 1) : "") + " ";
  }
  for (size_t i = 0; i < S.Items.size(); ++i)
    text += (i > 0 ? ", " : "") + (Ours ? S.Items[i].Ours : S.Items[i].Theirs);
  text += " from " + (Ours ? S.From.Ours : S.From.Theirs);
  if (!S.Where.Ours.empty()) text += " where " + (Ours ? S.Where.Ours : S.Where.Theirs);
  if (!S.GroupBy.Ours.empty()) text += " group by " + (Ours ? S.GroupBy.Ours : S.GroupBy.Theirs);
  if (!S.Having.Ours.empty()) text += " having " + (Ours ? S.Having.Ours : S.Having.Theirs);
  if (!S.OrderBy.empty()) {
    text += " order by ";
    for (size_t i = 0; i < S.OrderBy.size(); ++i) {
      const int key = S.OrderBy[i];
      text += (i > 0 ? ", " : "") + std::to_string(key < 0 ? -key : key) + (key < 0 ? " desc" : "");
    }
  }
  if (!Ours && S.Top > 0) {
    text += " limit " + std::to_string(S.Top);
    if (S.Skip > 0) text += " offset " + std::to_string(S.Skip);
  }
  return text;
}

// The engine's text: INTERSECT binds tighter there. SQLite's: left to right, so each INTERSECT
// with its left neighbour becomes a sub-select.
inline TPair QueryText(const TQuery& Q) {
  TPair text{SelectText(Q.Members[0], true), SelectText(Q.Members[0], false)};
  if (Q.Members.size() == 1) return text;
  // SQLite: group the members into runs joined by INTERSECT.
  std::vector<std::string> runs = {text.Theirs};
  std::vector<std::string> runOps;
  for (size_t i = 0; i < Q.Ops.size(); ++i) {
    const std::string& op = Q.Ops[i];
    const std::string member = SelectText(Q.Members[i + 1], false);
    text.Ours += " " + (op == "except" && Q.MinusWord ? std::string("minus") : op) + " " +
                 SelectText(Q.Members[i + 1], true);
    if (op == "intersect") {
      runs.back() = "select * from (" + runs.back() + " intersect " + member + ")";
    } else {
      runOps.push_back(op);
      runs.push_back(member);
    }
  }
  text.Theirs = runs[0];
  for (size_t i = 0; i < runOps.size(); ++i) text.Theirs += " " + runOps[i] + " " + runs[i + 1];
  return text;
}

// Whether the result compares in order: an ORDER BY over every item of a single SELECT.
inline bool Ordered(const TQuery& Q) {
  if (Q.Members.size() != 1) return false;
  const TSelect& s = Q.Members[0];
  std::vector<bool> covered(s.Items.size(), false);
  for (int key : s.OrderBy) covered[static_cast<size_t>((key < 0 ? -key : key) - 1)] = true;
  for (bool c : covered)
    if (!c) return false;
  return !s.OrderBy.empty();
}

}  // namespace diff_test
