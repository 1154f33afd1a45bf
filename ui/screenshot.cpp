/*
 * Saves a window's screen area as a PNG by copying what the screen shows there into a bitmap, so
 * anything covering the window is captured too.
 */
#include "ui/screenshot.h"

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/window.h>

namespace halvory::ui {

bool SaveWindowScreenshot(wxWindow* window, const std::string& pngPath) {
  if (!window || !window->IsShown()) return false;
  // Pending paints are done first, so the copy shows the window as it looks now.
  window->Update();
  const wxRect rect = window->GetScreenRect();
  if (rect.width <= 0 || rect.height <= 0) return false;
  wxBitmap bitmap(rect.width, rect.height, 24);
  {
    wxScreenDC screen;
    wxMemoryDC memory(bitmap);
    if (!memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y)) return false;
  }
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  return bitmap.ConvertToImage().SaveFile(wxString::FromUTF8(pngPath), wxBITMAP_TYPE_PNG);
}

}  // namespace halvory::ui
