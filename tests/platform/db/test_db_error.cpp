// The two errors that the access components raise: the model's database error (text exactly,
// source component beside it, no code) and the engine's error (its code in the message).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "FakeDataSet.h"
#include "engine/foundation/VLMException.h"
#include "platform/Component.h"
#include "platform/SysUtils.h"
#include "platform/db/DBError.h"
#include "platform/db/Params.h"

namespace {

// Each row raises one error through its lambda, and the loop catches it as the shared Exception
// base. One handler therefore checks both kinds, and the dynamic casts tell them apart.
TEST(DatabaseError, BothErrorsCaughtThroughExceptionCarryTextCodeAndSource) {
  TComponent form(nullptr);
  // The session is created with form as its owner through NewComponent, so it is not deleted here.
  // Its name, Session1, is what the database rows expect beside its address.
  TComponent* session = NewComponent<TComponent>(&form);
  session->SetName("Session1");
  TFakeDataSet dataset("Table1");
  // The parameter list is built over the fake dataset, so a failed lookup in it names Table1 as
  // its source.
  TParams params(&dataset);
  struct Row {
    const char* Name;
    std::function<void()> Raise;
    std::string Message;
    int32_t Code;  // -1: a database error, which has none
    // Rows without a source give nullptr here and an empty SourceName.
    const TComponent* Source;
    std::string SourceName;
  };
  const Row rows[] = {
      {"plain text with its component", [&] { DatabaseError("Session name missing", session); },
       "Session name missing", -1, session, "Session1"},
      {"formatted text", [&] { DatabaseErrorFmt("Duplicate session name '%s'", {"Default"}, session); },
       "Duplicate session name 'Default'", -1, session, "Session1"},
      {"without component", [] { DatabaseError("Cannot perform this operation on an open database"); },
       "Cannot perform this operation on an open database", -1, nullptr, ""},
      {"the parameter list's error names its owner", [&] { params.ParamByName("plant_id"); },
       "Parameter 'plant_id' not found", -1, &dataset, "Table1"},
      {"a definition list's error names its dataset", [&] { dataset.FieldDefs.Find("name"); },
       "Field 'name' not found", -1, &dataset, "Table1"},
      {"no index for the fields", [&] { dataset.IndexDefs.FindIndexForFields("a;b"); },
       "No index for fields 'a;b'", -1, &dataset, "Table1"},
      {"the engine's error with a formatted text", [] { throw EVLMException(20002, "Invalid session name '%s'", "nobody"); },
       "Invalid session name 'nobody' - Native error: 20002", 20002, nullptr, ""},
      {"the engine's error with a plain text", [] { throw EVLMException(10915, "Nil pointer occured"); },
       "Nil pointer occured - Native error: 10915", 10915, nullptr, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    try {
      row.Raise();
      // This is reached only if Raise returned normally, and every row is expected to throw.
      ADD_FAILURE() << "nothing raised";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), row.Message);
      const auto* database = dynamic_cast<const EDatabaseError*>(&e);
      const auto* engine = dynamic_cast<const EVLMException*>(&e);
      // Exactly one of the two casts must succeed. Otherwise the code and source checks below
      // would test the wrong thing, so the row stops here.
      ASSERT_NE(database == nullptr, engine == nullptr);
      // A database error carries no code, so it is mapped to -1 to match the rows' marker. For
      // example, the first engine row gives 20002 against 20002.
      EXPECT_EQ(engine != nullptr ? engine->NativeError : -1, row.Code);
      if (database != nullptr) {
        EXPECT_EQ(database->Component(), row.Source);
        EXPECT_EQ(database->ComponentName(), row.SourceName);
      }
    }
  }
}

// The source is kept by address and name: the name stays readable after the component is gone.
TEST(DatabaseError, TheSourceNameOutlivesTheComponent) {
  auto component = std::make_unique<TComponent>(nullptr);
  component->SetName("Query1");
  // The address is saved before the reset so it can still be compared afterwards. It is only
  // compared, never dereferenced.
  const TComponent* address = component.get();
  try {
    try {
      DatabaseError("Execute SQL script is blocked by database event", component.get());
    } catch (...) {
      // The component is destroyed while the error is in flight and then the error is rethrown.
      // The outer handler therefore reads the name without the object.
      component.reset();
      throw;
    }
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Component(), address);
    EXPECT_EQ(e.ComponentName(), "Query1");
    EXPECT_EQ(e.Message(), "Execute SQL script is blocked by database event");
  }
}

TEST(DatabaseError, ArgumentsThatDoNotFitTheFormatAreTheCallersFault) {
  // A number given for '%s', and a missing argument, both end in EConvertError from the
  // formatting.
  EXPECT_THROW(DatabaseErrorFmt("Cannot open database '%s'", {42}), EConvertError);
  EXPECT_THROW(DatabaseErrorFmt("Duplicate session name '%s'", {}), EConvertError);
}

}  // namespace
