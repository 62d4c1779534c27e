// Writing SQL text: the one place where the SQL processor puts a string literal or a name into
// statement text. Whoever builds statement text from values (sub-query texts rebuilt from tokens,
// statements built by concatenation) quotes through these, so that a value can never end its
// literal early and become SQL.
//
//   VLMQuoteSQLString("O'Brien")  gives  'O''Brien'   (the lexer reads it back as O'Brien)
//   VLMQuoteSQLName("a]b")        gives  [a]]b]       (the lexer reads it back as a]b)
//
// Both take any bytes (a zero byte included) and never raise.
#pragma once

#include <string>
#include <string_view>

// `text` between apostrophes, each apostrophe inside doubled.
std::string VLMQuoteSQLString(std::string_view text);
// `name` between "[" and "]", each "]" inside doubled.
std::string VLMQuoteSQLName(std::string_view name);
