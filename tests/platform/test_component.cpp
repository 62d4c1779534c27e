// Components: ownership and free order, names, notifications across owners, loading.
//
// The probes below hold references to other components and read them in their destructors: a
// reference that a notification failed to clear is a use after free, which AddressSanitizer
// reports, so every row of the create/free table is also a dangling-pointer check.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/SysUtils.h"

namespace {

class TProbe : public TComponent {
 public:
  TProbe(TComponent* AOwner, std::vector<std::string>& Log, const std::string& AName)
      : TComponent(AOwner), FLog(Log), FKind("probe") {
    SetName(AName);
  }
  ~TProbe() override {
    // Reading what it still refers to: a stale reference shows here under ASan.
    for (TComponent* c : FRefs) Touched += c->Name().size();
    FLog.push_back("free " + Name());
    if (FFreeOnDestroy != nullptr) delete FFreeOnDestroy;
  }

  // Keeps a reference to C and drops it when told that C goes.
  void Refer(TComponent* C) {
    FRefs.push_back(C);
    C->FreeNotification(this);
  }
  // Frees C in its own destructor (while C is still there).
  void FreeOnDestroy(TComponent* C) {
    FFreeOnDestroy = C;
    C->FreeNotification(this);
  }
  // Frees Victim when told that Trigger goes.
  void FreeWhenRemoved(TComponent* Trigger, TComponent* Victim) {
    FTrigger = Trigger;
    FVictim = Victim;
    Victim->FreeNotification(this);
    Trigger->FreeNotification(this);
  }
  bool Refers(const TComponent* C) const { return std::find(FRefs.begin(), FRefs.end(), C) != FRefs.end(); }
  const std::string& Kind() const { return FKind; }
  std::vector<std::string> Heard;
  static inline size_t Touched = 0;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opInsert) {
      // The newcomer is whole: its class and fields are there.
      const auto* probe = dynamic_cast<const TProbe*>(AComponent);
      Heard.push_back("+" + AComponent->Name() + (probe != nullptr ? ":" + probe->Kind() : ""));
      return;
    }
    Heard.push_back("-" + AComponent->Name());
    FRefs.erase(std::remove(FRefs.begin(), FRefs.end(), AComponent), FRefs.end());
    if (AComponent == FFreeOnDestroy) FFreeOnDestroy = nullptr;
    if (AComponent == FVictim) FVictim = nullptr;
    if (AComponent == FTrigger) {
      FTrigger = nullptr;
      if (TComponent* victim = std::exchange(FVictim, nullptr)) delete victim;
    }
  }
  void Loaded() override { FLog.push_back("loaded " + Name()); }

 private:
  std::vector<std::string>& FLog;
  std::string FKind;
  std::vector<TComponent*> FRefs;
  TComponent* FFreeOnDestroy = nullptr;
  TComponent* FTrigger = nullptr;
  TComponent* FVictim = nullptr;
};

// Runs a little script of component operations and keeps the log of frees.
//   make X [Owner]        a probe named X, owned by Owner (else a root that the script holds)
//   refer X Y             X keeps a reference to Y
//   kill X Y              X frees Y in its destructor
//   onremove X T V        X frees V when told that T goes
//   free X                X is freed (a root is released, an owned component deleted)
// Roots still held at the end are released in the order made.
class TScript {
 public:
  explicit TScript(const std::string& Text) {
    std::istringstream lines(Text);
    std::string line;
    while (std::getline(lines, line, ';')) Run(line);
    for (auto& root : FRoots) root.second.reset();
  }
  std::string Frees() const {
    std::string out;
    for (const std::string& s : Log) out += (out.empty() ? "" : ", ") + s.substr(5);
    return out;
  }
  std::vector<std::string> Log;

