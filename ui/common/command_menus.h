#pragma once
// Menus built from the command table (ui/common/command_table.h): the menu bar and the
// list's context menus.

#include <wx/menu.h>

#include <functional>
#include <span>

#include "ui/common/command_table.h"

namespace halvory::ui {

// The menu bar of a layout: each entry's text and accelerator, its prompt and its kind.
// `recentFiles` is told the menu and the position where the recent-file entries go.
wxMenuBar* BuildMenuBar(std::span<const MenuEntry> layout,
                        const std::function<void(wxMenu& menu, int position)>& recentFiles);
// Fills a context menu: each entry's context text and kind, no prompt.
void FillContextMenu(wxMenu& menu, std::span<const MenuEntry> layout);

}  // namespace halvory::ui
