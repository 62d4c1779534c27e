// SELECT parsing: golden tables of texts to the parsed clauses and of refused texts to their
// messages (code, line and column), and the SELECT shapes the application sends.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ParserTestSupport.h"
#include "SQLStatementSupport.h"
#include "engine/sql/VLMSQLSelect.h"

using statement_test::MessageOf;
using statement_test::TFixedOwner;

namespace {

// Renders an expression as its tree text, or "-" when there is no expression or it has no root, so
// an absent ON or WHERE cannot stop the rendering.
std::string ShowExpression(const TVLMSQLExpression* e) {
  if (e == nullptr || e->Root() == nullptr) return "-";
  return parser_test::Tree(*e->Root());
}

// Renders one FROM item; a join recurses into both sides, so nested joins print as nested
// parentheses, e.g. "((t1 INNER t2) CROSS t3)".
std::string ShowRef(const TVLMTableReference& r) {
  if (!r.IsJoin) {
    // The database name is printed even when empty: an unqualified INTO target shows as ".u",
    // while FROM tables take the owner's name, giving "GARDEN.t".
    std::string s = (r.InMemory ? "mem:" : "") + r.DatabaseName + "." + r.TableName;
    if (!r.Pseudonym.empty()) s += " AS " + r.Pseudonym;
    if (!r.Password.empty()) s += " PW " + r.Password;
    return s;
  }
  // The names are indexed by JoinType, so their order must match that enumeration's values.
  static const char* kJoins[] = {"CROSS", "INNER", "LEFT", "RIGHT", "FULL"};
  std::string s = "(" + ShowRef(*r.Left) + " " + (r.Natural ? "NATURAL " : "") +
                  kJoins[r.JoinType] + " " + ShowRef(*r.Right);
  // ON and USING are printed independently, so a parse that set both would show both.
  if (r.OnCondition) s += " ON " + ShowExpression(r.OnCondition.get());
  if (r.UsingColumns) {
    s += " USING";
    for (const std::string& c : *r.UsingColumns) s += " " + c;
  }
  return s + ")";
}

// Renders a select-list or GROUP BY item: an expression item is marked with a leading "=" so it
// cannot be confused with a plain column of the same spelling.
std::string ShowItem(const TVLMSelectListItem& i) {
  std::string s = i.IsExpression ? "=" + ShowExpression(i.Expression.get())
                                 : (i.TableName.empty() ? "" : i.TableName + ".") + i.FieldName;
  // AllFields marks a qualified star such as "t.*", which prints as "t.*(all)".
  if (i.AllFields) s += "(all)";
  if (!i.Pseudonym.empty()) s += " AS " + i.Pseudonym;
  return s;
}

// The parsed clauses in one line; fields at their defaults are left out.
std::string Show(const TVLMSQLSelect& q) {
  std::string s;
  if (q.Distinct) s += "DISTINCT ";
  // Both TOP values default to -1; if either is set both are printed, so "top 3" shows as "TOP
  // 3,-1".
  if (q.TopRowCount != -1 || q.TopFirstRow != -1) {
    s += "TOP " + std::to_string(q.TopRowCount) + "," + std::to_string(q.TopFirstRow) + " ";
  }
  // A bare "*" is kept as a flag apart from the select list, so both are printed.
  if (q.SelectAll) s += "*";
  for (size_t n = 0; n < q.SelectList.size(); ++n) s += (n ? ", " : "") + ShowItem(q.SelectList[n]);
  if (!q.IntoTableName.empty()) {
    s += " INTO " + std::string(q.IntoInMemory ? "mem:" : "") + q.IntoDatabaseName + "." +
         q.IntoTableName;
  }
  s += " FROM";
  for (const auto& r : q.TableReferences) s += " [" + ShowRef(*r) + "]";
  if (q.Where) s += " WHERE " + ShowExpression(q.Where.get());
  // GroupBy is read through its pointer without a check, so every statement parsed in these tests
  // carries a list, which is empty when there is no GROUP BY.
  if (q.GroupBy->Count() > 0) {
    s += " GROUP";
    for (int32_t n = 0; n < q.GroupBy->Count(); ++n) s += " " + ShowItem((*q.GroupBy)[n]);
  }
  if (q.Having) s += " HAVING " + ShowExpression(q.Having.get());
  // ORDER BY INDEX is printed before any column ordering.
  if (!q.OrderByIndexName.empty()) s += " ORDER INDEX " + q.OrderByIndexName;
  for (const TVLMSortSpecification& o : q.OrderBy) {
    s += " ORDER ";
    // A nonnegative ColumnNumber is a positional sort such as "order by 2", printed as "#2";
    // otherwise the named field is printed.
    s += o.ColumnNumber >= 0 ? "#" + std::to_string(o.ColumnNumber)
                             : (o.TableName.empty() ? "" : o.TableName + ".") + o.FieldName;
    if (o.Descending) s += " DESC";
    if (o.NoCase) s += " NOCASE";
  }
  return s;
}

// Parses the first command of `text` as one SELECT; the token it stopped at is appended after
// " | " when one is left.
std::string Parsed(const std::string& text, const TFixedOwner& owner = TFixedOwner()) {
  // The lexer works on the whole text; GetNextCommand positions it at the first command, and
  // parsing stops where that SELECT ends.
  TVLMLexer lexer(text, nullptr);
  try {
    // A text with no command yields "no command" rather than an exception.
    if (!lexer.GetNextCommand()) return "no command";
    // Parsing happens while the statement is built; the owner supplies the default database and
    // memory setting for unqualified tables.
    auto q = VLMMakeStatement<TVLMSQLSelect>(&lexer, nullptr, &owner);
    std::string s = Show(*q);
    // tktNone means the SELECT consumed every token; otherwise the leftover token's text shows
    // where the clauses stopped, e.g. "| union".
    if (q->Token.TokenType != tktNone) s += " | " + q->Token.Text;
    return s;
  } catch (const EVLMException& e) {
    // A refused text is turned into its message, so golden errors compare code, line and column as
    // a single string.
    return e.Message();
  }
}

// Each case pairs a text with its one-line rendering from Show under the default owner, whose
// database shows as GARDEN.
TEST(SQLSelectParse, GoldenStructures) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"select * from t", "* FROM [GARDEN.t]"},
      {"select t.* from t", "t.*(all) FROM [GARDEN.t]"},
      {"select all a, b.c from t", "a, b.c FROM [GARDEN.t]"},
      {"select distinct a x, b as \"y z\", c [w], d 'v' from t",
       "DISTINCT a AS x, b AS y z, c AS w, d AS v FROM [GARDEN.t]"},
      {"select a + 1 n, count(*) from t", "=ADD(a,1) AS n, =COUNT(*) FROM [GARDEN.t]"},
      {"select top 10, 5 a from t", "TOP 10,5 a FROM [GARDEN.t]"},
      {"select top 3 * from t", "TOP 3,-1 * FROM [GARDEN.t]"},
      {"select a into u from t", "a INTO .u FROM [GARDEN.t]"},
      {"select a into memory db.u from t", "a INTO mem:db.u FROM [GARDEN.t]"},
      {"select a from memory t, db.u as x, v [y] password 'secret'",
       "a FROM [mem:GARDEN.t] [db.u AS x] [GARDEN.v AS y PW secret]"},
      // A quoted string after a table is not its alias: it is left for what follows.
      {"select a from t 'x'", "a FROM [GARDEN.t] | x"},
      {"select a from t1 left join t2 on t1.k = t2.k",
       "a FROM [(GARDEN.t1 LEFT GARDEN.t2 ON =(t1.k,t2.k))]"},
      {"select a from t1 join t2 using (k, m) cross join t3 natural full outer join t4",
       "a FROM [(((GARDEN.t1 INNER GARDEN.t2 USING k m) CROSS GARDEN.t3) NATURAL FULL "
       "GARDEN.t4)]"},
      {"select a from (t1 right outer join t2 on a = b) inner join t3 on c = d",
       "a FROM [((GARDEN.t1 RIGHT GARDEN.t2 ON =(a,b)) INNER GARDEN.t3 ON =(c,d))]"},
      {"select a x from t where x = 1 and y = 2",
       "a AS x FROM [GARDEN.t] WHERE AND(=(a,1),=(y,2))"},
      // The alias of an expression is not replaced; neither is anything under "*".
      {"select a + 1 x from t where x > 0", "=ADD(a,1) AS x FROM [GARDEN.t] WHERE >(x,0)"},
      {"select q.a x from t q where x = 1", "q.a AS x FROM [GARDEN.t AS q] WHERE =(q.a,1)"},
      {"select a, count(*) from t group by a, t.b having count(*) > 1",
       "a, =COUNT(*) FROM [GARDEN.t] GROUP a t.b HAVING >(COUNT(*),1)"},
      {"select a from t order by 2 desc nocase, t.b asc, c nocase",
       "a FROM [GARDEN.t] ORDER #2 DESC NOCASE ORDER t.b ORDER c NOCASE"},
      {"select a from t order by index ix", "a FROM [GARDEN.t] ORDER INDEX ix"},
      // Parsing stops at the first token no clause takes.
      {"select a from t union select b from u", "a FROM [GARDEN.t] | union"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    // SCOPED_TRACE labels any failure with the text that caused it, since all cases share one
    // loop.
    EXPECT_EQ(Parsed(text), expected);
  }
}

