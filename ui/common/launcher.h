#pragma once
// Every web page and local page the program shows (help, user guide, news, links, search
// pages) opens in the desktop's browser through OpenInBrowser, so tests can take them.
//
// The desktop's opener ("xdg-open") runs on its own. Where a desktop session hands the
// page to a running browser, it ends at once, its exit status saying whether the page
// opened; elsewhere it runs the browser itself and waits until the browser exits. So a
// launch answers on the window thread with the first of: the opener's end (opened when it
// exits 0) and the end of a short grace (opened: a browser is up). An opener that fails
// after the grace is not heard: its browser had started.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

class wxWindow;

namespace halvory::ui {

// Opens an address; false when no browser could be started. A launcher installed by a
// test answers at once.
using BrowserLauncher = std::function<bool(const std::string& url)>;

// Installs a launcher (empty brings back the desktop's browser); returns the previous one.
BrowserLauncher SetBrowserLauncher(BrowserLauncher launcher);

// Whether a launch opened its page, told once on the window thread.
using LaunchDone = std::function<void(bool opened)>;

// Hands `url` to the installed launcher or the desktop's opener, saying nothing; `done`
// hears the outcome once (at once from an installed launcher; from the opener when it ends
// within the grace, else when the grace ends).
void LaunchBrowser(const std::string& url, LaunchDone done);

// How long an opener may take to fail before its page counts as opened.
inline constexpr std::chrono::milliseconds kLaunchGrace{2000};
// Sets the grace of the launches that follow (at least 1 ms); returns the previous one.
std::chrono::milliseconds SetLaunchGrace(std::chrono::milliseconds grace);
// The openers started and not yet ended.
std::size_t OpenersRunning();

// Opens `url`; when the page cannot be opened, says so once with the address, over
// `parent` while it is still there.
void OpenInBrowser(const std::string& url, wxWindow* parent);

// Opens a local HTML file; a missing file is named in a message instead.
void OpenFileInBrowser(const std::string& path, wxWindow* parent);

}  // namespace halvory::ui
