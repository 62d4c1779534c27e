/*
 * Both quoters share Enclose, which wraps the text in an open and a close character and doubles
 * each close character inside: x'y gives 'x''y'.
 */
#include "engine/sql/VLMSQLText.h"

namespace {

std::string Enclose(std::string_view text, char open, char close) {
  std::string out;
  out.reserve(text.size() + 2);
  out += open;
  for (const char c : text) {
    out += c;
    if (c == close) out += close;
  }
  out += close;
  return out;
}

}  // namespace

std::string VLMQuoteSQLString(std::string_view text) {
  return Enclose(text, '\'', '\'');
}

std::string VLMQuoteSQLName(std::string_view name) {
  return Enclose(name, '[', ']');
}
