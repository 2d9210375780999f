// Paths of the tools: the engine's Windows form of a native path and the
// folder of the running program (where the engine and its data files are).
#pragma once

#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kelm::tools {

// Windows form of a native absolute path (C: is the file system's root).
inline std::string WinPath(const std::string& native) {
  std::string w = "C:";
  for (char c : native) w += c == '/' ? '\\' : c;
  return w;
}

inline std::string Absolute(const std::string& path) {
  char* r = realpath(path.c_str(), nullptr);
  if (!r) return path;
  std::string s = r;
  std::free(r);
  return s;
}

inline std::string ProgramFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return Absolute(".");
  const std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

}  // namespace kelm::tools
