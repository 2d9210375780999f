// An index of a few small files made through the exports, as a host makes
// one: CREATE NOUPDATE in the folder, then a concording run over the files.
#pragma once

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "kelm632.h"
#include "tests/e2e/host_text.h"
#include "tests/support/test_env.h"

namespace kelm::e2e {

using HostFiles = std::vector<std::pair<std::string, std::string>>;

// Writes KELM.CFG, KELM.CWD and the files into dir (which becomes the current
// folder) and indexes them; "" or the first error, named after its step.
inline std::string Index_Host_Files(const std::string& dir, const std::string& cfg, const std::string& cwd,
                                    const HostFiles& files) {
  char err[KELM_ERROR_TEXT_SIZE] = "";
  test::WriteFile(dir + "/KELM.CFG", cfg);
  test::WriteFile(dir + "/KELM.CWD", cwd);
  if (chdir(dir.c_str()) != 0) return "chdir " + dir;
  ZUD_Function("CREATE NOUPDATE", err);
  if (!Text(err).empty()) return "CREATE: " + Text(err);
  Open_Database(WinPath(dir).c_str(), 1, err);
  if (!Text(err).empty()) return "open: " + Text(err);
  Start_Concording_Run(err);
  for (const auto& [name, body] : files) {
    test::WriteFile(dir + "/" + name, body);
    Concord_From_File((WinPath(dir) + name).c_str(), 0, 0, 2, err);
    if (!Text(err).empty()) return name + ": " + Text(err);
  }
  Close_Concording_Run(err);
  const std::string closing = Text(err);
  Close_Database(err);
  return closing.empty() ? Text(err) : closing;
}

}  // namespace kelm::e2e
