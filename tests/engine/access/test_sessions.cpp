// The session list and the session component: finding sessions by name (case ignored through
// the fixed Windows-1252 table, whatever the locale), opening and activating sessions (the
// default one first), the session errors with their exact texts, automatic session names and
// their numbers, and the database notifications.
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/VLMMain.h"
#include "platform/Component.h"
#include "platform/StringList.h"
#include "tests/engine/access/AccessTestSupport.h"

namespace {

using access_test::ExpectDatabaseError;
using access_test::ExpectEngineError;

// Each test starts from what access_test::AccessTest prepares; the tests below read the globals
// Sessions, DefaultSession, CurrentSessionHandle and EngineInitialized directly.
class SessionList : public access_test::AccessTest {};

// Runs Check under each locale the machine has (and "C"), then restores the locale.
void UnderEachLocale(const std::function<void()>& Check) {
  // The name is copied into a std::string at once, because the pointer setlocale returns may be
  // overwritten by the next setlocale call.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "tr_TR.UTF-8", "de_DE.UTF-8", "tr_TR.ISO-8859-9"}) {
    // A locale the machine lacks makes setlocale return nullptr and is skipped, so with only "C"
    // installed Check still runs once.
    if (std::setlocale(LC_ALL, locale) == nullptr) continue;
    SCOPED_TRACE(locale);
    // An ASSERT inside Check only leaves the lambda, so the loop goes on and the saved locale is
    // still restored below.
    Check();
  }
  std::setlocale(LC_ALL, saved.c_str());
}

// The Turkish locales map 'i' to a dotted capital, so a comparison through the locale's toupper
// would miss "ITEM" for "item"; the cases must pass under every locale that loads.
TEST_F(SessionList, FindSessionByNameIgnoringCase) {
  TVLMSession* accents = Sessions->OpenSession("\xC4rger");  // "Ärger" in Windows-1252
  TVLMSession* dotted = Sessions->OpenSession("item");
  struct Case {
    std::string Name;
    TVLMSession* Expected;
  };
  // Only a whole-name match counts: the empty name and any case of "Default" give DefaultSession,
  // while a prefix, a longer name or a trailing space gives nullptr.
  const std::vector<Case> cases = {
      {"", DefaultSession},
      {"Default", DefaultSession},
      {"default", DefaultSession},
      {"DEFAULT", DefaultSession},
      {"\xE4RGER", accents},
      {"\xC4RGER", accents},
      {"ITEM", dotted},
      {"Item", dotted},
      {"Ite", nullptr},
      {"items", nullptr},
      {"Default ", nullptr},
      {"\xC4rgerlich", nullptr},
  };
  UnderEachLocale([&] {
    for (const Case& c : cases) EXPECT_EQ(Sessions->FindSession(c.Name), c.Expected) << c.Name;
  });
  // GetSessionByName matches the same way but throws where FindSession returns nullptr: code
  // 20002, with the unknown name quoted.
  EXPECT_EQ(Sessions->GetSessionByName("dEfAuLt"), DefaultSession);
  ExpectEngineError([] { Sessions->GetSessionByName("Nowhere"); }, 20002,
                    "Invalid session name 'Nowhere'");
}

TEST_F(SessionList, OpenSessionActivatesTheDefaultFirst) {
  // The default session must start inactive, so the first OpenSession below is what starts it.
  ASSERT_FALSE(DefaultSession->Active());
  std::vector<std::string> started;
  // Only the default session has this handler, so the single "Default" entry shows that the
  // default started once, as part of opening Second.
  DefaultSession->OnStartup = [&](TVLMSession* s) { started.push_back(s->SessionName()); };

  TVLMSession* second = Sessions->OpenSession("Second");
  EXPECT_TRUE(second->Active());
  EXPECT_TRUE(DefaultSession->Active());
  EXPECT_EQ(started, std::vector<std::string>{"Default"});
  EXPECT_TRUE(EngineInitialized);
  // Each active session holds its own engine handle.
  EXPECT_NE(second->Handle(), DefaultSession->Handle());
  // The default session's handle stays current until another session is made current.
  EXPECT_EQ(CurrentSessionHandle, DefaultSession->Handle());
  EXPECT_EQ(Sessions->CurrentSession(), DefaultSession);
  // MakeCurrent on a session and SetCurrentSession on the list both change what CurrentSession
  // returns.
  second->MakeCurrent();
  EXPECT_EQ(Sessions->CurrentSession(), second);
  Sessions->SetCurrentSession(DefaultSession);
  EXPECT_EQ(Sessions->CurrentSession(), DefaultSession);

  // The same name in another case is the same session; none is made.
  EXPECT_EQ(Sessions->OpenSession("SECOND"), second);
  // OpenSession("SECOND") returned the existing session, so the count stays at the default plus
  // Second.
  EXPECT_EQ(Sessions->Count(), 2);
  TStringList names;
  // The stale entry shows that GetSessionNames empties the list before filling it, in list order.
  names.Add("stale");
  Sessions->GetSessionNames(names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[0], "Default");
  EXPECT_EQ(names[1], "Second");

  // Stopping the second makes the default's handle current again.
  second->MakeCurrent();
  // Second is current when it closes, so its handle is cleared and CurrentSessionHandle falls back
  // to the default's.
  second->Close();
  EXPECT_EQ(second->Handle(), nullptr);
  EXPECT_EQ(CurrentSessionHandle, DefaultSession->Handle());
  // Stopping the default stops the engine's handle.
  DefaultSession->Close();
  // Closing the default session takes the engine down: EngineInitialized turns false and no handle
  // is current.
  EXPECT_FALSE(EngineInitialized);
  EXPECT_EQ(CurrentSessionHandle, nullptr);
  // GetHandle starts an inactive session (and so the default one).
  EXPECT_NE(second->GetHandle(), nullptr);
  // The GetHandle call above restarted the default session before Second.
  EXPECT_TRUE(DefaultSession->Active());
}

