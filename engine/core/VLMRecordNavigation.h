// The step every record manager's GetRecordBuffer takes first: from where a TVLMNavigationInfo
// starts (before the first record, after the last one, or at its RecordID) and its mode, the
// position of the record to read, or the answer to give when there is none.
//
// A position is the manager's own number for a record (a slot, a record number); -1 is none.
#pragma once

#include <cstdint>

#include "engine/core/VLMNavigationInfo.h"

struct TVLMNavigationTarget {
  int64_t Position = -1;                  // the record to read; -1 = none
  TVLMGetRecordResult Result = grrError;  // the answer when Position is -1
};

// Requires: the manager holds at least one record; First and Last are its first and last
// positions. Current(), Next() and Prior() give, for the position Info.RecordID names, that
// record, the one after it and the one before it (-1 where there is none); only the one the mode
// asks for is called, and only when Info starts at its RecordID.
// From the first position only grmNext finds a record (grmPrior answers grrBOF), from the last
// only grmPrior (grmNext answers grrEOF); every other miss answers grrError, except grmNext
// (grrEOF) and grmPrior (grrBOF) from a RecordID.
template <class TCurrent, class TNext, class TPrior>
TVLMNavigationTarget VLMNavigationTargetOf(const TVLMNavigationInfo& Info, int64_t First,
                                           int64_t Last, TCurrent Current, TNext Next,
                                           TPrior Prior) {
  TVLMNavigationTarget target;
  if (Info.FirstPosition) {
    if (Info.GetRecordMode == grmNext) {
      target.Position = First;
    } else {
      target.Result = Info.GetRecordMode == grmPrior ? grrBOF : grrError;
    }
  } else if (Info.LastPosition) {
    if (Info.GetRecordMode == grmPrior) {
      target.Position = Last;
    } else {
      target.Result = Info.GetRecordMode == grmNext ? grrEOF : grrError;
    }
  } else {
    switch (Info.GetRecordMode) {
      case grmCurrent:
        target.Position = Current();
        target.Result = grrError;
        break;
      case grmNext:
        target.Position = Next();
        target.Result = grrEOF;
        break;
      case grmPrior:
        target.Position = Prior();
        target.Result = grrBOF;
        break;
    }
  }
  return target;
}
