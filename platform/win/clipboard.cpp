/*
 * Sends clipboard text to the installed hook or, without one, to a map in this process, deciding
 * anew at each call. One mutex guards both.
 */
#include "platform/win/clipboard.h"

#include <map>
#include <mutex>

namespace kelm::plat {

namespace {
std::mutex g_mu;
ClipboardHook g_hook;
std::map<int, std::string> g_store;  // the in-process clipboard: one text per format
}  // namespace

ClipboardHook SetClipboardHook(ClipboardHook hook) {
  std::lock_guard<std::mutex> lock(g_mu);
  ClipboardHook previous = std::move(g_hook);
  // A half-filled hook counts as none; otherwise text could be set in one place and read from the
  // other.
  if (hook.set_text && hook.get_text)
    g_hook = std::move(hook);
  else
    g_hook = ClipboardHook{};
  return previous;
}

bool SetClipboardText(int format, const std::string& text) {
  ClipboardHook hook;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (!g_hook.set_text) {
      // Setting empties the clipboard first, as the desktop's clipboard does.
      g_store.clear();
      g_store[format] = text;
      return true;
    }
    // The copy lets the hook run unlocked: one that called back into these functions would
    // otherwise block on the mutex.
    hook = g_hook;
  }
  return hook.set_text(format, text);
}

bool GetClipboardText(int format, std::string* text) {
  text->clear();
  ClipboardHook hook;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (!g_hook.get_text) {
      auto it = g_store.find(format);
      if (it == g_store.end()) return false;
      *text = it->second;
      return true;
    }
    hook = g_hook;
  }
  return hook.get_text(format, text);
}

}  // namespace kelm::plat
