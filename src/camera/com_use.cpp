/*
 * A flag makes EndComUse uninitialize COM only once after BeginComUse.
 */
#include "camera/com_use.h"

#include <objbase.h>

static int g_comInUse = 0;

void BeginComUse() {
    CoInitialize(NULL);
    g_comInUse = 1;
}

void EndComUse() {
    if (!g_comInUse) return;
    g_comInUse = 0;
    CoUninitialize();
}
