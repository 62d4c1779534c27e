/*
 * Exercises TVLMLexer, which splits SQL text into commands at semicolons outside quotes, brackets
 * and comments. Each command becomes a list of TToken values holding a type, the text as written,
 * a reserved word, a parameter value and a 1-based line and column. A caller pulls commands with
 * GetNextCommand until it returns false, then reads or walks the current list through Tokens and
 * the token-number methods. Errors carry a native code and a message naming the position, and
 * AdoptTokenRoom and ReleaseTokenRoom pass the list's storage from one lexer to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMLexer.h"

namespace {

struct Tok {
  TTokenType type;
  std::string text;
  int32_t line = 0;  // 0: not checked
  int32_t column = 0;
};

// Renders one token per line as type name, quoted text and line:column, with the type name taken
// by indexing EVLMTokenType with TokenType. It feeds failure messages and, in the room test, a
// whole-list comparison.
std::string Describe(const std::vector<TToken>& tokens) {
  std::string out;
  for (const TToken& t : tokens)
    out += std::string(EVLMTokenType[t.TokenType]) + " '" + t.Text + "' " + std::to_string(t.Line) +
           ":" + std::to_string(t.Column) + "\n";
  return out;
}

// The tokens of every command of the text.
std::vector<std::vector<TToken>> Commands(const std::string& text,
                                          const TVLMSQLParams* params = nullptr) {
  TVLMLexer lexer(text, params);
  std::vector<std::vector<TToken>> commands;
  while (lexer.GetNextCommand()) commands.push_back(lexer.Tokens());
  return commands;
}

// The engine error raised while reading all commands of the text.
EVLMException LexError(const std::string& text, const TVLMSQLParams* params = nullptr) {
  try {
    Commands(text, params);
  } catch (const EVLMException& e) {
    return e;
  }
  ADD_FAILURE() << "no error for " << text;
  return EVLMException(0, "none");
}

}  // namespace

// Two-character operators (<=, <>, >=, ||) come out as one tktString, but '!' is not an operator:
// "a!=b" yields "a!" and then "=" at column 3. Brackets and the three quote kinds double their
// closing character to hold it, so "[a]]b]" yields a]b. A quote inside a word stays part of the
// word.
TEST(Lexer, TokenizesSqlText) {
  struct Row {
    std::string sql;
    std::vector<Tok> tokens;
  };
  const Row rows[] = {
      {"a<=b", {{tktString, "a", 1, 1}, {tktString, "<=", 1, 2}, {tktString, "b", 1, 4}}},
      {"a<>b a>=b a<b>c",
       {{tktString, "a"},
        {tktString, "<>"},
        {tktString, "b"},
        {tktString, "a"},
        {tktString, ">="},
        {tktString, "b"},
        {tktString, "a"},
        {tktString, "<"},
        {tktString, "b"},
        {tktString, ">"},
        {tktString, "c"}}},
      {"a||b|c",
       {{tktString, "a"}, {tktString, "||"}, {tktString, "b"}, {tktString, "|"}, {tktString, "c"}}},
      {"a!=b", {{tktString, "a!", 1, 1}, {tktString, "=", 1, 3}, {tktString, "b", 1, 4}}},
      {"a*b/c+d-e",
       {{tktString, "a"},
        {tktString, "*"},
        {tktString, "b"},
        {tktString, "/"},
        {tktString, "c"},
        {tktString, "+"},
        {tktString, "d"},
        {tktString, "-"},
        {tktString, "e"}}},
      {"[a]]b]", {{tktBracketedString, "a]b", 1, 1}}},
      {"[my table]", {{tktBracketedString, "my table"}}},
      {"'It''s' \"d\"\"q\" `b`",
       {{tktQuotedString, "It's", 1, 1},
        {tktQuotedString, "d\"q", 1, 9},
        {tktQuotedString, "b", 1, 16}}},
      {"'a[b]\"c' [x'y]", {{tktQuotedString, "a[b]\"c"}, {tktBracketedString, "x'y"}}},
      {"''", {{tktQuotedString, ""}}},
      {"abc'x'", {{tktString, "abc'x'"}}},
      {"'a'b", {{tktQuotedString, "a"}, {tktString, "b"}}},
      {"1.5 2E10 1e-3 .5 12",
       {{tktFloat, "1.5"},
        {tktFloat, "2E10"},
        {tktFloat, "1e-3"},
        {tktFloat, ".5", 1, 15},
        {tktInt, "12"}}},
      {"1E-5 1-5 1+2",
       {{tktFloat, "1E-5"},
        {tktInt, "1"},
        {tktString, "-"},
        {tktInt, "5"},
        {tktInt, "1"},
        {tktString, "+"},
        {tktInt, "2"}}},
      {"t.col", {{tktString, "t"}, {tktDot, ".", 1, 2}, {tktString, "col", 1, 3}}},
      {"t.* a.5 ..",
       {{tktString, "t"},
        {tktDot, "."},
        {tktString, "*"},
        {tktString, "a"},
        {tktFloat, ".5"},
        {tktDot, "."},
        {tktDot, "."}}},
      {"x-1 -5",
       {{tktString, "x"}, {tktString, "-"}, {tktInt, "1"}, {tktString, "-"}, {tktInt, "5"}}},
      {"f(a, b)",
       {{tktString, "f"},
        {tktLeftParenthesis, "("},
        {tktString, "a"},
        {tktComma, ","},
        {tktString, "b"},
        {tktRightParenthesis, ")", 1, 7}}},
      {"a--comment ; b\nb", {{tktString, "a", 1, 1}, {tktString, "b", 2, 1}}},
      {"a/*x;y\n*/b", {{tktString, "a", 1, 1}, {tktString, "b", 2, 3}}},
      {"a/*never closed ; b", {{tktString, "a"}}},
      {"a\r\n\tb", {{tktString, "a", 1, 1}, {tktString, "b", 2, 2}}},
      {"'x\ny' z", {{tktQuotedString, "x\ny", 1, 1}, {tktString, "z", 2, 4}}},
      {"'a''b' c", {{tktQuotedString, "a'b"}, {tktString, "c", 1, 8}}},
      {"\xC4pfel=\xE9t\xE9", {{tktString, "\xC4pfel"}, {tktString, "="}, {tktString, "\xE9t\xE9"}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.sql);
    const auto commands = Commands(r.sql);
    ASSERT_EQ(commands.size(), 1u);
    const std::vector<TToken>& got = commands[0];
    ASSERT_EQ(got.size(), r.tokens.size()) << Describe(got);
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].TokenType, r.tokens[i].type) << Describe(got);
      EXPECT_EQ(got[i].Text, r.tokens[i].text);
      // None of these texts holds a reserved word or a parameter, so every token must come out
      // with rwNone and no ParamValue.
      EXPECT_EQ(got[i].ReservedWord, rwNone);
      EXPECT_EQ(got[i].ParamValue, nullptr);
      if (r.tokens[i].line != 0) {
        EXPECT_EQ(got[i].Line, r.tokens[i].line);
        EXPECT_EQ(got[i].Column, r.tokens[i].column);
      }
    }
  }
}

