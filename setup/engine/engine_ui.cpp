/*
 * The setup engine's user interface: a log file, message boxes and a progress window with a Cancel
 * button. Log opens the log on its first call, tries only once, and writes one timestamped line
 * per entry. Message logs every message and, when silent, answers without showing a box. Progress
 * makes the window on first use, moves the bar, pumps messages and turns a Cancel click or a close
 * into a question; once the user confirms, every later Progress call returns false. CloseProgress
 * destroys the window, and the destructor also frees the font and closes the log.
 */
#include "engine_ui.h"

#include <aclapi.h>
#include <commctrl.h>

#include <cstdio>

#include "setup_archive.h"

namespace vgengine {

namespace {
const wchar_t kWindowClass[] = L"VellagardSetupProgress";
constexpr int kTextId = 100;
constexpr int kBarId = 101;
}  // namespace

EngineUi::EngineUi(bool silent, std::wstring logPath)
    : m_silent(silent), m_logPath(std::move(logPath)) {}

EngineUi::~EngineUi() {
  CloseProgress();
  if (m_font) DeleteObject(m_font);
  if (m_logFile != INVALID_HANDLE_VALUE) CloseHandle(m_logFile);
}

namespace {

// Whether `sid` is this process's user or the owner it gives what it makes.
bool IsOurs(PSID sid) {
  // Also compared with the token's owner, so a file this process made counts as ours even when its
  // token gives new objects an owner other than its user.
  HANDLE token = nullptr;
  if (!sid || !IsValidSid(sid) || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return false;
  }
  // When the token information does not fit in 512 bytes, the call fails and the SID counts as not
  // ours.
  alignas(8) unsigned char buffer[512];
  DWORD needed = 0;
  bool ours = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &needed) &&
              EqualSid(sid, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
  if (!ours && GetTokenInformation(token, TokenOwner, buffer, sizeof buffer, &needed)) {
    ours = EqualSid(sid, reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner) != FALSE;
  }
  CloseHandle(token);
  return ours;
}

}  // namespace

// The log lies by default in the temporary folder, which under SYSTEM is shared by all
// users: a file someone else made there first (or a link to somewhere else) would take
// what setup writes, with its rights. A new file is made without following anything; an
// existing one is used only when it is a plain file of this user's own.
bool EngineUi::OpenLog() {
  // Set before opening, so a failed open is never retried and every later Log writes nothing.
  m_logTried = true;
  // Append access only: each write lands at the end of the file and never overwrites what is
  // there.
  const DWORD access = FILE_APPEND_DATA | READ_CONTROL | FILE_READ_ATTRIBUTES;
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  // CREATE_NEW fails whenever the name exists, so only the second open below can meet a file
  // someone else made.
  HANDLE file =
      CreateFileW(m_logPath.c_str(), access, FILE_SHARE_READ, nullptr, CREATE_NEW, flags, nullptr);
  // Any other failure, such as access denied, leaves the engine without a log.
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
    file = CreateFileW(m_logPath.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags,
                       nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      BY_HANDLE_FILE_INFORMATION info;
      PSID owner = nullptr;
      PSECURITY_DESCRIPTOR descriptor = nullptr;
      const bool plain =
          GetFileInformationByHandle(file, &info) &&
          !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
          info.nNumberOfLinks == 1;  // no hard link to a file elsewhere
      // The owner is read through the open handle, so it belongs to the very file that will be
      // written.
      const bool ours = plain &&
                        GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                        nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
                        IsOurs(owner);
      if (descriptor) LocalFree(descriptor);
      if (!ours) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
      }
    }
  }
  m_logFile = file;
  return file != INVALID_HANDLE_VALUE;
}

