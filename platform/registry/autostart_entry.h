// Programs started when the user logs in, the stand-in of the registry's Run
// values: XDG autostart entries "<file>.desktop" in $XDG_CONFIG_HOME/autostart
// (default ~/.config/autostart).
#pragma once

#include <string>

namespace kelm::plat {

// The entry's path; empty when the user has no configuration folder.
std::string AutostartEntryFile(const std::string& file);

// An entry's text that starts program (its Exec line quoted as the desktop
// entry format wants); empty for a path no entry can hold (a line break or
// NUL in it, which would add lines). An empty comment writes no Comment line.
std::string AutostartEntryText(const std::string& name, const std::string& comment, const std::string& program);

// Writes the entry in place of any (0644, replaced whole); false when it cannot.
bool WriteAutostartEntry(const std::string& file, const std::string& text);
// Removes the entry; true when none is left.
bool RemoveAutostartEntry(const std::string& file);

}  // namespace kelm::plat
