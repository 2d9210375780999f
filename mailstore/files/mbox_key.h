// Keys of internet-mailbox messages. A key names a message by its bytes: the
// mailbox path relative to Dir, ":", the hash of the message's bytes in 16
// hex digits and, for the second and later of identical messages in one
// mailbox, ":" and its number among them (2, 3, ...). A message that moves in
// its file (one before it deleted and the file compacted) keeps its key; one
// changed in place gets another. Keys made before held the message's
// position instead (path + 8 hex digits, no ":"): they still open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelm::mail {

std::string MboxMessageKey(std::string_view path, uint64_t hash, uint32_t occurrence);

struct TMboxKey {
  std::string path;       // relative to Dir; never leaves it
  bool by_bytes = false;  // hash and occurrence (true) or position (false)
  uint64_t hash = 0;
  uint32_t occurrence = 1;
  int64_t position = 0;
};

// False for a key of neither form or whose path could leave Dir.
bool MboxParseKey(std::string_view key, TMboxKey* out);

// Whether a mailbox path stays below Dir: no drive, no root, no "..".
bool MboxSafeRelative(std::string_view path);

// The positions of one mailbox's messages by hash and occurrence: some 40
// bytes a message, as every mailbox of a store is kept while it is indexed.
class TMboxKeyIndex {
 public:
  void Clear() {
    first_.clear();
    more_.clear();
  }
  // The next message in file order: its occurrence among those of its hash.
  uint32_t Add(uint64_t hash, int64_t position);
  // -1 when none.
  int64_t Find(uint64_t hash, uint32_t occurrence) const;

 private:
  std::unordered_map<uint64_t, int64_t> first_;
  // The second and later of identical messages, rare.
  std::unordered_map<uint64_t, std::vector<int64_t>> more_;
};

}  // namespace kelm::mail
