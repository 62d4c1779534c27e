// An incremental-search combo over a fixed list of entries, for the combo's tests. Its search
// takes the first entry whose first column shares the longest prefix with the search text
// (case-blind through the platform's upper-case table, accents not folded): the list combo's own
// search is another's.
#pragma once

#include <QPointer>
#include <string>
#include <vector>

#include "controls/IncBase.h"
#include "platform/Text1252.h"

// Options that record the order in which InitDropDown re-applies the list's own settings.
class TRecordingListOptions : public TDropDownOptions {
 public:
  using TDropDownOptions::TDropDownOptions;
  // The caller's log, not owned; while it is null the setters record nothing and only pass the
  // value on to the base setter.
  std::vector<std::string>* Log = nullptr;
  // Each override notes its name and then calls the base setter, one log entry per call in call
  // order; the same holds for the setters below.
  void SetColLines(bool v) override {
    Note("ColLines");
    TDropDownOptions::SetColLines(v);
  }
  void SetRowLines(bool v) override {
    Note("RowLines");
    TDropDownOptions::SetRowLines(v);
  }
  void SetMaxRows(int v) override {
    Note("MaxRows");
    TDropDownOptions::SetMaxRows(v);
  }
  void SetThumbTracking(bool v) override {
    Note("ThumbTracking");
    TDropDownOptions::SetThumbTracking(v);
  }
  void SetTitles(bool v) override {
    Note("Titles");
    TDropDownOptions::SetTitles(v);
  }
  void SetTitleColor(TColor v) override {
    Note("TitleColor");
    TDropDownOptions::SetTitleColor(v);
  }
  void SetTitleFont(const QFont& v) override {
    Note("TitleFont");
    TDropDownOptions::SetTitleFont(v);
  }
  void SetWidth(int v) override {
    Note("Width");
    TDropDownOptions::SetWidth(v);
  }
  void SetColorLow(TColor v) override {
    Note("Color");
    TDropDownOptions::SetColorLow(v);
  }

 private:
  void Note(const char* what) {
    if (Log) Log->push_back(what);
  }
};

class TTestIncCombo : public TCustomIncCombo {
 public:
  // OnCloseUp records, next to the count, whether a list existed and was inside one of its
  // messages at that moment; with no list the entry is false.
  explicit TTestIncCombo(QWidget* parent = nullptr) : TCustomIncCombo(parent), Options(this) {
    OnChange = [this](TObject*) { Changes.push_back(GetWindowText()); };
    OnCloseUp = [this](TObject*) {
      ++CloseUps;
      CloseUpInListMessage.push_back(List && List->InMessage());
    };
  }
  // Releases a list that is still open when the combo is destroyed; if there is none,
  // DestroyDropDown returns at once.
  ~TTestIncCombo() override { DestroyDropDown(); }

  // The rows of the list; column 0 of each, taken by GetStringCell, is both the text searched and
  // the text a click writes back.
  std::vector<std::string> Entries;
  int Columns = 1;
  std::string ColumnWidths;
  std::string Titles;
  QPointer<TIncDropDown> List;
  TRecordingListOptions Options;
  std::vector<std::string> Changes;
  int TextChanges = 0;
  int CloseUps = 0;
  std::vector<bool> CloseUpInListMessage;  // closed from inside one of the list's messages
  bool RegainOnExit = false;
  // What the list's click saw of the combo's text-set-by-program flag.
  std::vector<bool> ClickSawProgramFlag;

  // A linear scan keeps the first entry with the longest common prefix with the upper-cased search
  // text; a later entry replaces it only with a strictly longer prefix. For example, "CA" over
  // Beans, Carrots, Cabbage scores 0, 2 and 2, so Carrots wins. With no entries, best stays -1 and
  // the match text is set empty.
  void DoSearch(bool /*highlight*/) override {
    const std::string search = AnsiUpperCase(SearchText());
    int best = -1;
    size_t bestLength = 0;
    std::string first;
    for (size_t i = 0; i < Entries.size(); ++i) {
      GetStringCell(Entries[i], 0, first);
      const std::string entry = AnsiUpperCase(first);
      size_t n = 0;
      while (n < search.size() && n < entry.size() && search[n] == entry[n]) ++n;
      // Because of best < 0, entry 0 is taken even with no common character, so whenever there are
      // entries one of them becomes the match.
      if (best < 0 || n > bestLength) {
        best = static_cast<int>(i);
        bestLength = n;
      }
    }
    std::string match;
    if (best >= 0) GetStringCell(Entries[static_cast<size_t>(best)], 0, match);
    SetMatchText(match);
    // The list's rows include its fixed rows, hence the offset: with FixedRows() at 1, entry 2 is
    // row 3.
    if (List && best >= 0) List->SetRow(List->FixedRows() + best);
  }

  // The columns, items, titles and widths are set between BeginLayout and EndLayout, before the
  // click handler and the starting row.
  void CreateDropDown() override {
    List = new TIncDropDown(this);
    List->BeginLayout();
    List->SetColumns(Columns);
    List->SetItems(Entries);
    List->SetTitleText(Titles);
    List->SetColumnWidths(ColumnWidths);
    List->EndLayout();
    // The program flag is read before SetTextLow, so the recorded value is the one from before the
    // click's own write; a row below 0 writes nothing.
    List->OnClick = [this](TObject*) {
      ClickSawProgramFlag.push_back(TextSetByProgram());
      if (List && List->Row() >= 0) SetTextLow(List->Cell(0, List->Row()));
    };
    std::string first;
    // Selects the row whose first column equals the current match; when several are equal the last
    // one wins, since the loop does not stop early.
    for (size_t i = 0; i < Entries.size(); ++i) {
      GetStringCell(Entries[i], 0, first);
      if (first == MatchText()) List->SetRow(List->FixedRows() + static_cast<int>(i));
    }
    // The visible rows are the entry count capped by MaxRows: with MaxRows at 8, 30 entries show 8
    // rows and 3 entries show 3.
    SetVisibleRows(std::min(static_cast<int>(Entries.size()), Options.MaxRows()));
  }
  // List is cleared before Release, so a call made while the list is being released finds List
  // null and returns at once.
  void DestroyDropDown() override {
    if (!List) return;
    TIncDropDown* list = List;
    List = nullptr;
    list->Release();
  }
  TIncDropDown* DropDownList() override { return List; }
  TDropDownOptions* DropDownListOptions() override { return &Options; }
  void TextChanged() override { ++TextChanges; }
  void DoDefaultExit() override {
    if (RegainOnExit) RegainFocus();
    TCustomIncCombo::DoDefaultExit();
  }
};
