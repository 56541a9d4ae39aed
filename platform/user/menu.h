// A menu as the model keeps it: items with their command ids and states, drop-downs nested inside.
#ifndef TARNELO_PLATFORM_USER_MENU_H
#define TARNELO_PLATFORM_USER_MENU_H

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

namespace tarnelo {

class Menu;

struct MenuItem {
    std::u16string text;  // with its & mnemonic marker
    UINT id = 0;
    UINT state = 0;  // MF_CHECKED, MF_GRAYED, MF_DISABLED
    bool separator = false;
    std::unique_ptr<Menu> popup;
};

class Menu {
public:
    explicit Menu(HMENU handle) : handle_(handle) {}
    HMENU handle() const { return handle_; }
    std::vector<MenuItem>& items() { return items_; }
    const std::vector<MenuItem>& items() const { return items_; }
    // The first item anywhere below this menu with the command id, or null.
    MenuItem* FindCommand(UINT id);
    const MenuItem* FindCommand(UINT id) const;
    // Every menu in this tree, this one first.
    void Collect(std::vector<Menu*>& out);

private:
    HMENU handle_;
    std::vector<MenuItem> items_;
};

// A command item that neither MF_DISABLED nor MF_GRAYED keeps from being chosen.
inline bool Selectable(const MenuItem& item) {
    return !item.separator && !item.popup && (item.state & (MF_DISABLED | MF_GRAYED)) == 0;
}

}  // namespace tarnelo

#endif
