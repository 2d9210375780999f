/*
 * Moves the process from folder to folder and back again, with the folders it left kept on one
 * stack under a mutex.
 */
#include "app/components/current_dir.h"

#include <unistd.h>

#include <mutex>
#include <vector>

namespace kelm {

namespace {

std::mutex g_mutex;
std::vector<std::string> g_stack;

std::string Cwd() {
  std::string buf(4096, '\0');
  if (!getcwd(buf.data(), buf.size())) return "/";
  buf.resize(buf.find('\0'));
  return buf;
}

}  // namespace

std::string NativePath(const std::string& path) {
  std::string p = path;
  // Just the drive is cut, so "C:\x\y" becomes "/x/y" but "C:docs" becomes the relative "docs".
  if (p.size() >= 2 && (p[0] == 'C' || p[0] == 'c') && p[1] == ':') p.erase(0, 2);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

bool PushCurrentDir(const std::string& folder) {
  std::lock_guard<std::mutex> guard(g_mutex);
  std::string was = Cwd();
  const std::string native = NativePath(folder);
  if (native.empty() || chdir(native.c_str()) != 0) return false;
  // Pushed only once chdir has worked: a caller that got false must not pop, or it would undo
  // another caller's push.
  g_stack.push_back(std::move(was));
  return true;
}

void PopCurrentDir() {
  std::lock_guard<std::mutex> guard(g_mutex);
  if (g_stack.empty()) return;
  // A folder that went away meanwhile leaves the root current, which is always there.
  const bool entered = chdir(g_stack.back().c_str()) == 0 || chdir("/") == 0;
  g_stack.pop_back();
  (void)entered;
}

}  // namespace kelm
