#pragma once
// Numbers of the messages that the bid items, the worker threads and the windows post to
// each other through the platform Notifier. wParam and lParam are 0 unless said.

namespace halvory::ui::msg {

inline constexpr unsigned kUser = 0x400;
inline constexpr unsigned kApp = 0x8000;

inline constexpr unsigned WM_BUMP_DONE = kUser + 15;          // item finished or changed
inline constexpr unsigned WM_AUTOMATION_TICK = kUser + 16;    // items armed or started
inline constexpr unsigned WM_REFRESH_TIME_PANE = kUser + 17;  // view: post the clock
inline constexpr unsigned WM_REFRESH_COUNTS = kUser + 18;     // view: post the counts
inline constexpr unsigned WM_PROGRESS_START = kUser + 26;     // wParam = number of items
inline constexpr unsigned WM_PROGRESS_POS = kUser + 27;       // wParam = items running
inline constexpr unsigned WM_SHOW_TIME_PANE = kUser + 28;     // show the clock
inline constexpr unsigned WM_TRAY_ALERT_START = kUser + 29;
inline constexpr unsigned WM_TRAY_ALERT_STOP = kUser + 30;
inline constexpr unsigned WM_SHOW_BID_COUNT = kUser + 31;        // wParam = items
inline constexpr unsigned WM_SHOW_ON_TARGET_COUNT = kUser + 32;  // wParam = on target
inline constexpr unsigned WM_SHOW_OFF_TARGET_COUNT = kUser + 33;
inline constexpr unsigned WM_SHOW_PENDING_COUNT = kUser + 34;
inline constexpr unsigned WM_SHOW_ERROR_COUNT = kUser + 35;
inline constexpr unsigned WM_REPORT_READY = kUser + 36;
inline constexpr unsigned WM_RETRIEVAL_DONE = kUser + 100;      // lParam 1 success, 0 failure
inline constexpr unsigned WM_RETRIEVAL_PROGRESS = kUser + 101;  // wParam = keywords so far
inline constexpr unsigned WM_RETRIEVAL_STATUS = kUser + 102;    // the job's adapter set a status
inline constexpr unsigned WM_TRAY_NOTIFY = kApp + 28;

}  // namespace halvory::ui::msg
