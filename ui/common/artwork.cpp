/*
 * Renders the program's pictures from embedded SVG text at fixed pixel sizes.
 */
#include "ui/common/artwork.h"

#include <wx/bmpbndl.h>
#include <wx/icon.h>

#include "ui/common/artwork_data.h"

namespace halvory::ui {

wxIconBundle ProgramIcons() {
  wxIconBundle icons;
  // Each size is rendered from the SVG on its own rather than scaled from one bitmap.
  for (int size : {16, 32, 48, 64}) {
    wxIcon icon;
    icon.CopyFromBitmap(
        wxBitmapBundle::FromSVG(kIconSvg, wxSize(size, size)).GetBitmap(wxSize(size, size)));
    icons.AddIcon(icon);
  }
  return icons;
}

wxBitmap SplashBitmap() {
  return wxBitmapBundle::FromSVG(kSplashSvg, wxSize(500, 350)).GetBitmap(wxSize(500, 350));
}

wxBitmap ToolbarGlyph(int index) {
  // The strip is rendered once, on the first call, with the glyphs side by side; glyph 3 is cut
  // from x 48 to 63.
  static const wxBitmap strip = wxBitmapBundle::FromSVG(kToolbarSvg, wxSize(256, 16))
                                    .GetBitmap(wxSize(16 * kToolbarGlyphCount, 16));
  return strip.GetSubBitmap(wxRect(16 * index, 0, 16, 16));
}

}  // namespace halvory::ui
