// The list combo over 10 000 two-column items (name; season), side by side with a QCompleter on a
// line edit over the same texts in the same run.
//   - Keystrokes: each iteration selects the whole text and types the first column of an item
//     near the end of the list, one key at a time; each key is the search, the text, the list's
//     row and a repaint of what shows (the edit, and the list's visible rows when it is open).
//     List closed: our combo without its list, the completer inline (no popup). List open: our
//     list dropped down, the completer's popup (a two-column view) showing. The summary prints the
//     time of one keystroke; the goal is one 60 Hz frame (16.7 ms).
//   - Fill: Items and Values filled pair by pair, one Add at a time, as the forms fill, then the
//     columns measured once (the first read of the widths); beside it a QComboBox filled item by
//     item with its value. Run at 2 500 and 10 000 items: a linear fill costs as much per item at
//     both sizes.
// Runs offscreen (QT_QPA_PLATFORM=offscreen unless set).
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QHeaderView>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "controls/IncCombo.h"
#include "controls/WidgetText.h"

namespace {

constexpr int kItems = 10000;
constexpr double kFrameMs = 1000.0 / 60.0;

const char* const kPlants[] = {"Beetroot", "Broad Bean", "Cabbage", "Carrot",  "Chard",
                               "Kale",     "Leek",       "Lettuce", "Onion",   "Parsnip",
                               "Pea",      "Potato",     "Radish",  "Spinach", "Tomato"};
const char* const kSeasons[] = {"Early", "Main", "Late"};

// Item i: "<plant> <number>;<season>", the numbers shuffled so that no prefix is in order.
std::string ItemText(int i) {
  const int number = static_cast<int>((static_cast<int64_t>(i) * 7919) % 100003);
  return std::string(kPlants[i % 15]) + " " + std::to_string(number) + ";" + kSeasons[i % 3];
}

std::string FirstColumn(const std::string& item) { return item.substr(0, item.find(';')); }

// The words typed: the first columns of items near the end of the list (each search runs far).
std::vector<std::string> Words() {
  return {FirstColumn(ItemText(kItems - 1)), FirstColumn(ItemText(kItems - 7)),
          FirstColumn(ItemText(kItems - 20)), FirstColumn(ItemText(kItems - 150))};
}

int64_t KeysPerRound() {
  int64_t keys = 0;
  for (const std::string& w : Words()) keys += static_cast<int64_t>(w.size());
  return keys;
}

void ProcessEvents() { QApplication::processEvents(); }

// ---- Ours ----

struct TOurs {
  std::unique_ptr<QWidget> Window;
  TIncCombo* Combo = nullptr;

  explicit TOurs(bool open) {
    Window = std::make_unique<QWidget>();
    Window->setGeometry(100, 100, 500, 400);
    Combo = new TIncCombo(Window.get());
    Combo->setGeometry(10, 10, 200, 24);
    Combo->SetUseValues(true);
    for (int i = 0; i < kItems; ++i) {
      Combo->Items().Add(ItemText(i));
      Combo->Values().Add(std::to_string(i));
    }
    Window->show();
    Window->activateWindow();
    (void)QTest::qWaitForWindowActive(Window.get());
    Combo->setFocus();
    ProcessEvents();
    if (open) Combo->DropDown(dsUserAction);
    ProcessEvents();
  }

  ~TOurs() {
    if (Combo->DroppedDown()) Combo->CloseUp();
    ProcessEvents();
    Window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  TOurs(const TOurs&) = delete;
  TOurs& operator=(const TOurs&) = delete;

  void Key(QChar c) {
    QTest::keyClick(Combo, c.toLatin1());
    Combo->repaint();
    if (Combo->List() && Combo->List()->isVisible()) Combo->List()->repaint();
  }

  // Types each word over the whole text; returns false when the combo did not find a word.
  bool Round() {
    bool found = true;
    for (const std::string& w : Words()) {
      Combo->SelectAll();
      for (char c : w) Key(QChar::fromLatin1(c));
      found = found && Combo->ItemIndex() >= 0 && Combo->GetText() == w;
    }
    return found;
  }
};

void BM_Ours_Keystroke(benchmark::State& state) {
  const bool open = state.range(0) != 0;
  TOurs ours(open);
  if (open && !(ours.Combo->List() && ours.Combo->List()->isVisible())) {
    state.SkipWithError("the list did not open");
    return;
  }
  if (!ours.Round()) {
    state.SkipWithError("a typed word was not found");
    return;
  }
  for (auto _ : state) ours.Round();
  state.SetItemsProcessed(state.iterations() * KeysPerRound());
}

// ---- The peer: a line edit with a QCompleter ----

struct TPeer {
  std::unique_ptr<QWidget> Window;
  QLineEdit* Edit = nullptr;
  QCompleter* Completer = nullptr;
  bool Open;

