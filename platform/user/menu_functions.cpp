// Menu bars and the check and enable states of their items. GUI thread.
#include "user/user_model.h"

using tarnelo::MenuItem;
using tarnelo::UserModel;

namespace {

MenuItem* FindItem(HMENU menu, UINT item, UINT flags) {
    tarnelo::Menu* m = UserModel::Get().FindMenu(menu);
    if (!m) return nullptr;
    // By position indexes only this menu's own items and may return a popup item; by command
    // searches the whole tree below.
    if (flags & MF_BYPOSITION) return item < m->items().size() ? &m->items()[item] : nullptr;
    return m->FindCommand(item);
}

}  // namespace

HMENU WINAPI GetMenu(HWND hwnd) {
    tarnelo::Window* w = UserModel::Get().Find(hwnd);
    // Child windows have no menu bar.
    return w && !w->isChild() ? w->menu : nullptr;
}

BOOL WINAPI DestroyMenu(HMENU menu) {
    UserModel& model = UserModel::Get();
    if (!model.FindMenu(menu)) return FALSE;
    model.DestroyMenuTree(menu);
    return TRUE;
}

DWORD WINAPI CheckMenuItem(HMENU menu, UINT id, UINT flags) {
    MenuItem* item = FindItem(menu, id, flags);
    if (!item) return static_cast<DWORD>(-1);
    DWORD previous = item->state & MF_CHECKED;
    // Only the MF_CHECKED bit of flags is applied, the presenter hears only of a real change, and
    // the previous check bit is returned.
    item->state = (item->state & ~MF_CHECKED) | (flags & MF_CHECKED);
    if (previous != (item->state & MF_CHECKED)) UserModel::Get().presenter().MenuChanged(menu);
    return previous;
}

BOOL WINAPI EnableMenuItem(HMENU menu, UINT id, UINT flags) {
    MenuItem* item = FindItem(menu, id, flags);
    // An unknown menu or item gives -1; otherwise the previous disabled and grayed bits come back,
    // and the presenter is told only when they changed.
    if (!item) return -1;
    UINT previous = item->state & (MF_GRAYED | MF_DISABLED);
    item->state = (item->state & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    if (previous != (item->state & (MF_GRAYED | MF_DISABLED))) UserModel::Get().presenter().MenuChanged(menu);
    return static_cast<BOOL>(previous);
}