// A plain column of the select list is taken from its tokens without the expression grammar;
// the same column in parentheses is read by the grammar, which gives the column itself. Every
// list must parse the same both ways: seeded lists of columns (plain, qualified, bracketed, and
// reserved words, which are no columns and stay as written) and of what may follow them (an
// alias in each form, an operator that makes the item an expression), and the lists where the
// column must not be taken alone.
TEST(SQLSelectParse, PlainColumnsReadAsTheGrammarReadsThem) {
  // "null", "sysdate", "count" and "upper" are reserved or function words, and "[*]" is a
  // bracketed name, so the fast path must recognise each of them as the grammar does.
  static const char* kColumns[] = {"a",   "t.a",     "[b c]", "[t].[d e]", "x1.y2", "null",
                                   "sysdate", "count", "upper", "k_k",     "T.K",   "[*]"};
  // Besides valid aliases and operators, some followers are meant to fail, such as " as" with no
  // pseudonym, or the doubled words " 'z' w" and " x y", so that error outcomes are compared as
  // well.
  static const char* kFollowers[] = {"",     " x",   " as y", " 'z w'", " [q r]",  " + 1",
                                     " - a", " * 2", " / t.a", " || 'q'", " = 1",  " as",
                                     " 'z' w", " x y"};
  // A reserved word in parentheses may read otherwise ("(sysdate) / 2" divides, "sysdate / 2"
  // does not parse): those are left as they are.
  const auto wrapped = [](const std::string& column) {
    TVLMLexer lexer(column, nullptr);
    TToken first;
    // A column counts as reserved when its first token is a reserved word; such a column is then
    // written unwrapped on both sides.
    const bool reserved = lexer.GetNextCommand() && lexer.GetCurrentToken(first) &&
                          first.TokenType == tktReservedWord;
    return reserved ? column : "(" + column + ")";
  };
  // A fixed seed makes the 400 generated lists the same on every run, so a failure can be
  // reproduced.
  std::mt19937 random(8317);
  for (int run = 0; run < 400; ++run) {
    std::string plain, grammar;
    // Each list has 1 to 4 items, so the commas between items are exercised as well.
    const int items = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < items; ++i) {
      const std::string column = kColumns[random() % std::size(kColumns)];
      const std::string follower = kFollowers[random() % std::size(kFollowers)];
      plain += (i > 0 ? ", " : "") + column + follower;
      grammar += (i > 0 ? ", " : "") + wrapped(column) + follower;
    }
    SCOPED_TRACE(plain);
    // The WHERE clause is appended so that a select list which swallowed too much or too little
    // would also disturb the rest of the parse.
    const std::string fast = Parsed("select " + plain + " from t where a = 1");
    const std::string slow = Parsed("select " + grammar + " from t where a = 1");
    // An error names the token it stopped at, whose column differs by the parentheses.
    const bool fastError = fast.find("Native error") != std::string::npos;
    // Only whether both texts fail is compared: the parentheses shift the column given in the
    // message, so the messages themselves differ.
    EXPECT_EQ(fastError, slow.find("Native error") != std::string::npos) << fast << "\n" << slow;
    if (!fastError) {
      EXPECT_EQ(fast, slow);
    }
  }
  // Where the column is only the start of an item, or no column at all.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"select upper(a), lower(t.a) x from t", "=UPPER(a), =LOWER(t.a) AS x FROM [GARDEN.t]"},
      {"select a+1 from t", "=ADD(a,1) FROM [GARDEN.t]"},
      {"select a||b c, d from t", Parsed("select (a)||b c, (d) from t")},
      {"select current_date, a from t", Parsed("select (current_date), (a) from t")},
      {"select :p, a from t", Parsed("select (:p), (a) from t")},
      {"select t.a x from t", "t.a AS x FROM [GARDEN.t]"},
  };
  // Here the expected value is either a fixed rendering or the parse of the parenthesised form,
  // computed at run time.
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Parsed(text), expected);
  }
}

