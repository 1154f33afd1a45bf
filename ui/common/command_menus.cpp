#include "ui/common/command_menus.h"

#include <string>

#include "ui/common/command_ids.h"

namespace halvory::ui {
namespace {

wxItemKind KindOf(ItemKind kind) {
  switch (kind) {
    case ItemKind::kCheck:
      return wxITEM_CHECK;
    case ItemKind::kRadio:
      return wxITEM_RADIO;
    case ItemKind::kNormal:
      break;
  }
  return wxITEM_NORMAL;
}

enum class MenuUse { kMenuBar, kContext };

// Appends the command of an entry to `menu`.
void AppendCommand(wxMenu& menu, int command, MenuUse use) {
  const CommandRow* row = FindCommand(command);
  if (!row) return;
  if (use == MenuUse::kContext) {
    menu.Append(WxId(command), wxString::FromUTF8(row->ContextLabel()), wxString(),
                KindOf(row->kind));
    return;
  }
  std::string text = row->label;
  if (*row->accelerator) text += std::string("\t") + row->accelerator;
  menu.Append(WxId(command), wxString::FromUTF8(text), wxString::FromUTF8(row->prompt),
              KindOf(row->kind));
}

// Fills `menu` with the entries from `at` to the end of its menu (the next menu of the
// bar, the end of its submenu or of the layout); each submenu is filled before it is
// added. Returns where it stopped.
size_t Fill(wxMenu& menu, std::span<const MenuEntry> layout, size_t at, MenuUse use,
            const std::function<void(wxMenu& menu, int position)>& recentFiles) {
  while (at < layout.size()) {
    const MenuEntry& entry = layout[at++];
    switch (entry.kind) {
      case MenuEntry::kCommand:
        AppendCommand(menu, entry.command, use);
        break;
      case MenuEntry::kSeparator:
        menu.AppendSeparator();
        break;
      case MenuEntry::kSubMenu: {
        auto* sub = new wxMenu;
        at = Fill(*sub, layout, at, use, recentFiles);
        menu.AppendSubMenu(sub, wxString::FromUTF8(entry.title));
        break;
      }
      case MenuEntry::kEndSubMenu:
        return at;
      case MenuEntry::kRecentFiles:
        if (recentFiles) recentFiles(menu, static_cast<int>(menu.GetMenuItemCount()));
        break;
      case MenuEntry::kMenu:
        return at - 1;
    }
  }
  return at;
}

}  // namespace

wxMenuBar* BuildMenuBar(std::span<const MenuEntry> layout,
                        const std::function<void(wxMenu& menu, int position)>& recentFiles) {
  auto* bar = new wxMenuBar;
  size_t at = 0;
  while (at < layout.size()) {
    const MenuEntry& entry = layout[at++];
    if (entry.kind != MenuEntry::kMenu) continue;
    auto* menu = new wxMenu;
    at = Fill(*menu, layout, at, MenuUse::kMenuBar, recentFiles);
    bar->Append(menu, wxString::FromUTF8(entry.title));
  }
  return bar;
}

void FillContextMenu(wxMenu& menu, std::span<const MenuEntry> layout) {
  Fill(menu, layout, 0, MenuUse::kContext, {});
}

}  // namespace halvory::ui
