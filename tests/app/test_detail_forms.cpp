// The program's own detail forms: each kind is made by the maker the program's entry installs,
// once, and freed with the others.
#include <gtest/gtest.h>

#include <string>

#include "app/DetailForms.h"
#include "app/SBBaseForm.h"

namespace {

TEST(DetailForms, TheProgramsMakersMakeEachKindsOwnFormOnce) {
  InstallDetailFormMakers();
  const struct {
    TDetailFormKind kind;
    const char* caption;
  } cases[] = {
      {TDetailFormKind::Plant, "Plant Details"},
      {TDetailFormKind::Variety, "Variety Details"},
      {TDetailFormKind::Activity, "Activity Details"},
      {TDetailFormKind::Schedule, "Schedule Details"},
      {TDetailFormKind::ActivityList, "Activity List"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(DetailForm(c.kind), nullptr);
    TSBBaseFrm& form = MakeDetailForm(c.kind);
    EXPECT_EQ(form.Caption(), c.caption);
    EXPECT_EQ(&MakeDetailForm(c.kind), &form) << "one instance per kind";
    EXPECT_EQ(DetailForm(c.kind), &form);
  }
  FreeDetailForms();
  for (const auto& c : cases) {
    EXPECT_EQ(DetailForm(c.kind), nullptr);
    SetDetailFormMaker(c.kind, {});
  }
}

}  // namespace