// Shows that the owner's database name and memory flag reach both the table references and the
// expressions, including subqueries.
TEST(SQLSelectParse, OwnerSettingsReachReferencesAndExpressions) {
  TFixedOwner owner;
  owner.DatabaseName = "PLOTS";
  owner.InMemory = true;
  // "t" takes both settings from the owner; "x.u" keeps its own database x but still takes the
  // memory flag, shown as "mem:x.u".
  EXPECT_EQ(Parsed("select a from t, x.u", owner), "a FROM [mem:PLOTS.t] [mem:x.u]");
  TVLMLexer lexer("select (select b from u) from t where a in (select c from v)", nullptr);
  ASSERT_TRUE(lexer.GetNextCommand());
  auto q = VLMMakeStatement<TVLMSQLSelect>(&lexer, nullptr, &owner);
  EXPECT_EQ(q->Where->DatabaseName, "PLOTS");
  // The owner's session name is not set here, yet the WHERE expression carries "Default".
  EXPECT_EQ(q->Where->SessionName, "Default");
  EXPECT_TRUE(q->Where->InMemory);
  // A subquery in the select list is an expression item, and it receives the owner's database too.
  EXPECT_EQ(q->SelectList[0].Expression->DatabaseName, "PLOTS");
}

// Each case pairs a refused text with its full message; columns count from 1, so in "select top x"
// the x sits at column 12.
TEST(SQLSelectParse, GoldenErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"update t",
       "SQL token expected, but 'update' found at line 1, column 1 - Native error: 30156"},
      {"select top x a from t",
       "Integer expected, but 'x' found at line 1, column 12 - Native error: 30158"},
      {"select top 1, y a from t",
       "Integer expected, but 'y' found at line 1, column 15 - Native error: 30159"},
      {"select top 99999999999 a from t",
       "Integer expected, but '99999999999' found at line 1, column 12 - Native error: 30158"},
      {"select top",
       "Unexpected end of SQL command found at line 1, column 8 - Native error: 30161"},
      {"select from t",
       "Expression expected, but 'from' found at line 1, column 8 - Native error: 30160"},
      {"select a as from t",
       "Field pseudonym expected, but 'from' found at line 1, column 13 - Native error: 30162"},
      {"select a into , from t",
       "Table name expected, but ',' found at line 1, column 15 - Native error: 30165"},
      {"select a into d.(x) from t",
       "Table name expected, but '(' found at line 1, column 17 - Native error: 30166"},
      {"select a, b",
       "Unexpected end of SQL command found at line 1, column 11 - Native error: 30161"},
      {"select a b c",
       "Token 'FROM' expected, but 'c' found at line 1, column 12 - Native error: 30184"},
      {"select a from",
       "Unexpected end of SQL command found at line 1, column 10 - Native error: 30161"},
      {"select a from ,",
       "Table name expected, but ',' found at line 1, column 15 - Native error: 30180"},
      {"select a from t, ,",
       "Table name expected, but ',' found at line 1, column 18 - Native error: 30181"},
      {"select a from (,)",
       "Field name expected, but ',' found at line 1, column 16 - Native error: 30179"},
      {"select a from (t x y)",
       "Token ')' expected, but 'y' found at line 1, column 20 - Native error: 30179"},
      {"select a from t as ,",
       "Field pseudonym expected, but ',' found at line 1, column 20 - Native error: 30177"},
      {"select a from t password secret",
       "Quoted password expected (for PASSWORD \"passwordData\"), but 'secret' found at line 1, "
       "column 26 - Native error: 30178"},
      {"select a from t cross t2",
       "Unexpected token 't2' found at line 1, column 23 - Native error: 30168"},
      {"select a from t natural t2",
       "Unexpected token 't2' found at line 1, column 25 - Native error: 30169"},
      {"select a from t inner t2",
       "Unexpected token 't2' found at line 1, column 23 - Native error: 30170"},
      {"select a from t1 left t2",
       "Unexpected token 't2' found at line 1, column 23 - Native error: 30171"},
      {"select a from t right t2",
       "Unexpected token 't2' found at line 1, column 23 - Native error: 30172"},
      {"select a from t full t2",
       "Unexpected token 't2' found at line 1, column 22 - Native error: 30173"},
      {"select a from t outer t2",
       "Unexpected token 't2' found at line 1, column 23 - Native error: 30174"},
      {"select a from t1 left outer where",
       "Token 'JOIN' expected, but 'where' found at line 1, column 29 - Native error: 30175"},
      {"select a from t join ,",
       "Table name expected, but ',' found at line 1, column 22 - Native error: 30176"},
      {"select a from t join u using k",
       "Token '(' expected, but 'k' found at line 1, column 30 - Native error: 30167"},
      {"select a from t join u using (k m)",
       "Token ')' expected, but 'm' found at line 1, column 33 - Native error: 30167"},
      {"select a from t join u using (,)",
       "Field name expected, but ',' found at line 1, column 31 - Native error: 10408"},
      {"select a from t join u using (k, ,)",
       "Unexpected token ',' found at line 1, column 34 - Native error: 10406"},
      {"select a from t where a = 1 into u",
       "INTO clause should be before FROM, line 1, column 29 - Native error: 11337"},
      {"select a from t into u",
       "INTO clause should be before FROM, line 1, column 17 - Native error: 11337"},
      {"select a from t group a",
       "Token 'BY' expected, but 'a' found at line 1, column 23 - Native error: 30185"},
      {"select a from t group by 1",
       "Field name expected, but '1' found at line 1, column 26 - Native error: 10412"},
      {"select a from t group by a + 1",
       "Field name expected, but 'a' found at line 1, column 26 - Native error: 10409"},
      {"select a from t group by a, 2",
       "Unexpected token '2' found at line 1, column 29 - Native error: 10410"},
      {"select a from t order a",
       "Token 'BY' expected, but 'a' found at line 1, column 23 - Native error: 30188"},
      {"select a from t order by index 1",
       "Unexpected token '1' found at line 1, column 32 - Native error: 11244"},
      {"select a from t order by ,",
       "Sort specification expected, but ',' found at line 1, column 26 - Native error: 30191"},
      {"select a from t order by a, ,",
       "Unexpected token ',' found at line 1, column 29 - Native error: 30189"},
      {"select a from t order by t.(x)",
       "Unexpected token '(' found at line 1, column 28 - Native error: 30186"},
      {"select a from t order by a,",
       "Unexpected end of SQL command found at line 1, column 27 - Native error: 30161"},
      {"select a from t where",
       "Unexpected end of SQL command found at line 1, column 17 - Native error: 30161"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Parsed(text), expected);
  }
}

