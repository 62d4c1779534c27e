// Scope guards of the table component's files: a DB flag held for a scope, and a flag set for a
// scope. Each puts things back on every path and never raises from its destructor.
#pragma once

#include <cstdint>

#include "engine/access/VLMDataSet.h"

namespace vlm_table_scopes {

// Holds one DB flag of a dataset (which holds its database) for a scope.
class TDBFlagScope {
 public:
  TDBFlagScope(TVLMDataSet& DataSet, int32_t Flag) : FDataSet(DataSet), FFlag(Flag) {
    FDataSet.SetDBFlag(FFlag, true);
  }
  ~TDBFlagScope() {
    try {
      FDataSet.SetDBFlag(FFlag, false);
    } catch (...) {
      // Giving the database back cannot be reported from here.
    }
  }
  TDBFlagScope(const TDBFlagScope&) = delete;
  TDBFlagScope& operator=(const TDBFlagScope&) = delete;

 private:
  TVLMDataSet& FDataSet;
  int32_t FFlag;
};

// Sets a flag for a scope and puts its value back afterwards.
class TFlagScope {
 public:
  explicit TFlagScope(bool& Flag, bool Value = true) : FFlag(Flag), FSaved(Flag) { FFlag = Value; }
  ~TFlagScope() { FFlag = FSaved; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
  bool FSaved;
};

}  // namespace vlm_table_scopes
