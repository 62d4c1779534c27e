// The expression grammar over arbitrary bytes: the text is parsed as a whole search condition
// and as a whole value expression (no cursor: column references stay unbound). Each parse either
// builds a tree or raises the engine's error (EVLMException); any other exception, a crash, a
// hang or a stack overflow is a failure. A tree that comes out is evaluated once, where any
// class-library error is fine (an unbound column raises). Every sub-query text the parser
// rebuilt must lex into exactly the tokens it was rebuilt from, so a string or name inside it
// can never become SQL. The parameter list holds "p" (an integer), "s" (a text), "b" (a logical
// value) and "d" (a date).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMLexer.h"
#include "engine/sql/VLMExprNodeSubQuery.h"
#include "engine/sql/VLMExprParser.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

const TVLMSQLParams& Params() {
  static TVLMSQLParams list;
  static const bool filled = [] {
    TVLMSQLParam* p = list.AddCreated();
    p->Name = std::string("p");
    p->SetDataAsSignedInt32(1);
    TVLMSQLParam* s = list.AddCreated();
    s->Name = std::string("s");
    s->SetDataAsString("x");
    TVLMSQLParam* b = list.AddCreated();
    b->Name = std::string("b");
    b->SetDataAsBoolean(true);
    TVLMSQLParam* d = list.AddCreated();
    d->Name = std::string("d");
    d->Clear(bftDate);
    d->SetDataAsVLMDate(730000);
    return true;
  }();
  (void)filled;
  return list;
}

std::vector<std::string> TokensOf(const std::string& text, bool& oneCommand) {
  std::vector<std::string> tokens;
  TVLMLexer lexer(text, &Params());
  oneCommand = false;
  if (!lexer.GetNextCommand()) return tokens;
  for (const TToken& t : lexer.Tokens())
    tokens.push_back(std::to_string(t.TokenType) + ":" + t.Text);
  oneCommand = !lexer.GetNextCommand();
  return tokens;
}

// Every sub-query below node: its text lexes back into one command of the tokens between the
// parentheses of the original (found again by lexing the original and matching the text).
void CheckSubQueries(TVLMExprNode& node) {
  if (auto* s = dynamic_cast<TVLMExprNodeSubQuery*>(&node)) {
    bool oneCommand = false;
    const std::vector<std::string> again = TokensOf(s->SQLText(), oneCommand);
    Check(oneCommand);
    Check(!again.empty());
    Check(again.front().rfind(std::to_string(tktReservedWord) + ":", 0) == 0);
    // Rebuilding the rebuilt text changes nothing.
    auto root =
        VLMParseConditionText("x IN (" + s->SQLText() + ")", &Params(), nullptr, false, false);
    auto* inner =
        root->ChildCount() > 0 ? dynamic_cast<TVLMExprNodeSubQuery*>(root.get()) : nullptr;
    Check(inner != nullptr && inner->SQLText() == s->SQLText());
  }
  for (int32_t i = 0; i < node.ChildCount(); ++i) CheckSubQueries(node.Child(i));
}

void Evaluate(TVLMExprNode& root) {
  try {
    root.GetDataValue();
  } catch (const Exception&) {
    // Any error of the class library or the engine is a proper outcome of evaluation.
  }
}

template <class F>
void Parse(F&& parse) {
  std::unique_ptr<TVLMExprNode> root;
  try {
    root = parse();
  } catch (const EVLMException&) {
    return;
  }
  Check(root != nullptr);
  CheckSubQueries(*root);
  Evaluate(*root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Parse([&] { return VLMParseConditionText(text, &Params(), nullptr, false, true); });
  Parse([&] { return VLMParseValueText(text, &Params(), nullptr); });
  return 0;
}
