// CopyDatasets (see VLMDataSetCopy.h).
#include "engine/access/VLMDataSetCopy.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "engine/access/VLMDefinitions.h"
#include "engine/access/VLMErrorText.h"
#include "engine/access/VLMTable.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "platform/Format.h"
#include "platform/SysUtils.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"

namespace {

constexpr char kFieldCopyError[] =
    "Error copying table. Record #%d, field '%s' was copied with Null value due to error: %s";
constexpr char kRecordCopyError[] =
    "Error copying table. Record #%d was not imported due to error: %s";
constexpr char kNextRecordError[] =
    "Cannot retieve record #%d, operation aborted. %d records were successfully copied";
constexpr char kFirstRecordError[] = "Cannot retrieve first record";
constexpr char kOperationAborted[] = "Operation aborted";
constexpr char kLineBreak[] = "\r\n";
// Between a log text and the error that caused it.
constexpr char kErrorAfter[] = ". ";

// The running last value of one autoincrement field of the destination.
struct AutoincTrack {
  // Field points into Destination's field list. When Descending is set, Value keeps the smallest
  // value seen instead of the largest. Seen stays false until a posted record brings a non-null
  // value.
  TField* Field = nullptr;
  bool Descending = false;
  bool Seen = false;
  int64_t Value = 0;
};

// A null source always clears the target. Largeint targets copy through 64-bit integers, and byte
// targets copy through their string form. Every other type uses the field's own Assign.
void CopyValue(const TField& From, TField& To) {
  if (From.IsNull()) {
    To.Clear();
  } else if (To.DataType() == ftLargeint) {
    To.SetAsLargeInt(From.AsLargeInt());
  } else if (To.DataType() == ftBytes || To.DataType() == ftVarBytes) {
    To.SetAsString(From.AsString());
  } else {
    To.Assign(From);
  }
}

}  // namespace

std::string CopyDatasets(TDataSet& Source, TDataSet& Destination, bool ProgressFromSource,
                         TVLMTableOperation Operation) {
  std::string log;
  Source.CheckBrowseMode();
  // The count is read once before the loop and is only the divisor for progress. A count of zero
  // makes every step report 100, so the report call inside the loop is skipped.
  const int32_t count = Source.RecordCount();
  TVLMTable* progress = dynamic_cast<TVLMTable*>(ProgressFromSource ? &Source : &Destination);
  auto report = [&](double Percent) {
    bool abort = false;
    if (progress != nullptr) progress->DoOnProgress(Percent, Operation, abort);
    return abort;
  };
  // An abort here returns before Destination is touched, and no 100 report follows.
  if (report(0)) return kOperationAborted;

  // Tracking of the autoincrement values the destination receives.
  std::vector<AutoincTrack> tracks;
  TVLMTable* target = dynamic_cast<TVLMTable*>(&Destination);
  // Tracking needs target to be non-null, because SetLastAutoincValue is called on it after the
  // loop. Any other destination or operation leaves tracks empty.
  if (target != nullptr &&
      (Operation == tbopImport || Operation == tbopRestructure || Operation == tbopRepair)) {
    for (int32_t i = 0; i < Destination.Fields().Count(); ++i) {
      TField* field = Destination.Fields()[i];
      if (field->FieldKind() != fkData) continue;
      const TVLMAdvFieldDef* def = target->AdvFieldDefs().Find(field->FieldName());
      if (def == nullptr || !IsAutoincFieldType(def->DataType)) continue;
      tracks.push_back(AutoincTrack{field, def->AutoincIncrement < 0, false, 0});
    }
  }

  // Source field -> destination field (nil: no destination field of that name).
  std::vector<std::pair<TField*, TField*>> pairs;
  for (int32_t i = 0; i < Source.Fields().Count(); ++i) {
    TField* from = Source.Fields()[i];
    TField* to = Destination.FindField(from->FieldName());
    // Calculated and lookup destination fields are left out of the pairs. Destination fields with
    // no source match keep whatever Insert gave them.
    if (to != nullptr && to->FieldKind() == fkData) pairs.emplace_back(from, to);
  }

  const TBookmark bookmark = Source.GetBookmark();
  int32_t record = 1;
  int32_t lastPercent = 0;
  bool firstOk = true;
  try {
    Source.First();
  } catch (...) {
    log += kFirstRecordError;
    firstOk = false;
  }
  while (firstOk && !Source.Eof()) {
    Destination.Insert();
    for (const auto& [from, to] : pairs) {
      try {
        CopyValue(*from, *to);
      } catch (...) {
        log += Format(kFieldCopyError, record, from->FieldName(),
                      VLMErrorMessageOf(std::current_exception())) +
               kLineBreak;
        try {
          to->Clear();
        } catch (...) {
          // the field keeps what the insert gave it
        }
      }
    }
    // The autoincrement values this record carries; they count once it is posted.
    std::vector<std::pair<AutoincTrack*, int64_t>> values;
    for (AutoincTrack& track : tracks)
      if (!track.Field->IsNull()) values.emplace_back(&track, track.Field->AsLargeInt());
    try {
      Destination.Post();
      for (auto& [track, value] : values) {
        // For an ascending track with posted values 5, 3 and 9, Value goes 5, then stays 5, then
        // becomes 9. For a descending track the first value is always taken.
        if (!track->Seen || (track->Descending ? value < track->Value : value > track->Value))
          track->Value = value;
        track->Seen = true;
      }
    } catch (...) {
      log += Format(kRecordCopyError, record, VLMErrorMessageOf(std::current_exception())) +
             kLineBreak;
      // The refused record is dropped: it must not be posted again by the next Insert.
      if (Destination.State() == dsInsert || Destination.State() == dsEdit) Destination.Cancel();
    }
    // The counter moves before Next. If Next fails, the message names the record it could not
    // reach, and record - 1 counts the records handled so far, including any refused on Post.
    ++record;
    try {
      Source.Next();
    } catch (...) {
      log += Format(kNextRecordError, record, record - 1) + kErrorAfter +
             VLMErrorMessageOf(std::current_exception()) + kLineBreak;
      break;
    }
    // With count 200, after the third record percent is 1.5 and whole is 1, so 1 is reported. With
    // count 50 each record adds 2, so only even percents are reported. The loop never reports 100.
    const double percent = count > 0 ? static_cast<double>(record - 1) * 100.0 / count : 100.0;
    const int32_t whole = static_cast<int32_t>(percent);
    if (whole > lastPercent && whole < 100) {
      if (report(whole)) {
        log += std::string(kLineBreak) + kOperationAborted;
        break;
      }
      lastPercent = whole;
    }
  }

  // These values are written even after an abort or a failed Next, so records already posted still
  // count.
  for (const AutoincTrack& track : tracks)
    if (track.Seen) target->SetLastAutoincValue(track.Value, track.Field->FieldName());
  try {
    if (Source.BookmarkValid(bookmark)) Source.GotoBookmark(bookmark);
  } catch (...) {
    // the position is not worth failing the copy for
  }
  // The final report is sent even after an abort, and its abort flag is ignored.
  report(100);
  return log;
}
