// What a user reads of an index run that failed: the cause in words and what
// to do, with the engine's text underneath, its paths as this system writes
// them. Both programs word their runs' failures so: the search window and
// the indexer's tray.
#pragma once

#include <string>
#include <vector>

namespace kelm {

// The engine and the mail systems name files upper-cased, in the Windows form
// ("C:\HOME\ANN\...") or in this system's with a "\" before the file
// ("/HOME/ANN/...\KELM.IXB"). Within text, each of the folders (native, with
// their last "/") is written as the system writes it, and the rest of its
// path with "/" separators.
std::string NativeFolderNames(std::string text, const std::vector<std::string>& folders);

// "The index of Outlook Emails was not updated: its mail store cannot be
// read. ..." for a run that could not read a store; "The index of ... was not
// updated." for any other failure; then a blank line and the engine's text.
std::string RunFailureText(const std::string& store_caption, const std::string& engine_text);

// "The index of Outlook Emails was not updated: its mail store cannot be
// read. ..." for a run that finished but could not read one of its sources
// (its indexed documents kept), then a blank line and the run's last line.
std::string RunNotReadText(const std::string& store_caption, const std::string& last_line);

// The short mark of an index whose last run failed, for lists of indexes:
// "Not updated: its mail store cannot be read" or "Not updated: the last
// update failed".
std::string RunFailureMark(const std::string& engine_text);

}  // namespace kelm
