#include "platform/win/message_box.h"

#include <cstdio>
#include <mutex>

namespace kelm::plat {

namespace {
std::mutex g_mu;
MessageBoxHook g_hook;
}  // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard<std::mutex> lock(g_mu);
  MessageBoxHook previous = std::move(g_hook);
  g_hook = std::move(hook);
  return previous;
}

int MessageBox(HWND owner, const char* text, const char* caption, unsigned type) {
  if (!text) text = "";
  if (!caption) caption = "";
  MessageBoxHook hook;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    hook = g_hook;
  }
  // Called outside the lock: a modal box runs an event loop that may show another.
  if (hook) return hook(owner, text, caption, type);
  if (*caption)
    std::fprintf(stderr, "%s: %s\n", caption, text);
  else
    std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
  return IDOK;
}

}  // namespace kelm::plat
