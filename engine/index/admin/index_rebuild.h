// REBUILD and OPTIMIZE: the whole index copied out and loaded back into new
// block files and a new document table, documents renumbered without gaps,
// every occurrence chain rewritten into full blocks, both trees and the tag
// chains rebuilt, no free space left.
//
// The rebuilt files are made beside the old ones as KELMRB.IXA, .IXB, .IXC
// and synced; then the marker KELMRB.RDY is written and each one is renamed
// over its KELM.* file. An interruption before the marker leaves the old
// index (the leftovers go at the next rebuild); one after it is finished by
// the next open (Rbld_Recover), so an index is never lost half-rebuilt.
//
// With the word CD the rebuilt index is then packed for read-only use
// (index_packing.h), COMPRESS coding its blocks too.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/index/store/index_install.h"  // Rbld_Recover

namespace kelm {

// The command (its words through Zud_Word), on the index of the current folder.
void Rbld_Optimize();

// Tests: the free bytes the disk check sees (0: the file system's own).
void Rbld_Set_Free_Space_For_Test(uint64_t bytes);

}  // namespace kelm
