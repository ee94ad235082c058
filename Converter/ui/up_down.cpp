/*
 * Provides a custom spin control, drawn as two stacked push buttons, that steps the integer held
 * in a buddy text box. A left press on the upper or lower half sets m_held to +1 or -1, captures
 * the mouse, steps once and arms a one-shot timer. Each timer tick steps again and re-arms at a
 * shorter interval, until release or lost capture calls StopRepeat. The Up and Down keys in the
 * buddy step as well. Step parses the buddy's text, clamps it to [m_min, m_max] and writes it
 * back, and nothing steps while either control is disabled.
 */
#include "ui/up_down.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include "settings/form_rules.h"
#include "ui/ui_services.h"

namespace vg::ui {
namespace {

// Gives the delay before auto-repeat begins, then the interval between repeats. Holding for one
// second steps once at the press, again at 400 ms, and then about every 60 ms after that.
constexpr int kFirstRepeatMs = 400;
constexpr int kRepeatMs = 60;

// `half` is a quarter of the smaller of the width and twice the height, and never less than 2. For
// a 16x10 rectangle, min(16, 20) / 4 = 4, so the triangle is 8 pixels wide and about 5 tall around
// the centre.
void DrawArrow(wxDC& dc, const wxRect& r, bool up, const wxColour& colour) {
  const int half = std::max(2, std::min(r.width, r.height * 2) / 4);
  const int cx = r.x + r.width / 2;
  const int cy = r.y + r.height / 2;
  wxPoint points[3];
  if (up) {
    points[0] = wxPoint(cx - half, cy + half / 2);
    points[1] = wxPoint(cx + half, cy + half / 2);
    points[2] = wxPoint(cx, cy - half / 2 - 1);
  } else {
    points[0] = wxPoint(cx - half, cy - half / 2);
    points[1] = wxPoint(cx + half, cy - half / 2);
    points[2] = wxPoint(cx, cy + half / 2 + 1);
  }
  dc.SetPen(wxPen(colour));
  dc.SetBrush(wxBrush(colour));
  dc.DrawPolygon(3, points);
}

}  // namespace

CUpDown::CUpDown(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                 wxTextCtrl* buddy, int minimum, int maximum)
    : wxControl(parent, id, pos, size, wxBORDER_NONE), m_buddy(buddy), m_min(minimum),
      m_max(maximum), m_repeat(this) {
  // wxBG_STYLE_PAINT with the buffered DC means the paint handler clears and draws everything
  // itself, without flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CUpDown::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CUpDown::OnLeftDown, this);
  Bind(wxEVT_LEFT_DCLICK, &CUpDown::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CUpDown::OnLeftUp, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CUpDown::OnCaptureLost, this);
  Bind(wxEVT_TIMER, &CUpDown::OnTimer, this);
  // Binding on the buddy lets the arrow keys step while focus is in the text box.
  if (m_buddy) m_buddy->Bind(wxEVT_KEY_DOWN, &CUpDown::OnBuddyKey, this);
}

// Taking the max collapses an inverted range to one value: SetRange(10, 5) gives [10, 10].
void CUpDown::SetRange(int minimum, int maximum) {
  m_min = minimum;
  m_max = std::max(minimum, maximum);
}

void CUpDown::Step(int direction) {
  if (!m_buddy || !IsEnabled() || !m_buddy->IsEnabled()) return;
  // The typed value is clamped into range before stepping and clamped again after, computed in
  // long long. With range 0..100, typed 250 and direction -1 give 100 - 1 = 99, while 100 and +1
  // stays at 100.
  const long long typed = ParseLong(FromWx(m_buddy->GetValue()));
  const long long value =
      std::clamp<long long>(std::clamp<long long>(typed, m_min, m_max) + direction, m_min, m_max);
  const wxString text = wxString::Format("%lld", value);
  // ChangeValue sends no text event, and the text is only replaced when it differs. The caret then
  // goes to the end.
  if (text != m_buddy->GetValue()) m_buddy->ChangeValue(text);
  m_buddy->SetInsertionPointEnd();
}

void CUpDown::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxRect all(GetClientSize());
  dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
  dc.Clear();
  // The upper half takes the rounded-down half and the lower one the rest, so a height of 21 gives
  // 10 rows above and 11 below.
  wxRect upper(all.x, all.y, all.width, all.height / 2);
  wxRect lower(all.x, upper.GetBottom() + 1, all.width, all.height - upper.height);
  wxRendererNative& renderer = wxRendererNative::Get();
  // The control draws as disabled when either it or its buddy is disabled, matching the guard in
  // Step.
  const bool enabled = IsEnabled() && (!m_buddy || m_buddy->IsEnabled());
  const int disabled = enabled ? 0 : static_cast<int>(wxCONTROL_DISABLED);
  const int pressed = wxCONTROL_PRESSED;
  renderer.DrawPushButton(this, dc, upper, disabled | (m_held > 0 ? pressed : 0));
  renderer.DrawPushButton(this, dc, lower, disabled | (m_held < 0 ? pressed : 0));
  const wxColour arrow =
      wxSystemSettings::GetColour(enabled ? wxSYS_COLOUR_BTNTEXT : wxSYS_COLOUR_GRAYTEXT);
  DrawArrow(dc, upper, true, arrow);
  DrawArrow(dc, lower, false, arrow);
}

void CUpDown::OnLeftDown(wxMouseEvent& event) {
  if (!IsEnabled() || (m_buddy && !m_buddy->IsEnabled())) return;
  // A press above the middle means +1 (up). Double clicks go to this handler too, so fast clicks
  // each step.
  m_held = event.GetPosition().y < GetClientSize().y / 2 ? 1 : -1;
  // Capturing the mouse makes the release arrive even if the pointer leaves the control, so the
  // repeat always stops.
  if (!HasCapture()) CaptureMouse();
  Step(m_held);
  m_repeat.StartOnce(kFirstRepeatMs);
  Refresh();
}

void CUpDown::OnLeftUp(wxMouseEvent&) { StopRepeat(); }

void CUpDown::OnCaptureLost(wxMouseCaptureLostEvent&) { StopRepeat(); }

void CUpDown::OnTimer(wxTimerEvent&) {
  // A tick that arrives after StopRepeat has cleared m_held does nothing.
  if (m_held == 0) return;
  Step(m_held);
  m_repeat.StartOnce(kRepeatMs);
}

void CUpDown::StopRepeat() {
  m_repeat.Stop();
  if (HasCapture()) ReleaseMouse();
  // Repaints only when a half was drawn pressed, so a release with nothing held costs no redraw.
  if (m_held != 0) {
    m_held = 0;
    Refresh();
  }
}

void CUpDown::OnBuddyKey(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case WXK_UP:
    // Arrow keys are consumed and not skipped, so the text box never moves its caret for them.
    // Every other key is skipped, so normal editing goes on.
    case WXK_NUMPAD_UP: Step(1); return;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN: Step(-1); return;
    default: event.Skip();
  }
}

}  // namespace vg::ui
