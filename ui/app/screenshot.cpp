#include "ui/app/screenshot.h"

#include <wx/dcmemory.h>
#include <wx/dcclient.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/window.h>

namespace halvory::ui {

bool SaveWindowScreenshot(wxWindow* window, const std::string& pngPath) {
  if (!window || !window->IsShown()) return false;
  window->Update();
  const wxRect rect = window->GetScreenRect();
  if (rect.width <= 0 || rect.height <= 0) return false;
  wxBitmap bitmap(rect.width, rect.height, 24);
  {
    wxMemoryDC memory(bitmap);
    if (dynamic_cast<wxFrame*>(window)) {
      // A frame's menu and tool bars lie outside its own drawing area: it is read from the
      // screen, whose picture the toolkit takes once per process.
      wxScreenDC screen;
      if (!memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y)) return false;
    } else {
      // Other windows are read from their own pixels, afresh each time.
      wxWindowDC own(window);
      if (!memory.Blit(0, 0, rect.width, rect.height, &own, 0, 0)) return false;
    }
  }
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  return bitmap.ConvertToImage().SaveFile(wxString::FromUTF8(pngPath), wxBITMAP_TYPE_PNG);
}

}  // namespace halvory::ui