// Every SELECT shape that the application sends parses whole, through the dispatcher's parse-only
// entry.
TEST(SQLSelectParse, ApplicationShapes) {
  // The texts cover joins chained four deep, an IN subquery, mixed alias forms, two statements in
  // one text, and bracketed names with spaces.
  const std::vector<std::string> texts = {
      "SELECT c.ID, c.NAME cropName, v.NAME AS varietyName, b.NAME bed, s.SOWN, h.HARVESTED "
      "FROM CROPS c LEFT OUTER JOIN VARIETIES v ON v.CROP_ID = c.ID "
      "LEFT OUTER JOIN SOWINGS s ON s.VARIETY_ID = v.ID "
      "LEFT OUTER JOIN BEDS b ON b.ID = s.BED_ID "
      "LEFT OUTER JOIN HARVESTS h ON h.SOWING_ID = s.ID "
      "WHERE c.ID IN (SELECT CROP_ID FROM FAVOURITES) ORDER BY cropName, 2 DESC",
      "select count(*) from SOWINGS where BED_ID = 3",
      "select count(*) n from BEDS; select * from BEDS order by NAME nocase",
      "SELECT * FROM [Crop List] cl WHERE cl.[Sow From] >= '2026-03-01'",
  };
  TFixedOwner owner;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // MessageOf gives an empty string when nothing is thrown, so an empty result means the whole
    // text parsed.
    EXPECT_EQ(MessageOf([&] { VLMParseSQLText(text, &owner); }), "");
  }
  // Until set operations exist, a token a SELECT leaves is refused, not ignored.
  EXPECT_EQ(MessageOf([&] { VLMParseSQLText("select a from t x y; select b from u", &owner); }),
            "Unexpected token 'y' found at line 1, column 19 - Native error: 30387");
  // The first 70 characters hold the select list, where aliases written with and without AS both
  // render as "AS".
  EXPECT_EQ(Parsed(texts[0]).substr(0, 70),
            "c.ID, c.NAME AS cropName, v.NAME AS varietyName, b.NAME AS bed, s.SOWN");
}

}  // namespace

