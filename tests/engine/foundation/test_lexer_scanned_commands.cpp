// A text run again and again through lexers that share the commands scanned before (as a
// prepared statement runs): every run yields the tokens, positions and parameter values a fresh
// lexer yields with the parameters as they are at that run, the errors too; a statement that
// rewrites a command's tokens changes nothing kept; another text replaces what is kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMLexer.h"

namespace {

// Every command's tokens as text, parameter values included; or the error a run raised.
std::string Scan(const std::string& Text, const TVLMSQLParams* Params,
                TVLMScannedCommands* Scanned, bool Rewrite = false) {
  TVLMLexer lexer(Text, Params);
  if (Scanned != nullptr) lexer.SetScannedCommands(Scanned);
  std::string out;
  try {
    while (lexer.GetNextCommand()) {
      out += "[" + std::to_string(lexer.GetNextPosition()) + "]";
      for (const TToken& t : lexer.Tokens()) {
        out += " " + std::string(EVLMTokenType[t.TokenType]) + ":" + t.Text + "@" +
               std::to_string(t.Line) + "." + std::to_string(t.Column);
        if (t.TokenType == tktReservedWord) out += "#" + std::to_string(t.ReservedWord);
        if (t.ParamValue != nullptr) out += "=" + t.ParamValue->GetDataAsString();
      }
      out += "\n";
      // A statement rewriting its command's list, as the insert and select statements may.
      if (Rewrite && !lexer.Tokens().empty()) {
        lexer.Tokens()[0].Text = "rewritten";
        lexer.Tokens().emplace_back();
      }
    }
  } catch (const EVLMException& e) {
    out += "raised " + std::to_string(e.NativeError) + ": " + e.Message();
  }
  return out;
}

void SetParam(TVLMSQLParams& Params, const std::string& Name, const std::string& Value) {
  TVLMSQLParam* param = Params.GetParamByName(Name);
  if (param == nullptr) {
    param = Params.AddCreated();
    param->Name = Name;
  }
  param->SetDataAsString(Value);
}

}  // namespace

TEST(LexerScannedCommands, EveryRunYieldsWhatAFreshLexerYields) {
  const std::vector<std::string> texts = {
      "select plant_name from plant where plant_id = :a",
      "insert into plant(plant_name, wks_thin) values(:a, :b);\n"
      "select lastautoinc(plant, plant_id) plant_id from plant",
      "update t set x = :b where y = :a or z = :\"a\";;  -- none\n/* c */ ; select 1",
      "select count(*) from setting where setting_key = [:a] -- the end",
      "",
      "   ;  ",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    TVLMScannedCommands scanned;
    TVLMSQLParams params;
    for (int run = 0; run < 5; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      // New values for every run.
      SetParam(params, "a", "first " + std::to_string(run));
      SetParam(params, "b", std::to_string(100 + run));
      const std::string fresh = Scan(text, &params, nullptr);
      EXPECT_EQ(Scan(text, &params, &scanned, run == 2), fresh);
      // Kept from the second run on, a command a time.
      if (run == 0) {
        EXPECT_EQ(scanned.Count(), 0u);
      }
    }
    // A command without tokens is kept too: only the empty text has none.
    EXPECT_EQ(scanned.Count() > 0, !text.empty());
  }
}

// A parameter gone at a later run raises as a fresh scan does; one back again reads on.
TEST(LexerScannedCommands, AMissingParameterRaisesAsAFreshScanDoes) {
  const std::string text = "select 1; select x from t where x = :a and y = :b";
  TVLMScannedCommands scanned;
  TVLMSQLParams both;
  SetParam(both, "a", "1");
  SetParam(both, "b", "2");
  TVLMSQLParams onlyA;
  SetParam(onlyA, "a", "3");
  for (const TVLMSQLParams* params : {&both, &both, &both, &onlyA, &both}) {
    const std::string fresh = Scan(text, params, nullptr);
    EXPECT_EQ(Scan(text, params, &scanned), fresh);
  }
  EXPECT_NE(Scan(text, &onlyA, &scanned).find("raised 30358"), std::string::npos);
}

// Another text in between replaces what is kept: each text reads as its own.
TEST(LexerScannedCommands, AnotherTextReplacesWhatIsKept) {
  TVLMScannedCommands scanned;
  TVLMSQLParams params;
  SetParam(params, "a", "7");
  const std::string one = "select a from t where b = :a";
  const std::string two = "select a, b from u; delete from t where c = :a";
  for (const std::string* text : {&one, &one, &one, &two, &two, &two, &one, &one}) {
    SCOPED_TRACE(*text);
    EXPECT_EQ(Scan(*text, &params, &scanned), Scan(*text, &params, nullptr));
  }
  // Names-only lexers neither read nor keep.
  TVLMLexer names(one, nullptr);
  names.SetNamesOnly(true);
  names.SetScannedCommands(&scanned);
  ASSERT_TRUE(names.GetNextCommand());
  EXPECT_EQ(names.Tokens().back().ParamValue, nullptr);
  EXPECT_EQ(names.Tokens().back().Text, "a");
}
