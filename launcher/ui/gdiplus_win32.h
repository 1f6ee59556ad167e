// GDI+ for the launcher's Windows-only drawing code (the system's own C++ wrappers).
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