 private:
  void Run(const std::string& Line) {
    std::istringstream words(Line);
    std::string op, a, b, c;
    words >> op >> a >> b >> c;
    if (op == "make") {
      if (b.empty()) {
        auto probe = std::make_unique<TProbe>(nullptr, Log, a);
        FProbes[a] = probe.get();
        FRoots.emplace_back(a, std::move(probe));
      } else {
        FProbes[a] = NewComponent<TProbe>(FProbes.at(b), Log, a);
      }
    } else if (op == "refer") {
      FProbes.at(a)->Refer(FProbes.at(b));
    } else if (op == "kill") {
      FProbes.at(a)->FreeOnDestroy(FProbes.at(b));
    } else if (op == "onremove") {
      FProbes.at(a)->FreeWhenRemoved(FProbes.at(b), FProbes.at(c));
    } else if (op == "free") {
      const auto root = std::find_if(FRoots.begin(), FRoots.end(), [&](const auto& r) { return r.first == a; });
      if (root != FRoots.end()) {
        FRoots.erase(root);
      } else {
        delete FProbes.at(a);
      }
    } else if (!op.empty()) {
      ADD_FAILURE() << "bad script line: " << Line;
    }
  }
  std::map<std::string, TProbe*> FProbes;
  std::vector<std::pair<std::string, std::unique_ptr<TProbe>>> FRoots;
};

