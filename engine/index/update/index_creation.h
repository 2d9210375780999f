// Creating an index in the current folder: the empty document table and
// block files, both vocabulary trees, the header settings from KELM.CFG, and
// the common words of KELM.CWD loaded into the word tree.
#pragma once

#include <cstdint>

namespace kelm {

constexpr char kCommonWordFileName[] = "KELM.CWD";
constexpr char kCfgMissingText[] = "No KELM.CFG file exists in this directory - index has not been configured";

// The creation (Create_Database and an update of a folder without an index
// run it alone). `update`, when given, runs once the index is initialized,
// inside the creation's journal: CREATE's update run, which clears the error
// flag (a failure shows in the journal).
void Zud_Create_Index(void (*update)() = nullptr);
// Loads KELM.CWD into the open index's word tree.
void Zud_Load_Common_Words(int16_t& loaded, int16_t& duplicates);

}  // namespace kelm