  explicit TPeer(bool open) : Open(open) {
    Window = std::make_unique<QWidget>();
    Window->setGeometry(100, 100, 500, 400);
    Edit = new QLineEdit(Window.get());
    Edit->setGeometry(10, 10, 200, 24);
    auto* model = new QStandardItemModel(kItems, 2, Window.get());
    for (int i = 0; i < kItems; ++i) {
      const std::string item = ItemText(i);
      const size_t semicolon = item.find(';');
      model->setItem(i, 0, new QStandardItem(AnsiToQString(item.substr(0, semicolon))));
      model->setItem(i, 1, new QStandardItem(AnsiToQString(item.substr(semicolon + 1))));
    }
    Completer = new QCompleter(model, Window.get());
    Completer->setCaseSensitivity(Qt::CaseInsensitive);
    Completer->setModelSorting(QCompleter::UnsortedModel);
    Completer->setMaxVisibleItems(7);
    if (open) {
      auto* view = new QTreeView;
      view->setRootIsDecorated(false);
      view->header()->hide();
      Completer->setPopup(view);
      Completer->setCompletionMode(QCompleter::PopupCompletion);
    } else {
      Completer->setCompletionMode(QCompleter::InlineCompletion);
    }
    Edit->setCompleter(Completer);
    Window->show();
    Window->activateWindow();
    (void)QTest::qWaitForWindowActive(Window.get());
    Edit->setFocus();
    ProcessEvents();
  }

  ~TPeer() {
    if (Open) Completer->popup()->hide();
    ProcessEvents();
    Window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  TPeer(const TPeer&) = delete;
  TPeer& operator=(const TPeer&) = delete;

  void Key(QChar c) {
    QTest::keyClick(Edit, c.toLatin1());
    Edit->repaint();
    if (Open && Completer->popup()->isVisible()) Completer->popup()->viewport()->repaint();
  }

  // As TOurs::Round; false when a word did not complete (or, open, the popup did not show).
  bool Round() {
    bool found = true;
    for (const std::string& w : Words()) {
      Edit->selectAll();
      for (char c : w) Key(QChar::fromLatin1(c));
      found = found && Edit->text().startsWith(AnsiToQString(w), Qt::CaseInsensitive) &&
              Completer->completionCount() > 0 && (!Open || Completer->popup()->isVisible());
    }
    return found;
  }
};

void BM_QCompleter_Keystroke(benchmark::State& state) {
  const bool open = state.range(0) != 0;
  TPeer peer(open);
  if (!peer.Round()) {
    state.SkipWithError("a typed word was not completed");
    return;
  }
  for (auto _ : state) peer.Round();
  state.SetItemsProcessed(state.iterations() * KeysPerRound());
}

// ---- Fill ----

void BM_Ours_Fill(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<std::string> items;
  for (int i = 0; i < count; ++i) items.push_back(ItemText(i));
  QWidget window;
  for (auto _ : state) {
    auto* combo = new TIncCombo(&window);
    combo->SetUseValues(true);
    for (int i = 0; i < count; ++i) {
      combo->Items().Add(items[static_cast<size_t>(i)]);
      combo->Values().Add(std::to_string(i));
    }
    benchmark::DoNotOptimize(combo->DropDownOptions().ComputedWidths().size());
    delete combo;
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_QComboBox_Fill(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<QString> items;
  for (int i = 0; i < count; ++i) items.push_back(AnsiToQString(ItemText(i)));
  QWidget window;
  for (auto _ : state) {
    auto* combo = new QComboBox(&window);
    for (int i = 0; i < count; ++i) combo->addItem(items[static_cast<size_t>(i)], i);
    benchmark::DoNotOptimize(combo->sizeHint().width());
    delete combo;
  }
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_Ours_Keystroke)->ArgName("open")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QCompleter_Keystroke)->ArgName("open")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Fill)->Arg(2500)->Arg(kItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QComboBox_Fill)->Arg(2500)->Arg(kItems)->Unit(benchmark::kMillisecond);

void PrintSummary(const bench_support::TRunFiguresReporter& reporter) {
  const double keys = static_cast<double>(KeysPerRound());
  for (const char* state : {"0", "1"}) {
    const double ours = reporter.Time(std::string("BM_Ours_Keystroke/open:") + state) / keys;
    const double peer = reporter.Time(std::string("BM_QCompleter_Keystroke/open:") + state) / keys;
    if (ours <= 0 || peer <= 0) continue;
    std::printf(
        "keystroke, list %s, %d items: ours %.3f ms, QCompleter %.3f ms, ours/QCompleter %.2f "
        "(goal: within one 60 Hz frame, %.1f ms: %s)\n",
        state[0] == '0' ? "closed" : "open", kItems, ours, peer, ours / peer, kFrameMs,
        ours <= kFrameMs ? "met" : "NOT met");
  }
  const double small = reporter.Time("BM_Ours_Fill/2500") / 2500 * 1e3;
  const double large = reporter.Time("BM_Ours_Fill/" + std::to_string(kItems)) / kItems * 1e3;
  const double peerLarge =
      reporter.Time("BM_QComboBox_Fill/" + std::to_string(kItems)) / kItems * 1e3;
  if (small > 0 && large > 0) {
    std::printf(
        "fill one Add at a time: ours %.2f us per item at 2500, %.2f us at %d (x%.2f; linear "
        "stays near 1), QComboBox %.2f us per item at %d, ours/QComboBox %.2f\n",
        small, large, kItems, large / small, peerLarge, kItems,
        peerLarge > 0 ? large / peerLarge : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  return bench_support::RunBenchmarks(argc, argv, PrintSummary);
}
