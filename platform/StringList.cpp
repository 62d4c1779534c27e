/*
 * Keeps the list in a vector of string-and-object pairs. While the list is sorted, the vector
 * stays in CompareStringListItems order, so Find can bisect with lower_bound. Every mutator checks
 * its arguments first, then wraps the change in Changing and Changed. These run the handlers or,
 * inside a BeginUpdate bracket, set flags that EndUpdate turns into one event. SetText and Assign
 * build the new vector aside (through SortedCopy when sorted) before announcing anything.
 */
#include "platform/StringList.h"

#include <algorithm>

#include "platform/Collation.h"
#include "platform/SysUtils.h"
#include "platform/Text1252.h"

namespace {

// Compares the upper-cased bytes of a and b (unsigned), as IndexOf matches.
int CompareUpper(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // The unsigned cast makes bytes above 127 sort after ASCII rather than as negative chars.
    const auto ca = static_cast<unsigned char>(AnsiUpperChar(a[i]));
    const auto cb = static_cast<unsigned char>(AnsiUpperChar(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // A prefix sorts first: "ab" against "ABC" matches for 2 bytes, then 2 < 3 gives -1.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

int CompareStringListItems(std::string_view a, std::string_view b) {
  const int byCollation = AnsiCompareText(a, b);
  // A 0 result therefore means equal upper-cased bytes, the same test IndexOf uses, so a sorted
  // and an unsorted list agree on what matches.
  if (byCollation != 0) return byCollation;
  return CompareUpper(a, b);
}

void TStringList::CheckIndex(int32_t index, int32_t limit) const {
  if (index < 0 || index >= limit)
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TStringList::Strings(int32_t index) const {
  CheckIndex(index, Count());
  return FItems[static_cast<size_t>(index)].String;
}

void TStringList::SetStrings(int32_t index, std::string value) {
  // The sorted check comes before the index check, so a sorted list reports that error even for a
  // bad index.
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index, Count());
  Changing();
  FItems[static_cast<size_t>(index)].String = std::move(value);
  Changed();
}

void* TStringList::Objects(int32_t index) const {
  CheckIndex(index, Count());
  return FItems[static_cast<size_t>(index)].Object;
}

void TStringList::SetObjects(int32_t index, void* object) {
  CheckIndex(index, Count());
  Changing();
  FItems[static_cast<size_t>(index)].Object = object;
  Changed();
}

int32_t TStringList::Add(std::string value) {
  return AddObject(std::move(value), nullptr);
}

bool TStringList::PlaceInSorted(std::string_view value, int32_t& index) const {
  // When value is not found, index is left at Find's insertion point, which is where it goes.
  if (!Find(value, index)) return true;
  if (FDuplicates == dupIgnore) return false;
  if (FDuplicates == dupError) throw EStringListError("String list does not allow duplicates");
  // dupAccept: after the equal ones already there.
  while (index < Count() &&
         CompareStringListItems(FItems[static_cast<size_t>(index)].String, value) == 0)
    ++index;
  // For dupAccept with "a", "A", "b" and value "a", Find lands on 0, and the loop steps past both
  // equal entries to 2.
  return true;
}

int32_t TStringList::AddObject(std::string value, void* object) {
  int32_t index = Count();
  // On dupIgnore, this returns the existing string's index before Changing, so no event fires.
  if (FSorted && !PlaceInSorted(value, index)) return index;
  Changing();
  // This is taken before the insert grows Count(); a sorted insert that lands last also counts as
  // an append.
  const bool appended = index == Count();
  FItems.insert(FItems.begin() + index, TItem{std::move(value), object});
  Changed(appended);
  return index;
}

void TStringList::Insert(int32_t index, std::string value) {
  InsertObject(index, std::move(value), nullptr);
}

void TStringList::InsertObject(int32_t index, std::string value, void* object) {
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  // A limit of Count() + 1 allows index == Count(), which appends.
  CheckIndex(index, Count() + 1);
  Changing();
  const bool appended = index == Count();
  FItems.insert(FItems.begin() + index, TItem{std::move(value), object});
  Changed(appended);
}

void TStringList::Delete(int32_t index) {
  CheckIndex(index, Count());
  Changing();
  FItems.erase(FItems.begin() + index);
  Changed();
}

void TStringList::Clear() {
  // An empty list returns before Changing, so clearing it raises no event.
  if (FItems.empty()) return;
  Changing();
  FItems.clear();
  Changed();
}

void TStringList::Exchange(int32_t index1, int32_t index2) {
  CheckIndex(index1, Count());
  CheckIndex(index2, Count());
  Changing();
  std::swap(FItems[static_cast<size_t>(index1)], FItems[static_cast<size_t>(index2)]);
  Changed();
}

int32_t TStringList::IndexOf(std::string_view value) const {
  // Find on an unsorted list calls IndexOf, and IndexOf on a sorted one calls Find, so neither
  // calls back into the other.
  if (FSorted) {
    int32_t index = -1;
    return Find(value, index) ? index : -1;
  }
  for (size_t i = 0; i < FItems.size(); ++i)
    if (CompareUpper(FItems[i].String, value) == 0) return static_cast<int32_t>(i);
  return -1;
}

int32_t TStringList::IndexOfObject(const void* object) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Object == object) return static_cast<int32_t>(i);
  return -1;
}

bool TStringList::Find(std::string_view value, int32_t& index) const {
  if (!FSorted) {
    index = IndexOf(value);
    return index >= 0;
  }
  const auto it = std::lower_bound(FItems.begin(), FItems.end(), value,
                                   [](const TItem& item, std::string_view v) {
                                     return CompareStringListItems(item.String, v) < 0;
                                   });
  // This index is set whether or not the string is found: the insertion point Find promises.
  index = static_cast<int32_t>(it - FItems.begin());
  return it != FItems.end() && CompareStringListItems(it->String, value) == 0;
}

std::string TStringList::Text() const {
  size_t length = 0;
  // Each string adds 2 bytes for CR LF: "ab" and "c" reserve 4 + 3 = 7.
  for (const TItem& item : FItems) length += item.String.size() + 2;
  std::string text;
  text.reserve(length);
  for (const TItem& item : FItems) {
    text += item.String;
    text += "\r\n";
  }
  return text;
}

std::vector<TStringList::TItem> TStringList::SortedCopy(std::vector<TItem> items) const {
  // Added one by one, so Duplicates applies; a failure leaves this list as it was.
  TStringList sorted;
  sorted.FSorted = true;
  sorted.FDuplicates = FDuplicates;
  for (TItem& item : items) sorted.AddObject(std::move(item.String), item.Object);
  return std::move(sorted.FItems);
}

void TStringList::SetText(std::string_view text) {
  std::vector<TItem> items;
  size_t p = 0;
  while (p < text.size()) {
    // find_first_of gives npos after the last break; min clamps it, so the last line runs to the
    // end.
    const size_t end = std::min(text.find_first_of("\r\n", p), text.size());
    items.push_back(TItem{std::string(text.substr(p, end - p)), nullptr});
    p = end;
    if (p < text.size() && text[p] == '\r') ++p;
    // CR LF counts as one break, and a lone CR or LF counts as one too: "a\n\nb" yields "a", "",
    // "b", while "a\r\n" ends with p at the size, adding no empty line.
    if (p < text.size() && text[p] == '\n') ++p;
  }
  // Sorting happens before Changing, so a dupError raises before any handler runs and the list is
  // left intact.
  if (FSorted) items = SortedCopy(std::move(items));
  Changing();
  FItems = std::move(items);
  Changed();
}

void TStringList::Assign(const TStringList& Source) {
  if (&Source == this) return;
  std::vector<TItem> items = Source.FItems;
  if (FSorted) items = SortedCopy(std::move(items));
  Changing();
  FItems = std::move(items);
  Changed();
}

void TStringList::SetSorted(bool value) {
  // Only a switch from off to on sorts and reports; turning it off, or on again, just sets the
  // flag.
  if (value && !FSorted) {
    Changing();
    FSorted = true;
    SortItems();
    Changed();
    return;
  }
  FSorted = value;
}

void TStringList::Sort() {
  Changing();
  SortItems();
  Changed();
}

void TStringList::SortItems() {
  // A stable sort keeps equal strings in their current order.
  std::stable_sort(FItems.begin(), FItems.end(), [](const TItem& a, const TItem& b) {
    return CompareStringListItems(a.String, b.String) < 0;
  });
}

void TStringList::BeginUpdate() { ++FUpdateCount; }

void TStringList::EndUpdate() {
  // Inner EndUpdates only count down; the outermost one goes on.
  if (FUpdateCount == 0 || --FUpdateCount > 0) return;
  const bool changed = FChangedInUpdate;
  FChangedInUpdate = false;
  FAnnouncedInUpdate = false;
  const bool appended = FAppendedInUpdate;
  // The bracket's flags are reset before OnChange runs, so a handler that changes the list starts
  // a fresh state; true is the starting value for the AND in Changed.
  FAppendedInUpdate = true;
  if (!changed) return;
  FChangeAppended = appended;
  if (OnChange) OnChange(*this);
}

void TStringList::Changing() {
  if (FInChanging) throw EStringListError("List cannot change while its OnChanging runs");
  if (FUpdateCount > 0) {
    // Inside a bracket, only the first change runs OnChanging.
    if (FAnnouncedInUpdate) return;
  }
  if (OnChanging) {
    FInChanging = true;
    // If the handler raises, the flag is cleared before the exception passes on, so later changes
    // are still allowed; nothing has changed yet.
    try {
      OnChanging(*this);
    } catch (...) {
      FInChanging = false;
      throw;
    }
    FInChanging = false;
  }
  // This is set only after the handler returned, so if OnChanging raised, the next change in the
  // bracket announces again.
  if (FUpdateCount > 0) FAnnouncedInUpdate = true;
}

void TStringList::Changed(bool appended) {
  if (FUpdateCount > 0) {
    FChangedInUpdate = true;
    // One non-append makes the whole bracket false: an Add followed by a Delete reports false.
    FAppendedInUpdate = FAppendedInUpdate && appended;
    return;
  }
  FChangeAppended = appended;
  if (OnChange) OnChange(*this);
}
