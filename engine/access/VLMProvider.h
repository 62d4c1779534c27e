// The texts of the data-provider support of the access components: how a provider's statement
// becomes one the engine reads, and what a provider learns of a query's text.
//
// FixNames(SQL): the provider writes names between the quote texts the datasets announce
// (PSGetQuoteChar, " @ "); they become the engine's bracketed names. The text is read command by
// command through the SQL lexer (parameter references are not looked up) and written again
// token by token, each followed by one blank, each command ended by ";" and CR LF:
//   "@" name "@"          -> "[name] "  (the name's tokens up to the closing "@", or to the
//                                        end of the command, one blank apart; a "]" doubled)
//   words, numbers, reserved words, "(", ")", ",", "."          as they stand
//   quoted strings        -> in double quotes, a double quote inside doubled
//   bracketed names       -> in "[" "]", a "]" inside doubled (so that it reads back the same)
//   parameter references  -> ":" and the name (a name that is not one plain word in double
//                                        quotes)
// FixParams(Query): the query's text rewritten the same way, names left as they are, each "?"
// becoming a named parameter: the n-th "?" (from 0) renames the query's n-th parameter to "P"
// and n and is written as ":" and that name. A "?" beyond the query's parameters raises
// EListError "List index out of bounds (%d)" and changes nothing.
// Both raise the lexer's errors for a text that does not tokenize (30059..30062).
//
// VLMSQLTableName(SQL): the first table named after the first FROM ("" when there is none).
// VLMSQLOrderBy(SQL): the fields of the first ORDER BY (a qualified column by its own name), with
// those followed by DESC among the descending ones. A text that does not tokenize has neither.
#pragma once

#include <string>

#include "platform/db/Provider.h"

class TVLMQuery;

std::string FixNames(const std::string& SQL);
void FixParams(TVLMQuery& Query);
std::string VLMSQLTableName(const std::string& SQL);
TProviderOrder VLMSQLOrderBy(const std::string& SQL);
