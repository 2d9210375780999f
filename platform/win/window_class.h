// Window classes: a name under which a procedure is registered, windows made
// of that class, and the class a window was made of (names compared without
// regard to case, as Windows compares them). Process-wide and thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/win_types.h"

namespace kelm::plat {

// Registers the class; registering a name again keeps the first procedure
// (as Windows refuses a second class of the name) and answers true. False for
// an empty name or a null procedure.
bool RegisterClass(std::string_view name, WindowProc proc);

// Removes the class; false when it is unknown or a live window is of it.
bool UnregisterClass(std::string_view name);

// A window of a registered class with its procedure; 0 for an unknown class.
HWND CreateWindowOfClass(std::string_view name, void* context);

// The class a live window was made of; empty for a window made without one.
std::string GetClassName(HWND hwnd);

// The oldest live window of the class in this process; 0 when there is none.
HWND FindWindowOfClass(std::string_view name);

}  // namespace kelm::plat
