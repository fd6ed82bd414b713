/*
 * Changes the display text of an entry in a popup menu tree, which is found either by command id
 * anywhere in the tree or by position within one level. FindByCommand searches depth-first and
 * returns the first matching leaf. SetMenuItemLangText loads the language string and hands it to
 * SetMenuItemText.
 */
#include "foundation/tools.h"
#include "platform/qt/popup_menu.h"

namespace {

// Only leaf, non-separator items match; a submenu whose command equals id is skipped, but its
// children are still searched.
tvr::platform::PopupMenuItem* FindByCommand(std::vector<tvr::platform::PopupMenuItem>& menu, std::uint32_t id)
{
    for (tvr::platform::PopupMenuItem& item : menu) {
        if (!item.separator && item.children.empty() && item.command == id) return &item;
        if (tvr::platform::PopupMenuItem* found = FindByCommand(item.children, id)) return found;
    }
    return nullptr;
}

}  // namespace

bool CTVRTools::SetMenuItemText(std::vector<tvr::platform::PopupMenuItem>& menu, std::uint32_t item,
                                const CTVRString& text, bool byPosition)
{
    tvr::platform::PopupMenuItem* target = nullptr;
    if (byPosition) {
        // Positions count separators and submenus on this level only, so a submenu can be renamed
        // this way but a separator cannot.
        if (item < menu.size() && !menu[item].separator) target = &menu[item];
    } else {
        target = FindByCommand(menu, item);
    }
    if (target == nullptr) return false;
    target->text = std::string(text.View());
    return true;
}

bool CTVRTools::SetMenuItemLangText(std::vector<tvr::platform::PopupMenuItem>& menu, std::uint32_t item,
                                    int stringId, int language, bool byPosition)
{
    return SetMenuItemText(menu, item, LoadLangString(stringId, language), byPosition);
}
