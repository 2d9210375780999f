// Per-process test environment: each test process gets its own settings,
// runtime and temporary folders (created by the shared test main).
#pragma once
#include <string>

namespace kelm::test {

// Built with AddressSanitizer: the few cases that take minutes there (items
// of 64 MB read a code at a time, the longest chains) are left to the default
// build, where they take seconds.
#ifdef __SANITIZE_ADDRESS__
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif

// The private scratch folder of this test process (also $TMPDIR).
const std::string& ScratchDir();

// A fresh, empty sub-folder of the scratch folder.
std::string MakeTempDir(const std::string& hint = "d");

// Writes bytes to a file, creating parent folders.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// Path of the folder that holds the built binaries and test modules.
std::string BinaryDir();

// Path of a file or folder of the source tree, e.g. "tests/fixtures/ole".
std::string SourcePath(const std::string& relative);

// A native folder as the engine names it: drive C: (which is "/"),
// backslashes, a final "\".
inline std::string WinPath(const std::string& native) {
  std::string w = "C:" + native;
  for (char& c : w)
    if (c == '/') c = '\\';
  if (w.back() != '\\') w += '\\';
  return w;
}

}  // namespace kelm::test
