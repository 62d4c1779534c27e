// What the application's test main (AppTestMain.cpp) pins, for tests that check it.
#pragma once

// The primary screen of the offscreen platform.
inline constexpr int kHarnessScreenWidth = 1280;
inline constexpr int kHarnessScreenHeight = 1024;
// The application font: a family that the harness's package list installs, so that text heights
// do not depend on the machine's fonts.
inline constexpr const char* kHarnessFontFamily = "DejaVu Sans";
inline constexpr int kHarnessFontPointSize = 9;
