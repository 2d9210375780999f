/*
 * Manages the login autostart entry as a plain file whose presence and Exec line are the whole
 * state. Reading scans the entry itself; writing builds the text from a program path and hands it
 * to the platform helpers. An empty entry path makes both report false.
 */
#include "mailstore/forms/stores/drophold_autostart.h"

#include <unistd.h>

#include <cstdio>

#include "platform/registry/autostart_entry.h"

namespace kelm::forms {

namespace {

std::string RunningProgramFolder() {
  char buf[4096];
  // readlink adds no terminator, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  // Keeps the slash: "/opt/k/app" gives "/opt/k/".
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

std::string DropholdAutostartFile() { return plat::AutostartEntryFile("kelm-knowledge-drophold"); }

std::string DropholdAutostartText(const std::string& program) {
  return plat::AutostartEntryText(kDropholdAutostartName, {}, program);
}

bool DropholdAutostartEnabled() {
  const std::string file = DropholdAutostartFile();
  if (file.empty()) return false;
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  char line[4096];
  bool enabled = false;
  // A bare "Exec=" line names no program and does not count as enabled.
  while (std::fgets(line, sizeof line, f))
    if (std::string(line).rfind("Exec=", 0) == 0 && line[5] != '\0' && line[5] != '\n') enabled = true;
  std::fclose(f);
  return enabled;
}

bool SetDropholdAutostart(bool enable, const std::string& program_folder) {
  const std::string file = DropholdAutostartFile();
  if (file.empty()) return false;
  if (!enable) return plat::RemoveAutostartEntry(file);
  std::string folder = program_folder.empty() ? RunningProgramFolder() : program_folder;
  if (folder.empty()) return false;
  if (folder.back() != '/') folder += '/';
  return plat::WriteAutostartEntry(file, DropholdAutostartText(folder + kDropholdHostProgram));
}

}  // namespace kelm::forms
