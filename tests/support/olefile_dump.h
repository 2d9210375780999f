// Compound files as python3-olefile reads them, for tests that compare our
// reader or writer with an outside one.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/test_env.h"

namespace kelm::test {

inline bool OlefileAvailable() {
  return access("/usr/bin/python3", X_OK) == 0 &&
         std::system("/usr/bin/python3 -c 'import olefile' >/dev/null 2>&1") == 0;
}

// Every stream of `file`: its path ("storage/stream") -> bytes. Empty when
// olefile is not installed; the one key "<olefile failed>" when it cannot
// read the file, or (strict) when it finds any structure incorrect.
inline std::map<std::string, std::string> OlefileStreams(const std::string& file, bool strict = false) {
  std::map<std::string, std::string> out;
  if (!OlefileAvailable()) return out;
  const std::string dir = MakeTempDir("olefile");
  WriteFile(dir + "/dump.py",
            "import sys, olefile\n"
            "level = olefile.DEFECT_INCORRECT if sys.argv[3] == '1' else olefile.DEFECT_FATAL\n"
            "o = olefile.OleFileIO(sys.argv[1], raise_defects=level)\n"
            "with open(sys.argv[2] + '/list.txt', 'w', encoding='utf-8') as f:\n"
            "    for i, p in enumerate(o.listdir(streams=True, storages=False)):\n"
            "        open('%s/%d.bin' % (sys.argv[2], i), 'wb').write(o.openstream(p).read())\n"
            "        f.write('/'.join(p) + '\\n')\n");
  const std::string cmd = "/usr/bin/python3 " + dir + "/dump.py '" + file + "' " + dir + (strict ? " 1" : " 0") +
                          " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    out["<olefile failed>"] = "";
    return out;
  }
  std::ifstream in(dir + "/list.txt");
  std::string line;
  for (int i = 0; std::getline(in, line); ++i) out[line] = ReadFile(dir + "/" + std::to_string(i) + ".bin");
  return out;
}

// The class identifier olefile gives the storage at `path` ("" for the root),
// as "00020D0B-0000-0000-C000-000000000046"; empty when it cannot tell.
inline std::string OlefileClassId(const std::string& file, const std::string& path = "") {
  if (!OlefileAvailable()) return {};
  const std::string dir = MakeTempDir("olefile");
  WriteFile(dir + "/clsid.py",
            "import sys, olefile\n"
            "o = olefile.OleFileIO(sys.argv[1])\n"
            "c = o.root.clsid if sys.argv[3] == '' else o.getclsid(sys.argv[3])\n"
            "open(sys.argv[2], 'w').write(c)\n");
  const std::string cmd =
      "/usr/bin/python3 " + dir + "/clsid.py '" + file + "' " + dir + "/out.txt '" + path + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return {};
  return ReadFile(dir + "/out.txt");
}

}  // namespace kelm::test
