// The SQL lexer over arbitrary bytes: every text either tokenizes or raises the engine's error
// (EVLMException); any other exception, a crash or a hang is a failure. Tokens that come out
// must be well formed: a position inside the text, a parameter value exactly for parameters,
// a reserved word exactly for reserved words. The parameter list holds "p" and "a b".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMLexer.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

const TVLMSQLParams& Params() {
  static TVLMSQLParams list;
  static const bool filled = [] {
    TVLMSQLParam* p = list.AddCreated();
    p->Name = std::string("p");  // not = "p": that trips GCC 12's -Wrestrict false positive
    p->SetDataAsSignedInt32(1);
    list.AddCreated()->Name = "a b";
    return true;
  }();
  (void)filled;
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TVLMLexer lexer(text, &Params());
  int32_t commands = 0;
  try {
    while (lexer.GetNextCommand()) {
      Check(++commands <= static_cast<int32_t>(size));
      Check(lexer.GetTokenCount() > 0);
      TToken token;
      int32_t walked = 0;
      for (bool more = lexer.GetCurrentToken(token); more; more = lexer.GetNextToken(token)) {
        ++walked;
        Check(token.TokenType != tktNone);
        Check(token.Line >= 1 && token.Column >= 1 && token.Column <= static_cast<int32_t>(size));
        Check((token.TokenType == tktParameter) == (token.ParamValue != nullptr));
        Check((token.TokenType == tktReservedWord) == (token.ReservedWord != rwNone));
      }
      Check(walked == lexer.GetTokenCount());
      Check(lexer.GetNextPosition() <= lexer.GetTextLength());
    }
  } catch (const EVLMException& e) {
    const int32_t code = e.NativeError;
    Check(code == 30059 || code == 30060 || code == 30061 || code == 30062 || code == 30358);
  }
  return 0;
}
