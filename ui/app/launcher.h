#pragma once
// Every web page and local page the program shows (help, user guide, news, links, search
// pages) opens in the desktop's browser through OpenInBrowser, so tests can take them.

#include <functional>
#include <string>

class wxWindow;

namespace halvory::ui {

// Opens an address; false when no browser could be started.
using BrowserLauncher = std::function<bool(const std::string& url)>;

// Installs a launcher (empty brings back the desktop's browser); returns the previous one.
BrowserLauncher SetBrowserLauncher(BrowserLauncher launcher);

// Hands `url` to the installed launcher or the desktop's browser, saying nothing.
bool LaunchBrowser(const std::string& url);

// Opens `url`; when no browser starts, says so with the address, over `parent`.
bool OpenInBrowser(const std::string& url, wxWindow* parent);

// Opens a local HTML file; a missing file is named in a message instead.
bool OpenFileInBrowser(const std::string& path, wxWindow* parent);

}  // namespace halvory::ui
