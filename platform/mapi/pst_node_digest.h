// The digest of a node's content: the bytes of its data and of every subnode
// below it, by subnode identifier, but not the block identifiers that hold
// them. A file written again with its blocks numbered afresh gives an
// unchanged item the same digest, so what was read of the item before can
// stand for reading it again.
//
// libpst's reading of an item depends on nothing else: its properties name
// subnodes by their identifiers, never blocks. In files encoded with
// bCryptMethod 2 the key of each data block is its identifier, which is
// then part of the digest.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/mapi/pst_check.h"

namespace kelm::plat::mapi {

// False when a block of the node cannot be read or its lists do not hold
// together (the node is then read as if it had no digest).
bool PstNodeDigest(const PstCheck& file, const PstNodeRef& node, uint64_t* out);

// The digests of many nodes (none where PstNodeDigest fails), on as many
// threads as the user's worker count allows (platform/registry/
// worker_count.h; 1: on the caller's).
std::vector<std::optional<uint64_t>> PstNodeDigests(const PstCheck& file, const std::vector<const PstNodeRef*>& nodes);

}  // namespace kelm::plat::mapi
