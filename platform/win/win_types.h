// Basic types of the window and message layer. Handles and message
// parameters are pointer-sized so that an address fits in either parameter.
#pragma once

#include <cstdint>

namespace kelm::plat {

using HWND = intptr_t;     // window handle; 0 is no window
using MSGID = intptr_t;    // message number
using WPARAM = intptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// A window's procedure: receives the context pointer given at creation.
using WindowProc = LRESULT (*)(void* context, HWND hwnd, MSGID msg, WPARAM wparam,
                               LPARAM lparam);

constexpr MSGID WM_NULL = 0x0000;
constexpr MSGID WM_USER = 0x0400;

}  // namespace kelm::plat
