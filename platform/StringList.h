// The class library's string list: an ordered list of 8-bit (Windows-1252) strings, each with an
// optional object pointer beside it. The storage engine passes these for table lists,
// projections and index lookups.
//
// Comparisons ignore case through the fixed Windows-1252 upper-case table (AnsiUpperChar), never
// through the process locale: IndexOf and Find match two strings when they are equal byte for
// byte after upper-casing ("größe" matches "GRÖßE" but not "GROSSE": ß has no upper case in
// the table, and accents count). A sorted list keeps the fixed collation's case-blind order
// (AnsiCompareText), strings equal there ordered by their upper-cased bytes, so that every
// string has one place and Find can bisect.
//
// Ownership: the list owns its strings; the objects are the caller's (the list never frees
// them).
// Failures: an index outside 0..Count()-1 (0..Count() for Insert) raises EStringListError "List
// index out of bounds (<index>)"; Insert and SetStrings on a sorted list raise EStringListError
// "Operation not allowed on sorted list"; adding a duplicate to a sorted list with dupError
// raises EStringListError "String list does not allow duplicates". The list is unchanged after
// a failure.
//
// Change events: every operation that changes the list (Add, Insert, Delete, Clear of a
// non-empty list, Exchange, SetStrings, SetObjects, SetText, Assign, Sort, turning Sorted on)
// calls OnChanging just before and OnChange just after the change. An operation that fails
// its checks, or changes nothing (Add of a duplicate that is ignored, Clear of an empty list,
// Assign of the list itself), calls neither.
// ChangeAppended tells OnChange what kind of change it reports, for a holder that keeps something
// in step with the list and can follow an append without looking at the strings before it: true
// when the change only appended strings at the end (Add or AddObject that put the string last,
// Insert at Count()); for a bracket, when every change inside it did. False for any other change
// (a false answer only costs the holder a full re-synchronisation).
// BeginUpdate/EndUpdate nest. Inside them, OnChanging runs once, before the first change, and
// OnChange once, at the outermost EndUpdate, and only when something changed in between: a
// bracket holding many changes is one change event, a bracket holding none is silent.
// A handler that changes the list:
//   - from OnChange: allowed; that change is an ordinary one and reports itself with its own
//     OnChanging/OnChange, nested inside the handler's call;
//   - from OnChanging: refused with EStringListError "List cannot change while its OnChanging
//     runs", raised inside the handler. The announced operation has checked its arguments
//     already, so nothing may move under it; when the handler lets the error pass, the
//     announced operation does not happen and its caller gets the error.
// A handler that raises stops the operation: from OnChanging before anything changed, from
// OnChange after the change (which stays). A handler must not free the list.
// Copying is not offered (a list has identity: its handlers belong to its holder); Assign
// copies the strings and objects.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What Add does on a sorted list with a string that is already there (as IndexOf matches).
enum class TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };
using enum TDuplicates;

class TStringList;
using TStringListEvent = std::function<void(TStringList& Sender)>;

class TStringList {
 public:
  TStringList() = default;
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;

  TStringListEvent OnChanging;
  TStringListEvent OnChange;

  // See Change events above. EndUpdate without BeginUpdate does nothing.
  void BeginUpdate();
  void EndUpdate();
  int32_t UpdateCount() const { return FUpdateCount; }
  // The change OnChange reports only appended strings (see Change events above). Read it in
  // OnChange: it describes the latest change reported.
  bool ChangeAppended() const { return FChangeAppended; }

  // Replaces the contents with the strings and objects of Source, in Source's order. A sorted
  // list takes them one by one (its order and Duplicates apply; dupError: the list is left as
  // it was). One change event; none when Source is this list.
  void Assign(const TStringList& Source);

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const std::string& Strings(int32_t index) const;
  const std::string& operator[](int32_t index) const { return Strings(index); }
  void SetStrings(int32_t index, std::string value);
  void* Objects(int32_t index) const;
  void SetObjects(int32_t index, void* object);

  // Appends (sorted: inserts at its place) and returns the new string's index; on a sorted list
  // with dupIgnore a string already there is not added and its index is returned.
  int32_t Add(std::string value);
  int32_t AddObject(std::string value, void* object);
  // Inserts before `index` (Count() appends). Not on a sorted list.
  void Insert(int32_t index, std::string value);
  void InsertObject(int32_t index, std::string value, void* object);
  void Delete(int32_t index);
  void Clear();
  // Exchanges two entries (strings and objects). Not useful on a sorted list, but allowed there
  // as in the class library; the list is then no longer in order.
  void Exchange(int32_t index1, int32_t index2);

  // The index of the first string that matches `value` ignoring case (see above), or -1.
  int32_t IndexOf(std::string_view value) const;
  // The index of the first entry holding `object`, or -1.
  int32_t IndexOfObject(const void* object) const;
  // On a sorted list: true when `value` is there, with `index` its index; otherwise false, with
  // `index` the place where it would be inserted. On an unsorted list: IndexOf's answer.
  bool Find(std::string_view value, int32_t& index) const;

  // Every string followed by CR LF.
  std::string Text() const;
  // Replaces the contents with the lines of `text`: a line ends at CR LF, LF or CR; a line break
  // at the very end adds no empty line; a NUL byte is an ordinary character. Objects are nil.
  // A sorted list adds the lines one by one (Duplicates applies).
  void SetText(std::string_view text);

  bool Sorted() const { return FSorted; }
  // Turning sorting on sorts the list at once (keeping the order of strings that are equal).
  void SetSorted(bool value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates value) { FDuplicates = value; }
  void Sort();

 private:
  struct TItem {
    std::string String;
    void* Object;
  };
  void CheckIndex(int32_t index, int32_t limit) const;
  // Around every change: Changing before it (OnChanging; inside a bracket only the first time),
  // Changed after it (OnChange; inside a bracket noted for the outermost EndUpdate).
  void Changing();
  void Changed(bool appended = false);
  // The place where a sorted list takes value, Duplicates applied: false when an equal string
  // is there and dupIgnore leaves the list as it is (index: that string's place).
  bool PlaceInSorted(std::string_view value, int32_t& index) const;
  // Items as a sorted list with this list's Duplicates holds them after adding them one by one.
  std::vector<TItem> SortedCopy(std::vector<TItem> items) const;
  void SortItems();

  std::vector<TItem> FItems;
  bool FSorted = false;
  TDuplicates FDuplicates = dupIgnore;
  int32_t FUpdateCount = 0;
  bool FAnnouncedInUpdate = false;  // OnChanging has run inside the current bracket
  bool FChangedInUpdate = false;    // something changed inside the current bracket
  bool FInChanging = false;         // OnChanging is running
  bool FChangeAppended = false;     // the change reported last only appended
  bool FAppendedInUpdate = true;    // every change inside the current bracket only appended
};

// The order of a sorted TStringList: < 0, 0 or > 0 as a sorts before, with or after b.
int CompareStringListItems(std::string_view a, std::string_view b);