void EngineUi::Log(const std::wstring& line) {
  // An empty path turns logging off entirely, without even an open attempt.
  if (m_logPath.empty()) return;
  if (!m_logTried) OpenLog();
  HANDLE file = m_logFile;
  if (file == INVALID_HANDLE_VALUE) return;
  SYSTEMTIME t;
  GetLocalTime(&t);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u ", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  // One line per entry: the line breaks of a message become blanks.
  std::wstring flat;
  // Example: "a\r\n\nb" becomes "a b": the \r is dropped, the first \n adds a blank, and the
  // second \n sees a trailing blank and adds nothing.
  for (wchar_t c : line) {
    if (c == L'\r') continue;
    if (c == L'\n') {
      if (!flat.empty() && flat.back() != L' ') flat += L' ';
      continue;
    }
    flat += c;
  }
  std::string text = stamp + WideToUtf8(flat) + "\r\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

bool EngineUi::Message(const std::wstring& text, MessageKind kind, bool silentAnswer) {
  // Indexed by the value of MessageKind, so the order must match that enum.
  static const wchar_t* const kinds[] = {L"message: ", L"error: ", L"question: "};
  Log(kinds[static_cast<int>(kind)] + text +
      (m_silent && kind == MessageKind::Question
           ? (silentAnswer ? L" (silent: yes)" : L" (silent: no)")
           : L""));
  // The log line above records the answer that silent mode gives.
  if (m_silent) return kind == MessageKind::Question ? silentAnswer : true;
  UINT flags = MB_OK | MB_ICONINFORMATION;
  if (kind == MessageKind::Error) flags = MB_OK | MB_ICONERROR;
  if (kind == MessageKind::Question) flags = MB_YESNO | MB_ICONQUESTION;
  // The progress window owns the box when it exists; before that the box has no owner.
  const int answer =
      MessageBoxW(m_window, text.c_str(), m_caption.c_str(), flags | MB_SETFOREGROUND);
  return kind == MessageKind::Question ? answer == IDYES : true;
}

LRESULT CALLBACK EngineUi::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  // GWLP_USERDATA stays 0 until Progress stores the object, so messages sent during creation get
  // default handling.
  auto* self = reinterpret_cast<EngineUi*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Only a flag is set; Progress asks the question after pumping. Returning 0 on WM_CLOSE keeps
  // the window from being destroyed.
  if (self && ((message == WM_COMMAND && LOWORD(w) == IDCANCEL) || message == WM_CLOSE)) {
    self->m_cancelAsked = true;
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

void EngineUi::Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // Gives the window dialog keys: Esc sends IDCANCEL and Enter presses the default button.
    if (m_window && IsDialogMessageW(m_window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool EngineUi::Progress(double done, double total, const std::wstring& text) {
  if (m_silent) return true;
  // After a confirmed cancel, the call fails without touching the window.
  if (m_cancelled) return false;
  if (!m_window) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(101));
    wc.lpszClassName = kWindowClass;
    // After CloseProgress the class is already registered, so this call fails and the existing
    // class is used.
    RegisterClassExW(&wc);
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    // Made once, kept across windows and deleted only in the destructor.
    if (!m_font && SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
      m_font = CreateFontIndirectW(&metrics.lfMessageFont);
    }
    const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT r = {0, 0, 440, 120};
    AdjustWindowRectEx(&r, style, FALSE, 0);
    const int w = r.right - r.left, h = r.bottom - r.top;
    m_window = CreateWindowExW(
        0, kWindowClass, m_caption.c_str(), style, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
        (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, nullptr, nullptr, instance, nullptr);
    // The next call tries to create the window again.
    if (!m_window) return true;  // no window to show, the work goes on
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_text = CreateWindowExW(
        0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_PATHELLIPSIS, 16, 14, 408,
        20, m_window, reinterpret_cast<HMENU>(kTextId), instance, nullptr);
    m_bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 16, 40, 408, 20,
                            m_window, reinterpret_cast<HMENU>(kBarId), instance, nullptr);
    HWND cancel = CreateWindowExW(
        0, L"BUTTON", L"Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 334, 78, 90,
        28, m_window, reinterpret_cast<HMENU>(IDCANCEL), instance, nullptr);
    // A range of 0 to 1000 turns the share into tenths of a percent.
    SendMessageW(m_bar, PBM_SETRANGE32, 0, 1000);
    for (HWND control : {m_text, cancel}) {
      if (m_font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), TRUE);
    }
    ShowWindow(m_window, SW_SHOWNORMAL);
    SetForegroundWindow(m_window);
  }
  // Example: 250 done of 1000 gives 0.25, so the bar is at 250; a total of 0 leaves it at 0, and
  // shares outside 0 to 1 are clamped.
  const double share = total > 0 ? done / total : 0;
  SendMessageW(m_bar, PBM_SETPOS,
               static_cast<WPARAM>(share < 0   ? 0
                                   : share > 1 ? 1000
                                               : share * 1000),
               0);
  SetWindowTextW(m_text, text.c_str());
  Pump();
  if (m_cancelAsked) {
    // Cleared before asking, so answering no lets the work go on and a later click asks again.
    m_cancelAsked = false;
    if (Message(L"Stop the setup? Nothing will be left installed.", MessageKind::Question)) {
      m_cancelled = true;
      Log(L"cancelled by the user");
      return false;
    }
  }
  return true;
}

void EngineUi::CloseProgress() {
  if (m_window) {
    DestroyWindow(m_window);
    m_window = nullptr;
    // Processes the messages that destroying the window left in the queue.
    Pump();
  }
}

}  // namespace vgengine