TEST(Lexer, RecognisesReservedWordsInAnyCase) {
  // Matching ignores case and keeps Text as written, and IsReservedWord with rwNone accepts any
  // reserved word. "selected" does not match by prefix, and the bracketed and quoted forms are
  // never reserved words.
  const auto commands = Commands("select SeLeCt absolute LastAutoInc selected [select] 'select'");
  ASSERT_EQ(commands.size(), 1u);
  const std::vector<TToken>& t = commands[0];
  ASSERT_EQ(t.size(), 7u);
  EXPECT_TRUE(IsReservedWord(t[0], rwSELECT));
  EXPECT_EQ(t[0].Text, "select");  // as written
  EXPECT_TRUE(IsReservedWord(t[1], rwSELECT));
  EXPECT_TRUE(IsReservedWord(t[2], rwABSOLUTE));
  EXPECT_TRUE(IsReservedWord(t[3], rwLAST_AUTOINC));
  EXPECT_TRUE(IsReservedWord(t[3], rwNone));  // any reserved word
  EXPECT_FALSE(IsReservedWord(t[3], rwSELECT));
  for (size_t i = 4; i < 7; ++i) {
    EXPECT_FALSE(IsReservedWord(t[i], rwNone)) << i;
    EXPECT_EQ(t[i].ReservedWord, rwNone);
  }
}

