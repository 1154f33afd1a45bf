#pragma once
// Every web page and local page the program shows (help, user guide, news, links, search
// pages) opens in the desktop's browser through OpenInBrowser, so tests can take them.
//
// The desktop's opener ("xdg-open") runs on its own; whether it opened the page is known
// only when it ends, with its exit status. So a launch answers later, on the window
// thread: a failure is said then, and a link turns visited only on success.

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
// hears the outcome (at once from an installed launcher, when the opener ends otherwise).
void LaunchBrowser(const std::string& url, LaunchDone done);

// Opens `url`; when the page cannot be opened, says so once with the address, over
// `parent` while it is still there.
void OpenInBrowser(const std::string& url, wxWindow* parent);

// Opens a local HTML file; a missing file is named in a message instead.
void OpenFileInBrowser(const std::string& path, wxWindow* parent);

}  // namespace halvory::ui
