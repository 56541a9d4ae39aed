/*
 * Searches a menu tree depth first: items in a popup are matched before later items, separators
 * never match, and Collect lists menus in pre-order.
 */
#include "user/menu.h"

namespace tarnelo {

MenuItem* Menu::FindCommand(UINT id) {
    for (MenuItem& item : items_) {
        if (item.popup) {
            if (MenuItem* found = item.popup->FindCommand(id)) return found;
        } else if (!item.separator && item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

const MenuItem* Menu::FindCommand(UINT id) const { return const_cast<Menu*>(this)->FindCommand(id); }

void Menu::Collect(std::vector<Menu*>& out) {
    out.push_back(this);
    for (MenuItem& item : items_)
        if (item.popup) item.popup->Collect(out);
}

}  // namespace tarnelo
