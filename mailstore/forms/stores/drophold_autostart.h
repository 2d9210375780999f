// Whether the drop bar starts when the user logs in: an XDG autostart entry
// "kelm-knowledge-drophold.desktop" in $XDG_CONFIG_HOME/autostart (default
// ~/.config/autostart), named "KELM Knowledge Drophold", that starts the
// bar's host program beside the running program.
#pragma once

#include <string>

namespace kelm::forms {

constexpr char kDropholdAutostartName[] = "KELM Knowledge Drophold";
// The host program that runs the bar, in the folder of the running program.
constexpr char kDropholdHostProgram[] = "ploft6";

std::string DropholdAutostartFile();
// The entry's text for a program path; empty for a path that no entry can
// hold (a line break in it).
std::string DropholdAutostartText(const std::string& program);
// Whether the entry exists with a program in it.
bool DropholdAutostartEnabled();
// Writes the entry for program_folder + kDropholdHostProgram (the running
// program's folder when empty), or removes it. False when that failed.
bool SetDropholdAutostart(bool enable, const std::string& program_folder = {});

}  // namespace kelm::forms
