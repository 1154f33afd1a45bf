#pragma once
// A picture of a window as the screen shows it, saved as PNG.

#include <string>

class wxWindow;

namespace halvory::ui {

// False when the picture could not be taken or written.
bool SaveWindowScreenshot(wxWindow* window, const std::string& pngPath);

}  // namespace halvory::ui
