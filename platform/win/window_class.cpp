/*
 * Keeps a process-wide map from case-folded class names to window procedures and records which
 * class each window made through it came from. Creation copies the procedure out of the map, makes
 * the window through the window table, then records its class. Whether a window still lives is
 * asked of IsWindow, so records of destroyed windows stay until the next successful creation
 * sweeps them out.
 */
#include "platform/win/window_class.h"

#include <cctype>
#include <map>
#include <mutex>

#include "platform/win/window.h"

namespace kelm::plat {

namespace {

struct ClassTable {
  std::mutex mu;
  std::map<std::string, WindowProc> procs;        // folded name -> procedure
  // May hold windows already destroyed, so readers must check IsWindow before trusting an entry. A
  // stale entry cannot describe a newer window, because handles are not reused.
  std::map<HWND, std::string> class_of;           // window -> class name as registered
  std::map<std::string, std::string> spelling;    // folded name -> name as registered
};

ClassTable& Classes() {
  static ClassTable* t = new ClassTable;  // never destroyed: threads may outlive static destruction
  return *t;
}

std::string Fold(std::string_view s) {
  std::string f(s);
  for (char& c : f) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return f;
}

}  // namespace

bool RegisterClass(std::string_view name, WindowProc proc) {
  if (name.empty() || !proc) return false;
  ClassTable& t = Classes();
  std::lock_guard<std::mutex> lock(t.mu);
  const std::string key = Fold(name);
  // The spelling is stored only when the name was new: "Test-Class-A" followed by "TEST-CLASS-a"
  // keeps the first spelling along with the first procedure.
  if (t.procs.emplace(key, proc).second) t.spelling[key] = std::string(name);
  return true;
}

bool UnregisterClass(std::string_view name) {
  ClassTable& t = Classes();
  const std::string key = Fold(name);
  std::lock_guard<std::mutex> lock(t.mu);
  if (!t.procs.count(key)) return false;
  for (const auto& [hwnd, cls] : t.class_of)
    if (Fold(cls) == key && IsWindow(hwnd)) return false;
  t.procs.erase(key);
  t.spelling.erase(key);
  return true;
}

HWND CreateWindowOfClass(std::string_view name, void* context) {
  ClassTable& t = Classes();
  WindowProc proc = nullptr;
  std::string spelt;
  {
    // The procedure and spelling are copied out so that the lock can be released before
    // CreateWindow runs.
    std::lock_guard<std::mutex> lock(t.mu);
    const std::string key = Fold(name);
    const auto it = t.procs.find(key);
    if (it == t.procs.end()) return 0;
    proc = it->second;
    spelt = t.spelling[key];
  }
  const HWND hwnd = CreateWindow(proc, context);
  if (!hwnd) return 0;
  std::lock_guard<std::mutex> lock(t.mu);
  // Windows destroyed since are forgotten here, so the table stays small.
  for (auto it = t.class_of.begin(); it != t.class_of.end();) it = IsWindow(it->first) ? std::next(it) : t.class_of.erase(it);
  t.class_of[hwnd] = spelt;
  return hwnd;
}

std::string GetClassName(HWND hwnd) {
  if (!IsWindow(hwnd)) return {};
  ClassTable& t = Classes();
  std::lock_guard<std::mutex> lock(t.mu);
  const auto it = t.class_of.find(hwnd);
  return it == t.class_of.end() ? std::string() : it->second;
}

HWND FindWindowOfClass(std::string_view name) {
  ClassTable& t = Classes();
  const std::string key = Fold(name);
  std::lock_guard<std::mutex> lock(t.mu);
  for (const auto& [hwnd, cls] : t.class_of)
    if (Fold(cls) == key && IsWindow(hwnd)) return hwnd;
  return 0;
}

}  // namespace kelm::plat
