// Compiled-help files made at test time by chmcmd, the CHM compiler of
// Debian's fp-utils: the files are written to a project folder and compiled
// into a real (LZX-compressed) CHM file.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace kelm::test {

struct ChmFileEntry {
  std::string path;  // inner path, "/" between folders
  std::string bytes;
};

inline bool HaveChmCompiler() { return access("/usr/bin/chmcmd", X_OK) == 0; }

// Compiles `files` into `dir`/`name` (native path); false when chmcmd fails.
inline bool MakeChm(const std::string& dir, const std::string& name, const std::vector<ChmFileEntry>& files) {
  const std::string project = dir + "/" + name + ".project";
  std::string hhp = "[OPTIONS]\nCompiled file=" + name + "\nTitle=Test\n\n[FILES]\n";
  for (const ChmFileEntry& f : files) {
    WriteFile(project + "/" + f.path, f.bytes);
    hhp += f.path + "\n";
  }
  WriteFile(project + "/p.hhp", hhp);
  const std::string cmd = "cd '" + project + "' && /usr/bin/chmcmd p.hhp >/dev/null 2>&1 && mv '" + name + "' '" +
                          dir + "/" + name + "' && rm -rf '" + project + "'";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace kelm::test
