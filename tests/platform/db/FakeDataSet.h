// A stand-in for the dataset that holds definition lists: a component that fills its field
// and index definitions through hooks the test sets, and records what the lists tell it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/IndexDefs.h"

class TFakeDataSet : public TComponent, public TDefinitionsHost {
 public:
  explicit TFakeDataSet(const std::string& AName) : TComponent(nullptr) { SetName(AName); }

  void InitFieldDefs() override {
    Calls.push_back("InitFieldDefs");
    if (FillFields) FillFields();
  }
  void UpdateIndexDefs() override {
    Calls.push_back("UpdateIndexDefs");
    if (FillIndexes) FillIndexes();
  }
  void DefChanged(TDefCollection& Sender) override {
    Calls.push_back(&Sender == &FieldDefs ? "DefChanged fields" : "DefChanged indexes");
  }

  TFieldDefs FieldDefs{this};
  TIndexDefs IndexDefs{this};
  std::function<void()> FillFields;
  std::function<void()> FillIndexes;
  std::vector<std::string> Calls;
};
