// Message boxes. The program installs a hook that shows the box (Qt); without
// one the text goes to stderr and the answer is IDOK, so a process without a
// screen never blocks on a question (a yes/no question thus reads as "not yes").
#pragma once

#include <functional>

#include "platform/win/win_types.h"

namespace kelm::plat {

// Button sets (low four bits of the type).
constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_OKCANCEL = 0x01;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x02;
constexpr unsigned MB_YESNOCANCEL = 0x03;
constexpr unsigned MB_YESNO = 0x04;
constexpr unsigned MB_RETRYCANCEL = 0x05;
// Icons.
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
// Modality.
constexpr unsigned MB_SYSTEMMODAL = 0x1000;
constexpr unsigned MB_TASKMODAL = 0x2000;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows the box and returns the button pressed (one of the ID values).
// text and caption may be null (taken as empty).
using MessageBoxHook = std::function<int(HWND owner, const char* text, const char* caption,
                                         unsigned type)>;

// Installs the hook for the process; an empty function restores the default.
// Returns the previous hook (empty for the default).
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

int MessageBox(HWND owner, const char* text, const char* caption, unsigned type);

}  // namespace kelm::plat
