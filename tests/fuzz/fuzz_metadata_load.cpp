// Fuzz target: loading table definitions from a damaged or hostile metadata stream.
//
// Input: byte 0 chooses what is loaded from the rest (taken modulo 5):
//   0 field definitions at format version 2.0     1 field definitions at format version 4.2
//   2 index definitions                           3 constraint definitions
//   4 a table's sequence stream
// Checks: no crash, no hang, no exception other than EVLMException (the record layout of loaded
// fields may also overflow int32: EIntOverflow); loaded definitions keep their invariants
// (no temporary index, constraint flags that match the entries), save without error, and what
// they save loads back and saves again to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/VLMBase.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMStreams.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<uint8_t> Contents(TVLMMemoryStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return p ? std::vector<uint8_t>(p, p + s.Size()) : std::vector<uint8_t>();
}

void Fill(TVLMMemoryStream& s, const uint8_t* data, size_t size) {
  if (size > 0) s.WriteBuffer(data, static_cast<int32_t>(size));
  s.SetPosition(0);
}

// Loads with Load from Input; when that succeeds, saves with Save, loads the saved bytes into a
// fresh object and saves it again: both saved forms must be equal, and the second load must
// consume the first saved form exactly.
template <class T, class LoadFn, class SaveFn, class CheckFn>
void RoundTrip(const uint8_t* data, size_t size, LoadFn Load, SaveFn Save, CheckFn Invariants) {
  TVLMMemoryStream input;
  Fill(input, data, size);
  T loaded;
  try {
    Load(loaded, input);
  } catch (const EVLMException&) {
    return;
  }
  Invariants(loaded);
  TVLMMemoryStream first;
  Save(loaded, first);
  const std::vector<uint8_t> firstBytes = Contents(first);
  TVLMMemoryStream again;
  Fill(again, firstBytes.data(), firstBytes.size());
  T reloaded;
  Load(reloaded, again);
  Check(again.GetPosition() == static_cast<int64_t>(firstBytes.size()));
  Invariants(reloaded);
  TVLMMemoryStream second;
  Save(reloaded, second);
  Check(Contents(second) == firstBytes);
}

void FuzzFields(const uint8_t* data, size_t size, double version) {
  RoundTrip<TVLMFieldDefs>(
      data, size,
      [version](TVLMFieldDefs& defs, TStream& s) {
        defs.FormatVersion = version;
        defs.LoadFromStream(s);
      },
      [](TVLMFieldDefs& defs, TStream& s) { defs.SaveToStream(s); },
      [](TVLMFieldDefs& defs) {
        Check(defs.GetCount() == defs.LoadedCount());
        try {
          defs.RecalcFieldOffsets();
        } catch (const EIntOverflow&) {
          return;  // a record that would not fit int32
        }
        for (int32_t i = 0; i < defs.GetCount(); ++i) {
          const TVLMFieldDef& field = *defs.GetDef(i);
          Check(field.MemoryDataSize >= 0 && field.DiskDataSize >= 0);
          Check(field.MemoryOffset >= TVLMFieldDefs::GetNullFlagsSize(defs.GetCount()));
        }
      });
}

void FuzzIndexes(const uint8_t* data, size_t size) {
  RoundTrip<TVLMIndexDefs>(
      data, size, [](TVLMIndexDefs& defs, TStream& s) { defs.LoadFromStream(s); },
      [](TVLMIndexDefs& defs, TStream& s) { defs.SaveToStream(s); },
      [](TVLMIndexDefs& defs) {
        Check(defs.GetCount() == defs.LoadedCount());
        for (int32_t i = 0; i < defs.GetCount(); ++i) {
          const TVLMIndexDef& index = *defs.GetDef(i);
          Check(!index.Temporary);
          for (int32_t c = 0; c < index.GetColumnCount(); ++c) {
            const size_t length = index.GetIndexColumn(c).FieldName.size();
            Check(length >= 1 && length <= 255);
          }
        }
      });
}

void FuzzConstraints(const uint8_t* data, size_t size) {
  RoundTrip<TVLMConstraintDefs>(
      data, size, [](TVLMConstraintDefs& defs, TStream& s) { defs.LoadFromStream(s); },
      [](TVLMConstraintDefs& defs, TStream& s) { defs.SaveToStream(s); },
      [](TVLMConstraintDefs& defs) {
        Check(defs.GetCount() == defs.LoadedCount());
        bool foreignKeys = false, actions = false;
        for (int32_t i = 0; i < defs.GetCount(); ++i) {
          foreignKeys = foreignKeys || defs.GetDef(i)->GetConstraintType() == ctFK;
          actions = actions || defs.GetDef(i)->GetConstraintType() == ctFKAction;
        }
        Check(foreignKeys == defs.HasForeignKeys() && actions == defs.HasForeignKeyActions());
        (void)defs.GetForeignKeysActionsDeleteExists();
        (void)defs.GetForeignKeysActionsUpdateExists();
      });
}

// The sequence stream is written from a table's auto-increment fields; here each loaded
// sequence gets a field of its own (sequences that share an object ID are written once).
void FuzzSequences(const uint8_t* data, size_t size) {
  TVLMMemoryStream input;
  Fill(input, data, size);
  TVLMSequenceDefs loaded;
  try {
    LoadSequencesFromStream(loaded, input);
  } catch (const EVLMException&) {
    return;
  }
  TVLMFieldDefs fields;
  for (int32_t i = 0; i < loaded.GetCount(); ++i) {
    TVLMFieldDef* field = fields.AddCreated();
    field->SetFieldDefDataType(aftAutoIncLargeint, 0);
    field->SequenceObjectId = loaded.GetDef(i)->ObjectId;
  }
  TVLMMemoryStream first;
  SaveSequencesToStream(fields, loaded, first);
  const std::vector<uint8_t> firstBytes = Contents(first);
  TVLMMemoryStream again;
  Fill(again, firstBytes.data(), firstBytes.size());
  TVLMSequenceDefs reloaded;
  LoadSequencesFromStream(reloaded, again);
  Check(again.GetPosition() == static_cast<int64_t>(firstBytes.size()));
  TVLMMemoryStream second;
  SaveSequencesToStream(fields, reloaded, second);
  Check(Contents(second) == firstBytes);
  for (int32_t i = 0; i < reloaded.GetCount(); ++i) {
    TVLMSequenceDef& sequence = *reloaded.GetDef(i);
    const int64_t before = sequence.Value;
    try {
      sequence.GetNextVal();
    } catch (const EVLMException&) {
      Check(sequence.Value == before);
    } catch (const EIntError&) {
      Check(sequence.Value == before);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t* stream = data + 1;
  const size_t streamSize = size - 1;
  switch (data[0] % 5) {
    case 0:
      FuzzFields(stream, streamSize, 2.0);
      break;
    case 1:
      FuzzFields(stream, streamSize, 4.2);
      break;
    case 2:
      FuzzIndexes(stream, streamSize);
      break;
    case 3:
      FuzzConstraints(stream, streamSize);
      break;
    default:
      FuzzSequences(stream, streamSize);
      break;
  }
  return 0;
}
