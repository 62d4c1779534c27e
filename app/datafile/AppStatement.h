// The way every form of the application runs a statement on its own query component, and the
// building of statement text.
//
// TAppStatement works on a query component it does not own (a form's VLMQuery1, bound to the
// main window's database by name). It turns the query's parameter checking off, so that a colon
// inside a text is text and never a parameter. Each run:
//   1. closes the query and clears its field list (the next statement may have other columns);
//   2. sets the query's SQL text to the whole statement;
//   3. runs it: Open for a SELECT or an INSERT followed by a SELECT, Exec (ExecSQL) for UPDATE,
//      DELETE and a lone INSERT;
//   4. the caller reads the open result by column name (Int, Text, IsNull) stepping with First,
//      Next and Eof, and calls Close when done.
// A failed Open closes the query again before the engine's exception passes on; a failed Exec
// leaves it closed. Exec closes the query when it is still active afterwards.
//
// Statement text is built by concatenation, without parameters: SQLInt writes an integer in
// decimal with its minus sign; SQLText puts a text between single quotes through the SQL
// processor's one quoting routine (a quote inside it doubled), so that a name with an apostrophe
// is stored as typed and can never end its literal early. Texts are the program's 8-bit
// (Windows-1252) strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TVLMQuery;

namespace data_file {

std::string SQLInt(int64_t value);
std::string SQLText(std::string_view text);

class TAppStatement {
 public:
  // Sets the query's ParamCheck off. The query must outlive this object.
  explicit TAppStatement(TVLMQuery& query);

  // Steps 1-3 with Open. Raises the engine's exception (the query closed again).
  void Open(const std::string& text);
  // Steps 1-3 with ExecSQL; answers the rows affected. Raises the engine's exception (the query
  // closed).
  int32_t Exec(const std::string& text);
  void Close();

  bool Active() const;
  bool Eof() const;
  void First();
  void Next();
  // The column `name` of the current row; an unknown name raises the field list's error.
  int32_t Int(std::string_view name) const;
  std::string Text(std::string_view name) const;
  bool IsNull(std::string_view name) const;

  TVLMQuery& Query() { return FQuery; }

 private:
  void Prepare(const std::string& text);

  TVLMQuery& FQuery;
};

}  // namespace data_file
