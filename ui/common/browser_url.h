#pragma once
// What the program hands to the web browser.

#include <string>

namespace halvory::ui {

inline constexpr const char* kNoBrowser = "No web browser could be started to open";

// An address (an item's search page, a link) made safe to hand to the browser: only http
// and https addresses are opened (empty otherwise), and every byte that may not stand in an
// address (blanks, quotes, angle brackets, control and non-ASCII bytes, a '%' that starts
// no escape) is percent-encoded.
std::string BrowserUrl(const std::string& url);

}  // namespace halvory::ui
