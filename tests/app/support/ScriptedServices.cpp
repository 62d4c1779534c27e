/*
 * Every call is appended to Calls first, then answered from the queue of scripted answers or from
 * the public fields.
 */
#include "tests/app/support/ScriptedServices.h"

#include <gtest/gtest.h>

TScriptedServices::TScriptedServices() : FScope(*this) {}

TScriptedServices::~TScriptedServices() {
  // Answers left over mean the code under test showed fewer message boxes than the test scripted.
  for (const TAnswer& a : FAnswers) {
    ADD_FAILURE() << "a scripted message box was never shown (answer " << a.Answer
                  << (a.Caption ? ", caption \"" + *a.Caption + "\"" : std::string()) << ")";
  }
}

void TScriptedServices::AnswerMessageBox(int answer, std::optional<std::string> caption) {
  FAnswers.push_back({answer, std::move(caption)});
}

int TScriptedServices::MessageBox(const std::string& text, const std::string& caption, int style) {
  // The call is recorded before any check, so an unscripted or mismatched box still shows up in
  // Calls and CallsOf.
  Calls.push_back({"MessageBox", text, caption, style});
  if (FAnswers.empty()) {
    ADD_FAILURE() << "unscripted message box: caption \"" << caption << "\", text \"" << text
                  << "\", style " << style;
    return idCancel;
  }
  const TAnswer next = FAnswers.front();
  // The answer leaves the queue before its caption is compared, so a mismatch uses it up and the
  // next box gets the following answer.
  FAnswers.pop_front();
  if (next.Caption && *next.Caption != caption) {
    ADD_FAILURE() << "message box captioned \"" << caption << "\" where \"" << *next.Caption
                  << "\" was scripted (text \"" << text << "\")";
    return idCancel;
  }
  return next.Answer;
}

void TScriptedServices::Beep() {
  Calls.push_back({"Beep", "", "", 0});
}

TDateTime TScriptedServices::Date() {
  Calls.push_back({"Date", "", "", 0});
  return Today;
}

std::optional<std::string> TScriptedServices::CommonAppDataFolder() {
  Calls.push_back({"CommonAppDataFolder", "", "", 0});
  return Folder;
}

bool TScriptedServices::OpenUrl(const std::string& url) {
  Calls.push_back({"OpenUrl", url, "", 0});
  return OpenUrlResult;
}

TScreenSize TScriptedServices::PrimaryScreenSize() {
  Calls.push_back({"PrimaryScreenSize", "", "", 0});
  return Screen;
}

// Copies of the matching calls, in the order they were made; an unknown kind gives an empty list.
std::vector<TScriptedServices::TCall> TScriptedServices::CallsOf(const std::string& kind) const {
  std::vector<TCall> found;
  for (const TCall& c : Calls) {
    if (c.Kind == kind) found.push_back(c);
  }
  return found;
}
