#pragma once
// The program's own pictures: its icon, the splash picture and the tool-bar glyphs.

#include <wx/bitmap.h>
#include <wx/iconbndl.h>

namespace halvory::ui {

wxIconBundle ProgramIcons();
// 500 x 350.
wxBitmap SplashBitmap();
// 16 x 16 glyph `index` of the tool bar, in the order of its buttons.
wxBitmap ToolbarGlyph(int index);
inline constexpr int kToolbarGlyphCount = 16;

}  // namespace halvory::ui