namespace {

// The nesting of parenthesised FROM items is limited, so deep input is refused with a message
// rather than recursing without bound.
TEST(SQLSelectParse, NestedFromItemsAreBounded) {
  // The inner alias x is kept; the alias y after the outer parentheses is not taken and is left as
  // the stopping token.
  EXPECT_EQ(Parsed("select a from ((t x)) y"), "a FROM [GARDEN.t AS x] | y");
  // "select a from " is 14 characters, so the first '(' is at column 15 and the expected column
  // 215 is the 201st '('.
  const std::string deep = "select a from " + std::string(300, '(') + "t" + std::string(300, ')');
  EXPECT_EQ(Parsed(deep),
            "Expression nested too deeply at line 1, column 215 - Native error: 30380");
}

}  // namespace

namespace {

// A SELECT whose plan step is a double: executing it counts the select-list entries as its rows.
class TPlannedSelect : public TVLMSQLSelect {
 public:
  using TVLMSQLSelect::TVLMSQLSelect;
  // Replaces execution with a count, so the test can observe that each statement ran, without any
  // table access.
  void ExecSQL(TDataSet*, bool, bool RequestLive, bool& ReadOnly) override {
    RowsAffected = static_cast<int32_t>(SelectList.size());
    // ReadOnly mirrors RequestLive, so the processor's flag shows that the request reached the
    // statement.
    ReadOnly = !RequestLive;
  }
};

class TSelectProcessor : public TVLMLocalSQLProcessor {
 public:
  using TVLMLocalSQLProcessor::TVLMLocalSQLProcessor;

