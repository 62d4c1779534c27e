/*
 * Decides, one source row at a time, whether the row is new under DISTINCT. The constructor maps
 * each entry of the operator's index field names to a result column. IsNew then either compares
 * the row with the previous row's key values, or searches the result table for the row's key.
 */
#include "engine/sql/VLMAODistinct.h"

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMAO.h"
#include "engine/sql/VLMAOResultTable.h"
#include "platform/Text1252.h"

TVLMAODistinctKeys::TVLMAODistinctKeys(TVLMAO& AO, TVLMAOResultTable& Result, bool Ordered,
                                       int32_t MissingCode, bool AllowHidden)
    : FAO(AO),
      FResult(Result),
      FSourceOrdered(Ordered),
      FMissingCode(MissingCode),
      FAllowHidden(AllowHidden) {
  if (AO.IndexFieldNames == nullptr) return;
  const TStringList& names = *AO.IndexFieldNames;
  for (int32_t k = 0; k < names.Count(); ++k) {
    TKey key;
    key.Name = names[k];
    // A key ignores case only when the flag at the same position is exactly "NO_CASE". A flag list
    // shorter than the names leaves the later keys case-sensitive.
    key.CaseInsensitive = AO.IndexCaseFlags != nullptr && k < AO.IndexCaseFlags->Count() &&
                          (*AO.IndexCaseFlags)[k] == "NO_CASE";
    key.Previous = std::make_unique<TVLMVariant>();
    const std::string name = AnsiUpperCase(names[k]);
    int32_t place = 0;
    for (int32_t i = 0; i < AO.FieldCount; ++i) {
      const TVLMFieldLink& link = AO.FieldLinks[static_cast<size_t>(i)];
      if (link.Hidden) continue;
      if (AnsiUpperCase(link.FieldName) == name) {
        key.Column = i;
        key.FieldNo = place;
        break;
      }
      // Only visible columns advance place. With columns A, hidden B, C, a key on C gets Column 2
      // and FieldNo 1.
      ++place;
    }
    // An unmatched key is kept with Column -1 only when MissingCode is nonzero, so that CheckFound
    // raises on the first tested row. With MissingCode 0 the key is dropped.
    if (key.Column < 0 && MissingCode == 0) continue;
    FKeys.push_back(std::move(key));
  }
}

void TVLMAODistinctKeys::CheckFound(const TKey& Key) const {
  if (Key.Column < 0) throw EVLMException(FMissingCode, ErrorLCannotFindField, Key.Name);
}

bool TVLMAODistinctKeys::IsNew(int64_t Stored) {
  if (FSourceOrdered) {
    // An empty result table makes the row new, but the loop still runs so that Previous holds this
    // row's keys.
    bool differs = Stored == 0;
    for (TKey& key : FKeys) {
      CheckFound(key);
      FAO.GetFieldValue(FValue, key.Column, false, FAllowHidden);
      // NULL results folded: two NULLs are equal, a NULL and a value differ.
      if (!differs &&
          key.Previous->Compare(FValue, false, key.CaseInsensitive, false) != cmprEqual)
        differs = true;
      // Previous takes every key, even after a difference is found, so the next row compares
      // against the whole current row.
      key.Previous->Assign(FValue, true);
    }
    return differs;
  }
  if (Stored == 0) return true;
  FResult.SetKey();
  for (TKey& key : FKeys) {
    CheckFound(key);
    FAO.GetFieldValue(FValue, key.Column, false, FAllowHidden);
    FResult.SetKeyFieldValue(FValue, key.FieldNo);
  }
  // The row is new when the exact search finds no stored record with its key.
  return !FResult.GotoKey();
}
