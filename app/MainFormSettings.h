// The main window's stored place and size: the rule by which the rows of the `setting` table
// (window_top, window_left, window_height, window_width, window_maximised) become the window's
// geometry at start-up, as plain functions, and the texts written back when the window closes.
//
// The quantities are the window's client area (Qt's geometry(): the position and size of the
// area inside the frame), read and written alike, so that a window closed and opened again comes
// back at the same place and size.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/Services.h"

struct TWindowGeometry {
  int Top = 0;
  int Left = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const TWindowGeometry&) const = default;
};

// What the rows gave: each of the four -1 while not stored; Maximised from window_maximised.
struct TStoredWindow {
  int Top = -1;
  int Left = -1;
  int Width = -1;
  int Height = -1;
  bool Maximised = false;
  bool operator==(const TStoredWindow&) const = default;
};

// Takes one row into `stored`. `window` is the window as designed (before anything stored is
// applied), `screen` the primary screen's size. The key is compared case-sensitively as a whole;
// the value is converted as an integer, with a default for a text that is not one:
//   window_top        the value, default (screen height - Height) / 2; a negative one gives 0
//   window_left       the value, default (screen width - Width) / 2; a negative one gives 0
//   window_height     the value, default Height; above screen height + Top it becomes that sum
//   window_width      the value, default Width; above screen width + Left it becomes that sum
//   window_maximised  Maximised = (the value, default 0) is not 0
// Any other key is ignored; a later row of a key overrides an earlier one.
void ReadWindowSetting(TStoredWindow& stored, const std::string& key, const std::string& value,
                       const TWindowGeometry& window, const TScreenSize& screen);

// The window's geometry after the stored values: each of Top, Left, Width and Height that is 0
// or more replaces the designed one.
TWindowGeometry ApplyStoredWindow(const TStoredWindow& stored, const TWindowGeometry& window);

// The whole rule over a table's rows, in order.
using TSettingRows = std::vector<std::pair<std::string, std::string>>;
TStoredWindow ReadWindowSettings(const TSettingRows& rows, const TWindowGeometry& window,
                                 const TScreenSize& screen);

// The rows written when the window closes, in writing order: maximised, window_maximised "1"
// alone; otherwise window_maximised "0", then window_top, window_left, window_height and
// window_width in decimal.
TSettingRows WindowSettingsToWrite(bool maximised, const TWindowGeometry& window);