// The table of create/free orders. A reference that should have been dropped stops the run
// under ASan when its holder is freed.
TEST(Component, CreateAndFreeOrdersLeaveNoDanglingReference) {
  struct Row {
    const char* Name;
    const char* Script;
    const char* Frees;
  };
  const Row rows[] = {
      {"owner frees its components last to first, after its own destructor body",
       "make F; make A F; make B F; make C F; free F", "F, C, B, A"},
      {"a component freed on its own leaves its owner", "make F; make A F; make B F; free A; free F",
       "A, F, B"},
      {"nested owners free depth first", "make F; make P F; make X P; make Y P; make Z F; free F",
       "F, Z, P, Y, X"},
      {"reference across owners, target freed first", "make F; make A F; make G; make B G; refer A B",
       "F, A, G, B"},
      {"reference across owners, target freed first (target's form first)",
       "make G; make B G; make F; make A F; refer A B", "G, B, F, A"},
      {"reference across owners, referrer freed first then target", "make F; make A F; make G; make B G; refer A B; free A; free G",
       "A, G, B, F"},
      {"references both ways across owners", "make F; make A F; make G; make B G; refer A B; refer B A",
       "F, A, G, B"},
      {"sibling reference to a later sibling", "make F; make A F; make B F; refer A B; free F", "F, B, A"},
      {"sibling reference to an earlier sibling", "make F; make A F; make B F; refer B A; free F", "F, B, A"},
      {"reference to a component of a nested owner", "make F; make P F; make X P; make G; make Y G; refer Y X; free F",
       "F, P, X, G, Y"},
      {"reference from a nested component to its owner's sibling", "make F; make P F; make X P; make S F; refer X S; free F",
       "F, S, P, X"},
      {"reference to its own owner", "make F; make A F; refer A F", "F, A"},
      {"reference between roots", "make R; make S; refer R S; refer S R; free S", "S, R"},
      {"a component freed by a sibling while their owner is being freed", "make F; make A F; make B F; kill B A; free F",
       "F, B, A"},
      {"a component freed by a sibling's destructor, then the sibling on its own", "make F; make A F; make B F; make C F; kill C A; free C; free F",
       "C, A, F, B"},
      {"a component freed by a component of another owner while its owner is being freed",
       "make F; make A F; make B F; make G; make K G; kill B A; refer K A; refer K B; free F", "F, B, A, G, K"},
      {"a receiver frees a sibling while a removal is passed on (earlier sibling)",
       "make F; make V F; make R F; make T F; onremove R T V; free T; free F", "T, V, F, R"},
      {"a receiver frees a sibling while a removal is passed on (later sibling)",
       "make F; make R F; make V F; make T F; onremove R T V; free T; free F", "T, V, F, R"},
      {"a receiver frees a sibling while their owner is being freed",
       "make F; make V F; make R F; make T F; onremove R T V; free F", "F, V, T, R"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TScript script(row.Script);
    EXPECT_EQ(script.Frees(), row.Frees);
  }
}

TEST(Component, InsertReachesTheOtherComponentsOfTheOwnerWithTheWholeObject) {
  std::vector<std::string> log;
  TProbe form(nullptr, log, "Form");
  auto* a = NewComponent<TProbe>(&form, log, "A");
  auto* b = NewComponent<TProbe>(&form, log, "B");
  TProbe outsider(nullptr, log, "Out");
  b->FreeNotification(&outsider);
  auto* c = NewComponent<TProbe>(&form, log, "C");

  EXPECT_EQ(form.Heard, (std::vector<std::string>{"+A:probe", "+B:probe", "+C:probe"}));
  EXPECT_EQ(a->Heard, (std::vector<std::string>{"+B:probe", "+C:probe"}));
  EXPECT_EQ(b->Heard, (std::vector<std::string>{"+C:probe"}));
  EXPECT_TRUE(c->Heard.empty());  // never told of itself
  EXPECT_TRUE(outsider.Heard.empty());  // insertions stay inside the owner

  delete b;
  EXPECT_EQ(form.Heard.back(), "-B");
  EXPECT_EQ(a->Heard.back(), "-B");
  EXPECT_EQ(c->Heard.back(), "-B");
  EXPECT_EQ(outsider.Heard, (std::vector<std::string>{"-B"}));
  EXPECT_EQ(form.ComponentCount(), 2);
  EXPECT_EQ(form.Components(1), c);
  EXPECT_EQ(c->ComponentIndex(), 1);
}

TEST(Component, FreeNotificationIsOneLinkEachWayAndCanBeDropped) {
  std::vector<std::string> log;
  auto f = std::make_unique<TProbe>(nullptr, log, "F");
  auto g = std::make_unique<TProbe>(nullptr, log, "G");
  auto* a = NewComponent<TProbe>(f.get(), log, "A");
  auto* b = NewComponent<TProbe>(g.get(), log, "B");
  auto* x = NewComponent<TProbe>(g.get(), log, "X");
  a->FreeNotification(b);
  a->FreeNotification(b);  // twice is one link
  b->FreeNotification(a);  // the same link seen from the other side
  a->FreeNotification(x);
  a->RemoveFreeNotification(x);
  x->Heard.clear();
  b->Heard.clear();

  delete a;
  EXPECT_EQ(b->Heard, (std::vector<std::string>{"-A"}));  // once
  EXPECT_TRUE(x->Heard.empty());                           // the link was dropped
  // A's link is gone from B: freeing B now tells nobody outside G.
  f->Heard.clear();
  delete b;
  EXPECT_TRUE(f->Heard.empty());
}

TEST(Component, NamesAreUniqueInTheOwnerWithTheCaseIgnoredByTheFixedTable) {
  std::vector<std::string> log;
  TProbe form(nullptr, log, "Form");
  TProbe other(nullptr, log, "Other");
  auto* first = NewComponent<TProbe>(&form, log, "Query1");
  auto* umlaut = NewComponent<TProbe>(&form, log, "Gr\xE4""ben");  // Gräben
  struct Row {
    const char* Name;
    bool Refused;
  };
  const Row rows[] = {
      {"Query1", true},
      {"QUERY1", true},
      {"query1", true},
      {"GR\xC4""BEN", true},  // Ä is the upper case of ä in the table
      {"GRABEN", false},       // accents count
      {"Query2", false},
      {"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    auto* probe = NewComponent<TProbe>(&form, log, "");
    if (row.Refused) {
      try {
        probe->SetName(row.Name);
        ADD_FAILURE() << "accepted";
      } catch (const EComponentError& e) {
        EXPECT_EQ(e.Message(), std::string("A component named ") + row.Name + " already exists");
      }
      EXPECT_EQ(probe->Name(), "");
    } else {
      probe->SetName(row.Name);
      EXPECT_EQ(probe->Name(), row.Name);
    }
    delete probe;
  }
  // A component may take its own name in another case; other owners and roots do not count.
  first->SetName("QUERY1");
  EXPECT_EQ(form.FindComponent("query1"), first);
  EXPECT_EQ(form.FindComponent("gr\xE4""ben"), umlaut);
  EXPECT_EQ(form.FindComponent(""), nullptr);
  EXPECT_EQ(form.FindComponent("Nothing"), nullptr);
  NewComponent<TProbe>(&other, log, "Query1");
  TProbe root(nullptr, log, "Query1");
  EXPECT_THROW(form.Components(2), EListError);
  EXPECT_THROW(form.Components(-1), EListError);
}

TEST(Component, StateMarksDestroyingForTheWholeTreeAndNeverDesigning) {
  struct TWatch : TComponent {
    TWatch(TComponent* AOwner, std::vector<std::string>& Log) : TComponent(AOwner), FLog(Log) {}
    ~TWatch() override {
      FLog.push_back(std::string(ComponentState().Contains(csDestroying) ? "destroying" : "plain") +
                     (Owner() != nullptr && Owner()->ComponentState().Contains(csDestroying) ? " in destroying owner" : ""));
    }
    std::vector<std::string>& FLog;
  };
  std::vector<std::string> log;
  {
    TComponent form(nullptr);
    NewComponent<TWatch>(&form, log);
    delete NewComponent<TWatch>(&form, log);
    EXPECT_FALSE(form.ComponentState().Contains(csDesigning));
    EXPECT_TRUE(form.ComponentState().Empty());
    form.Updating();
    EXPECT_TRUE(form.ComponentState().Contains(csUpdating));
    form.Updated();
    EXPECT_TRUE(form.ComponentState().Empty());
  }
  // Freed on its own, a component is not yet marked in its own destructor body; freed by its
  // owner, it is (and it has left the owner by then).
  EXPECT_EQ(log, (std::vector<std::string>{"plain", "destroying"}));
}

TEST(Component, LoadedRunsOnceInTheOrderAdded) {
  std::vector<std::string> log;
  struct TLoadProbe : TProbe {
    using TProbe::TProbe;
    std::function<void()> OnLoaded;
    bool LoadingInLoaded = true;

   protected:
    void Loaded() override {
      LoadingInLoaded = ComponentState().Contains(csLoading) || ComponentState().Contains(csReading);
      TProbe::Loaded();
      if (OnLoaded) OnLoaded();
    }
  };
  TLoadProbe form(nullptr, log, "Form");
  auto* a = NewComponent<TLoadProbe>(&form, log, "A");
  auto* panel = NewComponent<TLoadProbe>(&form, log, "Panel");
  NewComponent<TLoadProbe>(panel, log, "X");
  form.BeginLoad();
  EXPECT_TRUE(a->ComponentState().Contains(csLoading));
  EXPECT_TRUE(a->ComponentState().Contains(csReading));
  auto* late = NewComponent<TLoadProbe>(&form, log, "Late");  // made while reading
  EXPECT_TRUE(late->ComponentState().Contains(csLoading));
  auto* doomed = NewComponent<TLoadProbe>(&form, log, "Doomed");
  // A's Loaded frees Doomed (not loaded then) and makes Extra under Panel, still loading.
  a->OnLoaded = [&] {
    delete doomed;
    NewComponent<TLoadProbe>(panel, log, "Extra");
  };
  form.EndLoad();
  EXPECT_EQ(log, (std::vector<std::string>{"loaded Form", "loaded A", "free Doomed", "loaded Panel", "loaded X",
                                           "loaded Extra", "loaded Late"}));
  EXPECT_FALSE(a->LoadingInLoaded);
  log.clear();
  form.EndLoad();  // nothing is loading any more
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(late->ComponentState().Empty());
}

}  // namespace
