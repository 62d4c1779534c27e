/*
 * Runs each statement on a borrowed query component: Prepare closes the query, clears its field
 * list and sets the text; Open or Exec then runs it and closes the query again before passing on a
 * failure. The read methods forward to the query's current row by column name.
 */
#include "app/datafile/AppStatement.h"

#include "engine/access/VLMQuery.h"
#include "engine/sql/VLMSQLText.h"

namespace data_file {

std::string SQLInt(int64_t value) {
  return std::to_string(value);
}

std::string SQLText(std::string_view text) {
  return VLMQuoteSQLString(text);
}

TAppStatement::TAppStatement(TVLMQuery& query) : FQuery(query) {
  FQuery.SetParamCheck(false);
}

void TAppStatement::Prepare(const std::string& text) {
  FQuery.Close();
  FQuery.Fields().Clear();
  FQuery.SQL().SetText(text);
}

void TAppStatement::Open(const std::string& text) {
  Prepare(text);
  try {
    FQuery.Open();
  } catch (...) {
    FQuery.Close();
    throw;
  }
}

int32_t TAppStatement::Exec(const std::string& text) {
  Prepare(text);
  try {
    FQuery.ExecSQL();
  } catch (...) {
    FQuery.Close();
    throw;
  }
  // The count is read before Close, and the query is closed whether or not the statement left it
  // active.
  const int32_t rows = FQuery.RowsAffected();
  FQuery.Close();
  return rows;
}

void TAppStatement::Close() {
  FQuery.Close();
}

bool TAppStatement::Active() const {
  return FQuery.Active();
}

bool TAppStatement::Eof() const {
  return FQuery.Eof();
}

void TAppStatement::First() {
  FQuery.First();
}

void TAppStatement::Next() {
  FQuery.Next();
}

int32_t TAppStatement::Int(std::string_view name) const {
  return FQuery.FieldByName(name)->AsInteger();
}

std::string TAppStatement::Text(std::string_view name) const {
  return FQuery.FieldByName(name)->AsString();
}

bool TAppStatement::IsNull(std::string_view name) const {
  return FQuery.FieldByName(name)->IsNull();
}

}  // namespace data_file
