// The program's detail forms: the five kinds that the main window hosts (plant editor, variety
// editor, activity editor, schedule grid, activity list), each made on first use by its maker and
// kept in a program-wide pointer, one instance per kind for the life of the program.
//
// Makers: InstallDetailFormMakers puts the program's own forms in place (the program's entry
// calls it); SetDetailFormMaker replaces one (tests put stub forms there). A kind without a maker
// cannot be made: MakeDetailForm raises.
//
// Ownership: the registry owns each form it made until the form is destroyed by a parent that
// took it (the main window's details panel hosts a form as its child, so destroying the window
// destroys the forms it hosted; the pointer then reads null). FreeDetailForms deletes the forms
// still alive and empties the pointers; the program calls it at its end, tests after each case.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

class TSBBaseFrm;

enum class TDetailFormKind { Plant = 0, Variety, Activity, Schedule, ActivityList };
inline constexpr int kDetailFormKindCount = 5;

using TDetailFormMaker = std::function<std::unique_ptr<TSBBaseFrm>()>;

// The maker of the program's form of type `Form` (a TSBBaseFrm with a (QWidget*) constructor).
template <typename Form>
TDetailFormMaker DetailFormMakerOf() {
  return [] { return std::make_unique<Form>(nullptr); };
}

// Puts the program's own five makers in place.
void InstallDetailFormMakers();
// Replaces the maker of one kind (an empty maker: none).
void SetDetailFormMaker(TDetailFormKind kind, TDetailFormMaker maker);

// The form of `kind`, or null while none has been made (or after it was destroyed).
TSBBaseFrm* DetailForm(TDetailFormKind kind);
// The form of `kind`, made by its maker when there is none yet. Raises what the maker raises,
// an Exception when the kind has no maker or the maker makes nothing; the pointer stays empty
// then.
TSBBaseFrm& MakeDetailForm(TDetailFormKind kind);
// Deletes every form still alive and empties the pointers; the makers stay.
void FreeDetailForms();
