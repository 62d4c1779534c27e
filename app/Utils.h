// Small routines that several forms share: the English names of the months, and the deletion of
// one activity with its schedule rows.
#pragma once

#include <string>

class TVLMQuery;

// The English name of the month 1 to 12 ("January" ... "December"), or its three-letter
// abbreviation ("Jan" ... "Dec"); the empty text for any other number.
std::string MonthName(int month, bool abbreviated);

// Deletes the activity `activityId` with its schedule rows, after asking the user.
//
// Asks "This will remove all associated schedules.  Are you sure you want to continue?"
// ("Confirm Delete", Yes and No, style 36); any answer but Yes returns false and runs nothing.
// Then runs on `query` (closed and its field list cleared before each statement, parameter
// checking turned off) "delete from schedule where activity_id = <id>", then "delete from
// activity where activity_id = <id>". A statement that fails shows its own message ("Delete
// Error", style 16: the lead text, then ": " and the exception's message for an exception of the
// Exception family, else an "unknown error" text) and returns false; a failure of the second
// statement leaves the schedule rows deleted. Returns true when both statements ran. The query
// is left closed. The caller clears its own editing state and tells the main window.
bool DeleteActivity(int activityId, TVLMQuery& query);