// Every reserved word, the longest ones included, is found however it is written; a word one
// letter longer than the longest reserved word is a name.
TEST(Lexer, RecognisesEveryReservedWordAndNothingLonger) {
  size_t longest = 0;
  // Each reserved word is lexed in upper and in lower case as a text of its own and must come back
  // as one token carrying that word.
  for (int32_t w = 0; w < ReservedWordCount; ++w) {
    const auto word = static_cast<TReservedWord>(w);
    if (word == rwNone) continue;
    const std::string upper(ReservedWordToStr(word));
    longest = std::max(longest, upper.size());
    // A word that holds a delimiter ("END-EXEC") is never one token.
    if (upper.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos)
      continue;
    std::string lower = upper;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    for (const std::string& text : {upper, lower}) {
      const auto commands = Commands(text);
      ASSERT_EQ(commands.size(), 1u) << text;
      ASSERT_EQ(commands[0].size(), 1u) << text;
      EXPECT_TRUE(IsReservedWord(commands[0][0], word)) << text;
    }
  }
  ASSERT_GT(longest, 0u);
  // Three single words that equal no reserved word: one letter past the longest length, a word
  // that only starts with SELECT, and SELECT followed by the longest length in x's. Each must stay
  // a plain tktString.
  for (const std::string& text :
       {std::string(longest + 1, 'A'), std::string("SELECTS"),
        std::string("select") + std::string(longest, 'x')}) {
    const auto commands = Commands(text);
    ASSERT_EQ(commands.size(), 1u) << text;
    ASSERT_EQ(commands[0].size(), 1u) << text;
    EXPECT_EQ(commands[0][0].TokenType, tktString) << text;
    EXPECT_EQ(commands[0][0].ReservedWord, rwNone) << text;
  }
}

// An empty command (";;", only a comment, only blanks) is skipped: every later statement runs.
TEST(Lexer, SplitsCommandsAndSkipsEmptyOnes) {
  // Each row lists the first token of every command delivered; a ';' inside quotes, brackets or
  // comments never ends a command.
  struct Row {
    std::string sql;
    std::vector<std::string> firstTokens;
  };
  const Row rows[] = {
      {"SELECT 1; SELECT 2", {"SELECT", "SELECT"}},
      {"SELECT 1;", {"SELECT"}},
      {"SELECT 1;; SELECT 2", {"SELECT", "SELECT"}},
      {"INSERT 1; -- only a comment\n; /* and another */ ; UPDATE 2;;;", {"INSERT", "UPDATE"}},
      {";SELECT 1", {"SELECT"}},
      {"SELECT ';' -- ;\n, [;] /* ; */", {"SELECT"}},
      {"", {}},
      {" ; ;\n\t; -- x", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.sql);
    const auto commands = Commands(r.sql);
    ASSERT_EQ(commands.size(), r.firstTokens.size());
    for (size_t i = 0; i < commands.size(); ++i) EXPECT_EQ(commands[i][0].Text, r.firstTokens[i]);
  }
  // The quoted and bracketed semicolons stay as tokens (SELECT, ';', ',', ';'), while both
  // comments drop out.
  const auto strings = Commands("SELECT ';' -- ;\n, [;] /* ; */");
  ASSERT_EQ(strings[0].size(), 4u);
  EXPECT_EQ(strings[0][1].Text, ";");
  EXPECT_EQ(strings[0][3].Text, ";");
}

TEST(Lexer, CountsCommandsAndPositionsOverTheWholeText) {
  TVLMLexer lexer("SELECT 1;\n\nDELETE x; ;UPDATE", nullptr);
  EXPECT_EQ(lexer.GetCommandNo(), -1);
  EXPECT_EQ(lexer.GetTextLength(), 28);
  TToken t;
  ASSERT_TRUE(lexer.GetNextCommand());
  EXPECT_EQ(lexer.GetCommandNo(), 0);
  EXPECT_EQ(lexer.GetNextPosition(), 9);
  ASSERT_TRUE(lexer.GetNextCommand());
  ASSERT_TRUE(lexer.GetCurrentToken(t));
  EXPECT_EQ(t.Text, "DELETE");
  EXPECT_EQ(t.Line, 3);
  EXPECT_EQ(t.Column, 1);
  ASSERT_TRUE(lexer.GetNextCommand());  // the empty command between is skipped
  ASSERT_TRUE(lexer.GetCurrentToken(t));
  EXPECT_EQ(t.Text, "UPDATE");
  EXPECT_EQ(t.Line, 3);
  EXPECT_EQ(t.Column, 12);
  EXPECT_FALSE(lexer.GetNextCommand());
  // Past the last command, calls keep returning false, the list is empty and the next position
  // equals the text length.
  EXPECT_FALSE(lexer.GetNextCommand());
  EXPECT_EQ(lexer.GetTokenCount(), 0);
  EXPECT_EQ(lexer.GetCommandCount(), 5);
  EXPECT_EQ(lexer.GetNextPosition(), lexer.GetTextLength());
}