 protected:
  // Routes every SELECT the processor builds to the double, with the processor's own statement
  // owner as the default for tables.
  TCommand AddSelectQuery(TVLMLexer* Lexer) override {
    return VLMMakeStatement<TPlannedSelect>(Lexer, nullptr, StatementOwner());
  }
};

// Runs two SELECTs of one prepared text through OpenQuery, with the parameter :bed bound to 4.
TEST(SQLSelectParse, ThroughOpenQueryWithParameters) {
  TFixedOwner owner;
  TSelectProcessor processor(nullptr, &owner);
  TVLMSQLParam* p = processor.Params().AddCreated();
  p->Name = "bed";
  p->SetDataAsSignedInt32(4);
  processor.RequestLive = true;
  processor.PrepareStatement(
      "select a, b from t where BED = :bed;\n"
      "select s.SOWN d, count(*) from SOWINGS s where s.BED_ID = :bed group by s.SOWN order by d");
  // The double produces no dataset, so OpenQuery returns none.
  EXPECT_EQ(processor.OpenQuery(), nullptr);
  // Each statement's double reports its two select-list entries, and the processor reports 4 for
  // the two statements together.
  EXPECT_EQ(processor.RowsAffected, 4);
  EXPECT_FALSE(processor.ReadOnly);
  // The current command after running is the last statement of the text, so the second SELECT is
  // the one inspected.
  auto* last = dynamic_cast<TVLMSQLSelect*>(processor.CurrentCommand());
  ASSERT_NE(last, nullptr);
  // The parameter appears as its value 4 in WHERE, while ORDER BY keeps the alias d as written.
  EXPECT_EQ(Show(*last),
            "s.SOWN AS d, =COUNT(*) FROM [GARDEN.SOWINGS AS s] WHERE =(s.BED_ID,4) GROUP s.SOWN "
            "ORDER d");
}

}  // namespace
