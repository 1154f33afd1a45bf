#pragma once
// The keys given for the list's popup menu while it waited its turn (RowInputs::Menu), handed
// to it once it shows: in their order, as the toolkit's own presses and releases on the
// menu's window, so that the menu takes them as it takes the keyboard (a letter chooses the
// entry it marks, an arrow moves, Enter chooses, Esc closes).

#include <wx/event.h>

#include <vector>

#include "ui/list/row_inputs.h"

class wxMenu;

namespace halvory::ui {

// A key as the toolkit gave it, for a menu.
RowInputs::MenuKey MenuKeyOf(const wxKeyEvent& key);
// Puts `keys` in the toolkit's queue of events for `menu`, which shows now.
void HandKeysToMenu(wxMenu& menu, const std::vector<RowInputs::MenuKey>& keys);

}  // namespace halvory::ui