TEST(Lexer, WalksTokensForwardAndBack) {
  // GetCurrentToken fails until a command is read. LookNextToken peeks at the token after the
  // current one without moving, while GetNextToken moves first and, past the last token, still
  // advances the number, to 3 here, handing back a tktNone token.
  TVLMLexer lexer("a b c", nullptr);
  TToken t;
  EXPECT_FALSE(lexer.GetCurrentToken(t));  // no command yet
  ASSERT_TRUE(lexer.GetNextCommand());
  ASSERT_EQ(lexer.GetTokenCount(), 3);
  ASSERT_TRUE(lexer.GetCurrentToken(t));
  EXPECT_EQ(t.Text, "a");
  ASSERT_TRUE(lexer.LookNextToken(t));
  EXPECT_EQ(t.Text, "b");
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 0);
  ASSERT_TRUE(lexer.GetNextToken(t));
  EXPECT_EQ(t.Text, "b");
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 1);
  ASSERT_TRUE(lexer.GetNextToken(t));
  EXPECT_EQ(t.Text, "c");
  EXPECT_FALSE(lexer.GetNextToken(t));  // moves past the end anyway
  EXPECT_EQ(t.TokenType, tktNone);
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 3);
  EXPECT_FALSE(lexer.GetCurrentToken(t));
  EXPECT_FALSE(lexer.LookNextToken(t));
  ASSERT_TRUE(lexer.SetCurrentTokenNo(1, t));
  EXPECT_EQ(t.Text, "b");
  // A negative number fails and returns a tktNone token, yet afterwards LookNextToken sees the
  // first token, "a".
  EXPECT_FALSE(lexer.SetCurrentTokenNo(-1, t));
  EXPECT_EQ(t.TokenType, tktNone);
  EXPECT_TRUE(lexer.LookNextToken(t));
  EXPECT_EQ(t.Text, "a");
}

// A statement may rewrite the command's tokens; the lexer reads on from the new list.
TEST(Lexer, ReadsOnFromARewrittenTokenList) {
  // Tokens() hands out the command's list by reference: the first token becomes SELECT and a "*"
  // goes in after it, so the count grows from 5 to 6 and the navigation methods read the edited
  // entries.
  TVLMLexer lexer("DELETE FROM t WHERE c", nullptr);
  ASSERT_TRUE(lexer.GetNextCommand());
  std::vector<TToken>& tokens = lexer.Tokens();
  TToken star;
  star.TokenType = tktString;
  star.Text = "*";
  tokens[0].Text = "select";
  tokens[0].ReservedWord = rwSELECT;
  tokens.insert(tokens.begin() + 1, star);
  TToken t;
  ASSERT_TRUE(lexer.SetCurrentTokenNo(0, t));
  EXPECT_TRUE(IsReservedWord(t, rwSELECT));
  ASSERT_TRUE(lexer.GetNextToken(t));
  EXPECT_EQ(t.Text, "*");
  EXPECT_EQ(lexer.GetTokenCount(), 6);
}

