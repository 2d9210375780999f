// The clipboard, as text in a named format. The program installs a hook that
// reaches the desktop's clipboard (Qt); without one an in-process store keeps
// the last text set per format.
#pragma once

#include <functional>
#include <string>

namespace kelm::plat {

// Formats: bytes in the ANSI code page, in the OEM code page, or UTF-16LE.
constexpr int CF_TEXT = 1;
constexpr int CF_OEMTEXT = 7;
constexpr int CF_UNICODETEXT = 13;

struct ClipboardHook {
  // Replaces the clipboard's contents with text in format; false on failure.
  std::function<bool(int format, const std::string& text)> set_text;
  // Reads text in format; false when the clipboard holds none.
  std::function<bool(int format, std::string* text)> get_text;
};

// Installs the hook (both functions set) or restores the in-process store
// (either one empty). Returns the previous hook.
ClipboardHook SetClipboardHook(ClipboardHook hook);

// Empties the clipboard and puts text on it in format.
bool SetClipboardText(int format, const std::string& text);

// The clipboard's text in format; false (and empty text) when it holds none.
bool GetClipboardText(int format, std::string* text);

}  // namespace kelm::plat