TEST_F(SessionList, WithoutTheDefaultSessionNoOtherStarts) {
  auto session = std::make_unique<TVLMSession>(nullptr);
  session->SetSessionName("Orphan");
  // Deleting the default session sets the DefaultSession global to nullptr.
  delete DefaultSession;
  EXPECT_EQ(DefaultSession, nullptr);
  // Without a default session, Open fails with code 20007 and the session stays inactive.
  ExpectEngineError([&] { session->Open(); }, 20007, "Database Engine is not initialized");
  EXPECT_FALSE(session->Active());
  // The empty name normally finds the default session, so here it finds nothing.
  EXPECT_TRUE(Sessions->FindSession("") == nullptr);
  // Destroying the orphan removes it from the list, which leaves it empty.
  session.reset();
  EXPECT_EQ(Sessions->Count(), 0);
}

TEST_F(SessionList, SessionErrorsKeepTheirTexts) {
  // Both sessions share one owner; the AutoSessionName rules below depend on how many sessions the
  // owner has.
  TComponent form(nullptr);
  auto* first = NewComponent<TVLMSession>(&form);
  first->SetName("Session1");
  auto* second = NewComponent<TVLMSession>(&form);
  second->SetName("Session2");
  // An empty SessionName makes Open fail, and the session stays inactive.
  ExpectDatabaseError([&] { first->Open(); }, "Session name missing");
  EXPECT_FALSE(first->Active());
  // "default" collides with the default session's name whatever its case.
  ExpectDatabaseError([&] { first->SetSessionName("default"); },
                      "Duplicate session name 'default'");
  first->SetSessionName("One");
  first->Open();
  // While a session is active, neither SessionName nor AutoSessionName can change.
  ExpectDatabaseError([&] { first->SetSessionName("Other"); },
                      "Cannot perform this operation on an active session");
  ExpectDatabaseError([&] { first->SetAutoSessionName(true); },
                      "Cannot perform this operation on an active session");
  first->Close();
  // Another session on the same owner refuses AutoSessionName, and the flag stays false.
  ExpectDatabaseError(
      [&] { first->SetAutoSessionName(true); },
      "Cannot enable AutoSessionName property with more than one session on a form or data-module");
  EXPECT_FALSE(first->AutoSessionName());
  delete second;
  first->SetAutoSessionName(true);
  // The automatic name is the component name, "_" and the session number plus one: number 0 gives
  // "Session1_1".
  EXPECT_EQ(first->SessionName(), "Session1_1");
  ExpectDatabaseError([&] { first->SetSessionName("Mine"); },
                      "Cannot modify SessionName while AutoSessionName is enabled");
  ExpectDatabaseError(
      [&] { NewComponent<TVLMSession>(&form); },
      "Cannot add a session to the form or data-module while session 'Session1' has "
      "AutoSessionName enabled");
  // The refused session is not left on the form; the list holds only the default session and
  // first.
  EXPECT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(Sessions->Count(), 2);
}

