// The main window's size and the place of its Start button, in dialog units: the one
// statement of both. The window is laid out from these, and a test that drives the
// Windows build from outside (by pointer clicks under Wine) reads them from this file.
//
// For such a reader each value is one line of the form
//   inline constexpr int kName = <decimal>;
// so a test reads kStartButtonX with the pattern
//   r"inline constexpr int kStartButtonX = (\d+);"
// and clicks the button's centre at
//   (kStartButtonX + kStartButtonWidth / 2, kStartButtonY + kStartButtonHeight / 2)
// scaled by the client area's pixel size over kMainClientWidth x kMainClientHeight.
#pragma once

namespace vg::ui {

inline constexpr int kMainClientWidth = 447;
inline constexpr int kMainClientHeight = 443;

inline constexpr int kStartButtonX = 330;
inline constexpr int kStartButtonY = 400;
inline constexpr int kStartButtonWidth = 50;
inline constexpr int kStartButtonHeight = 14;

}  // namespace vg::ui
