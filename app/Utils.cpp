/*
 * Looks up English month names by number and deletes an activity together with its schedule rows.
 * RunDelete turns a failing statement into the text to show, so DeleteActivity can stop at the
 * first failure and report it in a single message box.
 */
#include "app/Utils.h"

#include <array>
#include <optional>

#include "app/Services.h"
#include "app/datafile/AppStatement.h"
#include "platform/SysUtils.h"

namespace {

// Both tables are indexed by month minus one, after MonthName's range check.
constexpr std::array<const char*, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 12> kMonthAbbreviations = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Runs one delete statement; the error text to show when it fails.
std::optional<std::string> RunDelete(data_file::TAppStatement& statement, const std::string& text,
                                     const char* leadText, const char* unknownText) {
  try {
    statement.Exec(text);
  } catch (const Exception& e) {
    return std::string(leadText) + ": " + e.Message();
  } catch (...) {
    return std::string(unknownText);
  }
  return std::nullopt;
}

}  // namespace

std::string MonthName(int month, bool abbreviated) {
  if (month < 1 || month > 12) return "";
  return abbreviated ? kMonthAbbreviations[month - 1] : kMonthNames[month - 1];
}

bool DeleteActivity(int activityId, TVLMQuery& query) {
  if (Services().MessageBox(
          "This will remove all associated schedules.  Are you sure you want to continue?",
          "Confirm Delete", kStyleQuestionYesNo) != idYes)
    return false;

  data_file::TAppStatement statement(query);
  const std::string id = data_file::SQLInt(activityId);
  std::optional<std::string> error =
      RunDelete(statement, "delete from schedule where activity_id = " + id,
                "Failed to remove the schedule items for this Activity",
                "An unknown error occurred while removing the schedule items for this Activity");
  // The activity row is deleted only when its schedule rows are already gone; if that first
  // statement fails, the activity stays in place.
  if (!error) {
    error = RunDelete(statement, "delete from activity where activity_id = " + id,
                      "Failed to remove the Activity details",
                      "An unknown error occurred while removing the Activity details");
  }
  if (error) {
    Services().MessageBox(*error, "Delete Error", kStyleErrorOk);
    return false;
  }
  return true;
}
