// Autostart of the indexer when the user logs in: an XDG autostart entry
// "KELMemailIndexer.desktop" in $XDG_CONFIG_HOME/autostart (default
// ~/.config/autostart) that starts the indexer beside the search program.
#pragma once

#include <string>

namespace kelm {

constexpr const char* kIndexerProgramFile = "KELMemailIndexer";

std::string AutostartFile();
// The entry's text for a program file (its Exec line quoted as the desktop
// entry format wants); empty when the path cannot be written there.
std::string AutostartEntryText(const std::string& program);
// Writes the entry for the indexer in program_folder (default: this
// program's folder); false when it cannot.
bool EnableAutostart(const std::string& program_folder = {});
// Removes the entry; true when none is left.
bool DisableAutostart();
bool AutostartEnabled();

// The Options dialog's switch: with notify, a running indexer first reloads
// its schedule (1044). enable: the entry is written and the indexer started
// (its single-instance guard keeps one). Not enable: the entry is removed
// and a running indexer told to close (1045). program_folder: where the
// indexer lies (default: this program's folder).
void SetIndexerAutoStart(bool enable, bool notify, const std::string& program_folder = {});

}  // namespace kelm
