// For resource scripts: the USER constants and IDC_STATIC, the id of controls that are never addressed.
// Only here, not in winuser.h, so that a script or source that uses IDC_STATIC must include this.
#ifndef TARNELO_WINRES_H
#define TARNELO_WINRES_H

#include "windows.h"

#define IDC_STATIC (-1)

#endif
