/*
 * Turns stored setting rows into the window's position, size and maximised state, and the window's
 * state back into rows. ReadWindowSettings passes each row to ReadWindowSetting, which parses and
 * limits the value. ApplyStoredWindow then copies each stored field that is not negative over the
 * current geometry.
 */
#include "app/MainFormSettings.h"

#include "platform/Convert.h"

void ReadWindowSetting(TStoredWindow& stored, const std::string& key, const std::string& value,
                       const TWindowGeometry& window, const TScreenSize& screen) {
  // The limits in 64 bits: a sum of two 32-bit values; the result is the smaller of a 32-bit
  // value and its limit, a 32-bit value again.
  if (key == "window_top") {
    // Unparseable text centres the window: a screen 1080 high and a window 480 high give 300.
    // Negative results become 0.
    const int top = StrToIntDef(value, (screen.Height - window.Height) / 2);
    stored.Top = top < 0 ? 0 : top;
  } else if (key == "window_left") {
    const int left = StrToIntDef(value, (screen.Width - window.Width) / 2);
    stored.Left = left < 0 ? 0 : left;
  } else if (key == "window_height") {
    // A screen 1080 high with the window's top at 100 limits a stored 1500 to 1180.
    const int64_t limit = int64_t{screen.Height} + window.Top;
    const int64_t height = StrToIntDef(value, window.Height);
    stored.Height = static_cast<int>(height > limit ? limit : height);
  } else if (key == "window_width") {
    const int64_t limit = int64_t{screen.Width} + window.Left;
    const int64_t width = StrToIntDef(value, window.Width);
    stored.Width = static_cast<int>(width > limit ? limit : width);
  } else if (key == "window_maximised") {
    // Any non-zero number means maximised; unparseable text means not maximised.
    stored.Maximised = StrToIntDef(value, 0) != 0;
  }
}

TWindowGeometry ApplyStoredWindow(const TStoredWindow& stored, const TWindowGeometry& window) {
  TWindowGeometry result = window;
  if (stored.Top >= 0) result.Top = stored.Top;
  if (stored.Left >= 0) result.Left = stored.Left;
  if (stored.Width >= 0) result.Width = stored.Width;
  if (stored.Height >= 0) result.Height = stored.Height;
  return result;
}

TStoredWindow ReadWindowSettings(const TSettingRows& rows, const TWindowGeometry& window,
                                 const TScreenSize& screen) {
  TStoredWindow stored;
  for (const auto& [key, value] : rows) ReadWindowSetting(stored, key, value, window, screen);
  return stored;
}

TSettingRows WindowSettingsToWrite(bool maximised, const TWindowGeometry& window) {
  // When maximised, no geometry rows are produced, only the flag.
  if (maximised) return {{"window_maximised", "1"}};
  return {{"window_maximised", "0"},
          {"window_top", std::to_string(window.Top)},
          {"window_left", std::to_string(window.Left)},
          {"window_height", std::to_string(window.Height)},
          {"window_width", std::to_string(window.Width)}};
}