TEST(Lexer, ReportsErrorsWithTheirPositions) {
  struct Row {
    std::string sql;
    int32_t code;
    std::string message;
  };
  const Row rows[] = {
      {"SELECT (1", 30059, "Missing symbol ')' at line 1, column 8"},
      {"f((a)\n, (b", 30059, "Missing symbol ')' at line 2, column 3"},
      {"SELECT 1)", 30060, "Unexpected symbol ')' found at line 1, column 9"},
      {"SELECT 'abc", 30061, "Unterminated string at line 1, column 8"},
      {"SELECT [abc]]", 30061, "Unterminated string at line 1, column 8"},
      {"a\n  `x", 30061, "Unterminated string at line 2, column 3"},
      {"x :'p", 30061, "Unterminated string at line 1, column 4"},
      // the checks run in this order: missing ")", unexpected ")", unterminated string
      {"SELECT ('abc", 30059, "Missing symbol ')' at line 1, column 8"},
      {"SELECT ) 'abc", 30060, "Unexpected symbol ')' found at line 1, column 8"},
      {"12abc", 30062, "Invalid numeric symbol 'a' at line 1, column 3"},
      {"x = 1.5x", 30062, "Invalid numeric symbol 'x' at line 1, column 8"},
      {"x = 3'a'", 30062, "Invalid numeric symbol ''' at line 1, column 6"},
      {"SELECT 1;\nSELECT (", 30059, "Missing symbol ')' at line 2, column 8"},
      {"a = :nope", 30358, "Value for parameter 'nope' not found"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.sql);
    const EVLMException e = LexError(r.sql);
    EXPECT_EQ(e.NativeError, r.code);
    EXPECT_EQ(e.Message(), r.message + " - Native error: " + std::to_string(r.code));
  }
}

// A failing command is read again by the next call; commands before it were delivered.
TEST(Lexer, AFailingCommandRaisesAgainWithoutMovingOn) {
  // The second command fails while being lexed; the failing call leaves no tokens, and the next
  // call raises again instead of going on to the third command.
  TVLMLexer lexer("SELECT 1; SELECT 12abc; SELECT 3", nullptr);
  ASSERT_TRUE(lexer.GetNextCommand());
  EXPECT_THROW(lexer.GetNextCommand(), EVLMException);
  EXPECT_EQ(lexer.GetTokenCount(), 0);
  EXPECT_THROW(lexer.GetNextCommand(), EVLMException);
}

// A lexer handed the room of an earlier lexer's lists (smaller, larger or none, as a processor
// runs one text after another) yields the same commands and tokens as a fresh lexer, and gives
// back a room that has no tokens. A command that fails takes its list with it.
TEST(Lexer, ReusedTokenRoomYieldsTheSameTokens) {
  // The room starts with three tokens, one with stale text, so leftover entries would show up in
  // the comparison. Two passes hand each lexer the room released by the one before, from none up
  // to the long third text's list. Every released room is empty, though it may keep its capacity.
  const std::vector<std::string> texts = {
      "SELECT * FROM variety WHERE id = 7",
      "select a, b,c from t where (x >= 1 and y <> 'two;three') order by a desc",
      "a;;b c d e f g h i j k l m n o p q r s t u v w x y z aa bb cc dd ee ff gg hh ii jj kk ll mm "
      "nn oo pp qq rr ss tt uu vv ww xx yy zz aaa bbb ccc ddd eee fff ggg hhh iii jjj kkk lll mmm "
      "nnn ooo ppp qqq rrr sss ttt uuu vvv; -- a comment\n/* and another */ last",
      "",
      "x",
  };
  std::vector<TToken> room(3);  // a room handed over with tokens still in it
  room[1].Text = "stale";
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(text);
      TVLMLexer lexer(text, nullptr);
      lexer.AdoptTokenRoom(std::move(room));
      std::vector<std::vector<TToken>> commands;
      while (lexer.GetNextCommand()) commands.push_back(lexer.Tokens());
      const std::vector<std::vector<TToken>> fresh = Commands(text);
      ASSERT_EQ(commands.size(), fresh.size());
      for (size_t i = 0; i < fresh.size(); ++i)
        EXPECT_EQ(Describe(commands[i]), Describe(fresh[i]));
      room = lexer.ReleaseTokenRoom();
      EXPECT_TRUE(room.empty());
      EXPECT_TRUE(lexer.Tokens().empty());
    }
  }
  EXPECT_GE(room.capacity(), 1u);  // the last texts' room came back
  TVLMLexer failing("a (b", nullptr);
  failing.AdoptTokenRoom(std::move(room));
  EXPECT_THROW(failing.GetNextCommand(), EVLMException);
  EXPECT_THROW(failing.GetNextCommand(), EVLMException);  // the same command again
  EXPECT_TRUE(failing.ReleaseTokenRoom().empty());
}
