// Putting new index files in place: the files a rebuild (KELMRB.IXA, .IXB,
// .IXC) or a packing (KELM.IA2, .IX2, .IC2) made beside the index, synced,
// then the marker written, then each file renamed over its KELM.* file. An
// install cut short after its marker is finished by the next open, which
// is why this sits below the database open (the rebuild and the packing
// themselves are commands: engine/index/admin/).
#pragma once

#include <string>
#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

// A file of the index folder (which ends in a backslash).
inline std::string Rbld_Path(const ShortString& folder, std::string_view name) {
  return folder.str() + std::string(name);
}

constexpr char kRebuildStem[] = "KELMRB";
constexpr char kRebuildMarker[] = "KELMRB.RDY";
constexpr const char* kRebuildExtensions[] = {".IXA", ".IXB", ".IXC"};

constexpr char kPackedMarker[] = "KELMCD.RDY";
struct TPackedReplacement {
  const char* made;
  const char* replaced;
};
// Put in place in this order; an open that finds the marker renames the ones
// still beside the index.
constexpr TPackedReplacement kPackedReplacements[] = {
    {"KELM.IC2", "KELM.IXC"}, {"KELM.IA2", "KELM.IXA"}, {"KELM.IX2", "KELM.IXB"}};

// Finishes an install that an interrupted rebuild or packing left in the
// folder ("" the current one, else ending in "\"); nothing when there is none.
void Rbld_Recover(std::string_view folder);
// The same for a packing alone.
void Rbld_Recover_Packing(std::string_view folder);

}  // namespace kelm
