// The list an object's ISpecifyPropertyPages::GetPages hands out when it has one page to show.
#ifndef TARNELO_PLATFORM_OLE_PAGE_LIST_H
#define TARNELO_PLATFORM_OLE_PAGE_LIST_H

#include <olectl.h>

namespace tarnelo {

// Any thread. Fills an ISpecifyPropertyPages list with one page class (task memory for the caller).
inline HRESULT ListOnePage(CAUUID* pages, REFCLSID page) {
    if (!pages) return E_POINTER;
    pages->cElems = 0;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    pages->pElems[0] = page;
    pages->cElems = 1;
    return S_OK;
}

}  // namespace tarnelo

#endif
