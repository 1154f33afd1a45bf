#pragma once
// Scrollbars that stay put. The toolkit's overlay scrollbars appear as the mouse moves over
// a scrolled window and fade out again, and each step of the fade repaints the whole
// window below them: over the bid list that is the paint of every row on screen, again
// and again for about a second after every mouse move. The list keeps plain scrollbars,
// drawn beside the rows, which cost nothing while the mouse moves.

class wxWindow;

namespace halvory::ui {

// Turns overlay scrolling off for `window` and its direct children, wherever one of them
// is a scrolled window of the toolkit. Does nothing where the toolkit has no overlay
// scrolling.
void UsePlainScrollbars(wxWindow& window);

// Whether `window` or one of its direct children still has overlay scrolling.
bool HasOverlayScrollbars(const wxWindow& window);

// Shows each scroll bar of `window` (a scrolled window of the toolkit) that is asked for at
// all times, and never the others: the window decides when a bar shows. Left to itself the
// toolkit hides a bar whenever it lays the window out again, by the size the window's
// content asks for, and shows it once more when the window gives the bar its range: each
// time the window changes its size twice.
void KeepScrollbars(wxWindow& window, bool horizontal, bool vertical);

}  // namespace halvory::ui
