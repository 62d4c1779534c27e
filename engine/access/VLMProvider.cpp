#include "engine/access/VLMProvider.h"

#include <vector>

#include "engine/access/VLMQuery.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMLexer.h"
#include "platform/SysUtils.h"

namespace {

std::string Doubled(const std::string& Text, char Quote) {
  std::string out;
  for (const char c : Text) {
    out += c;
    if (c == Quote) out += c;
  }
  return out;
}

bool IsPlainWord(const std::string& Text) {
  if (Text.empty()) return false;
  for (const char c : Text) {
    const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      (c >= '0' && c <= '9') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
    if (!word) return false;
  }
  return true;
}

// One token as the engine reads it back, without the separator.
std::string TokenText(const TToken& Token) {
  switch (Token.TokenType) {
    case tktNone:
      return "";
    case tktQuotedString:
      return "\"" + Doubled(Token.Text, '"') + "\"";
    case tktBracketedString:
      return "[" + Doubled(Token.Text, ']') + "]";
    case tktParameter:
      // A name that is not one plain word is quoted (an empty one too: ":" takes the
      // character after it along, so a lone ":" would read as another name).
      return ":" + (IsPlainWord(Token.Text) ? Token.Text : "\"" + Doubled(Token.Text, '"') + "\"");
    case tktLeftParenthesis:
      return "(";
    case tktRightParenthesis:
      return ")";
    case tktComma:
      return ",";
    case tktDot:
      return ".";
    default:
      return Token.Text;
  }
}

bool IsWord(const TToken& Token, const char* Text) {
  return (Token.TokenType == tktString || Token.TokenType == tktReservedWord) &&
         UpperCase(Token.Text) == Text;
}

// The rewriting of FixNames (Params nil) and FixParams (the names of "?" go to Params).
std::string Rewrite(const std::string& SQL, TParams* Params) {
  std::string out;
  TVLMLexer lexer(SQL, nullptr);
  lexer.SetNamesOnly(true);
  int32_t questionMarks = 0;
  while (lexer.GetNextCommand()) {
    const std::vector<TToken>& tokens = lexer.Tokens();
    for (size_t i = 0; i < tokens.size(); ++i) {
      const TToken& token = tokens[i];
      if (Params == nullptr && IsWord(token, "@")) {
        // The name runs to the closing quote text (to the end of the command without one); a
        // name of several words keeps them, one blank apart.
        std::string name;
        size_t j = i + 1;
        for (; j < tokens.size() && !IsWord(tokens[j], "@"); ++j)
          name += (name.empty() ? "" : " ") + tokens[j].Text;
        out += "[" + Doubled(name, ']') + "] ";
        i = j;  // the closing quote text
        continue;
      }
      if (Params != nullptr && IsWord(token, "?")) {
        TParam* param = Params->Items(questionMarks);
        param->SetName("P" + std::to_string(questionMarks));
        ++questionMarks;
        out += ":" + param->Name() + " ";
        continue;
      }
      out += TokenText(token) + " ";
    }
    out += ";\r\n";
  }
  return out;
}

// The tokens of the first command that names Word, from the token after it; empty when there
// is none or the text does not tokenize.
std::vector<TToken> TokensAfter(const std::string& SQL, const char* Word, const char* Second) {
  try {
    TVLMLexer lexer(SQL, nullptr);
    lexer.SetNamesOnly(true);
    while (lexer.GetNextCommand()) {
      const std::vector<TToken>& tokens = lexer.Tokens();
      for (size_t i = 0; i < tokens.size(); ++i) {
        if (!IsWord(tokens[i], Word)) continue;
        size_t from = i + 1;
        if (Second != nullptr) {
          if (from >= tokens.size() || !IsWord(tokens[from], Second)) continue;
          ++from;
        }
        return std::vector<TToken>(tokens.begin() + static_cast<std::ptrdiff_t>(from),
                                   tokens.end());
      }
    }
  } catch (const EVLMException&) {
    // A text that does not tokenize names nothing.
  }
  return {};
}

bool IsName(const TToken& Token) {
  return Token.TokenType == tktString || Token.TokenType == tktQuotedString ||
         Token.TokenType == tktBracketedString;
}

}  // namespace

std::string FixNames(const std::string& SQL) { return Rewrite(SQL, nullptr); }

void FixParams(TVLMQuery& Query) {
  // Renaming happens on a copy first, so that a "?" too many changes nothing.
  TParams renamed;
  renamed.Assign(Query.Params());
  const std::string text = Rewrite(Query.SQL().Text(), &renamed);
  Query.Params().Assign(renamed);
  TStringList lines;
  lines.SetText(text);
  Query.SetQuery(lines);
}

std::string VLMSQLTableName(const std::string& SQL) {
  const std::vector<TToken> tokens = TokensAfter(SQL, "FROM", nullptr);
  return !tokens.empty() && IsName(tokens[0]) ? tokens[0].Text : "";
}

TProviderOrder VLMSQLOrderBy(const std::string& SQL) {
  const std::vector<TToken> tokens = TokensAfter(SQL, "ORDER", "BY");
  TProviderOrder order;
  size_t i = 0;
  while (i < tokens.size() && IsName(tokens[i])) {
    std::string name = tokens[i].Text;
    ++i;
    while (i + 1 < tokens.size() && tokens[i].TokenType == tktDot && IsName(tokens[i + 1])) {
      name = tokens[i + 1].Text;
      i += 2;
    }
    order.Fields += (order.Fields.empty() ? "" : ";") + name;
    if (i < tokens.size() && (IsWord(tokens[i], "DESC") || IsWord(tokens[i], "ASC"))) {
      if (IsWord(tokens[i], "DESC"))
        order.DescFields += (order.DescFields.empty() ? "" : ";") + name;
      ++i;
    }
    if (i >= tokens.size() || tokens[i].TokenType != tktComma) break;
    ++i;
  }
  return order;
}