TEST_F(SessionList, AutomaticNamesTakeTheLowestFreeNumber) {
  auto form1 = std::make_unique<TComponent>(nullptr);
  auto form2 = std::make_unique<TComponent>(nullptr);
  auto form3 = std::make_unique<TComponent>(nullptr);
  auto autoSession = [](TComponent* form) {
    auto* session = NewComponent<TVLMSession>(form);
    session->SetName("Session1");
    session->SetAutoSessionName(true);
    return session;
  };
  TVLMSession* a = autoSession(form1.get());
  TVLMSession* b = autoSession(form2.get());
  EXPECT_EQ(a->SessionName(), "Session1_1");
  EXPECT_EQ(b->SessionName(), "Session1_2");
  // Numbers start at 0 and count up, while the name suffix is the number plus one.
  EXPECT_EQ(a->SessionNumber(), 0);
  EXPECT_EQ(b->SessionNumber(), 1);

  // Destroying a session gives its number back.
  form1.reset();
  // Destroying form1 destroyed a, which was on it, and that freed number 0.
  EXPECT_FALSE(Sessions->SessionNumberInUse(0));
  TVLMSession* c = autoSession(form3.get());
  // c takes the lowest free number, 0, even though b still holds 1.
  EXPECT_EQ(c->SessionName(), "Session1_1");

  // So does switching the automatic name off; the name stays.
  b->SetAutoSessionName(false);
  // A number of -1 means the session holds no number.
  EXPECT_EQ(b->SessionNumber(), -1);
  EXPECT_EQ(b->SessionName(), "Session1_2");
  EXPECT_FALSE(Sessions->SessionNumberInUse(1));

  // A rename of the component renames the session.
  c->SetName("Garden");
  // Renaming the component rebuilds the automatic name with the number c already holds (0, so
  // "_1"), and the list finds it under its new name in any case.
  EXPECT_EQ(c->SessionName(), "Garden_1");
  EXPECT_EQ(Sessions->FindSession("garden_1"), c);
}

TEST_F(SessionList, AutomaticNameReachesTheFormsDatabases) {
  TComponent form(nullptr);
  auto* database = NewComponent<TVLMDatabase>(&form);
  // A database with no session name starts on the default session.
  EXPECT_EQ(database->Session(), DefaultSession);
  auto* session = NewComponent<TVLMSession>(&form);
  session->SetName("Local");
  session->SetAutoSessionName(true);
  // Enabling the automatic name moves the form's databases to this session and gives them its
  // name, so none stay counted on the default.
  EXPECT_EQ(database->SessionName(), "Local_1");
  EXPECT_EQ(database->Session(), session);
  EXPECT_EQ(DefaultSession->DatabaseCount(), 0);
  // A database added to the form later joins the session at once.
  auto* later = NewComponent<TVLMDatabase>(&form);
  EXPECT_EQ(later->Session(), session);
}

TEST_F(SessionList, DatabaseNotifications) {
  TVLMSession* session = Sessions->OpenSession("Notes");
  std::vector<std::pair<TVLMDatabaseEvent, const void*>> events;
  // Each notification carries the event and the database it concerns.
  session->OnDatabaseNotify = [&](TVLMDatabaseEvent e, const void* p) {
    events.emplace_back(e, p);
  };
  auto* database = NewComponent<TVLMDatabase>(session);
  database->SetDatabaseName("MEMORY");
  database->Open();
  database->Close();
  // After the delete, the pointer is only compared as a value and never dereferenced.
  delete database;
  const std::vector<std::pair<TVLMDatabaseEvent, const void*>> expected = {
      {dbAdd, database}, {dbOpen, database}, {dbClose, database}, {dbRemove, database}};
  // Exactly four events arrive, in the order add, open, close, remove.
  EXPECT_EQ(events, expected);
}

TEST_F(SessionList, StoppingASessionFreesItsTemporaryDatabasesAndClosesTheOthers) {
  TVLMSession* session = Sessions->OpenSession("Work");
  auto* kept = NewComponent<TVLMDatabase>(session);
  kept->SetDatabaseName("MEMORY");
  kept->Open();
  // A database opened by name through the session is marked temporary, unlike the component made
  // above.
  TVLMDatabase* temporary = session->OpenDatabase("TEMP");
  ASSERT_NE(temporary, nullptr);
  EXPECT_TRUE(temporary->Temporary());
  EXPECT_EQ(session->DatabaseCount(), 2);

  session->Close();
  // Close frees the temporary database, while the component-made one stays in the list,
  // disconnected.
  EXPECT_EQ(session->DatabaseCount(), 1);
  EXPECT_EQ(session->Databases(0), kept);
  EXPECT_FALSE(kept->Connected());
}

TEST_F(SessionList, DatabasesOfADestroyedSessionMoveToTheDefault) {
  TComponent form(nullptr);
  auto session = std::make_unique<TVLMSession>(nullptr);
  session->SetSessionName("Short");
  auto* database = NewComponent<TVLMDatabase>(&form);
  database->SetSessionName("Short");
  database->SetDatabaseName("MEMORY");
  database->Open();
  EXPECT_EQ(database->Session(), session.get());
  // Destroying the session disconnects its databases, clears their session name and moves them to
  // the default session.
  session.reset();
  EXPECT_FALSE(database->Connected());
  EXPECT_EQ(database->SessionName(), "");
  EXPECT_EQ(database->Session(), DefaultSession);
  // The database reopens through the default session.
  database->Open();
  EXPECT_TRUE(database->Connected());
}

}  // namespace
