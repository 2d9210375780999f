/*
 * Builds and parses the text keys of mailbox messages and maps a content hash back to file
 * positions. MboxParseKey takes the form with a colon as hash and occurrence, the other as a
 * position, and passes the path of both through MboxSafeRelative. TMboxKeyIndex numbers identical
 * messages in the order they are added, so they must be added in file order for the numbers in
 * keys to match.
 */
#include "mailstore/files/mbox_key.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kelm::mail {

namespace {

bool All_Hex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
  return !s.empty();
}

uint64_t Hex_Value(std::string_view s) {
  uint64_t v = 0;
  // Setting bit 0x20 folds capitals to small letters: "F" becomes "f", which is 5 + 10 = 15. Other
  // characters must have been ruled out by All_Hex.
  for (char c : s) v = (v << 4) | static_cast<uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  return v;
}

}  // namespace

std::string MboxMessageKey(std::string_view path, uint64_t hash, uint32_t occurrence) {
  char tail[40];
  if (occurrence > 1)
    std::snprintf(tail, sizeof tail, ":%016llX:%u", static_cast<unsigned long long>(hash), occurrence);
  else
    std::snprintf(tail, sizeof tail, ":%016llX", static_cast<unsigned long long>(hash));
  return std::string(path) + tail;
}

bool MboxSafeRelative(std::string_view path) {
  if (path.empty() || path[0] == '\\' || path[0] == '/' || path.find(':') != std::string_view::npos) return false;
  size_t start = 0;
  // Each component is compared whole, so "a\..\b" is refused while "..b" passes.
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

bool MboxParseKey(std::string_view key, TMboxKey* out) {
  *out = TMboxKey{};
  // A path holds no ":": the first one ends it.
  const size_t colon = key.find(':');
  if (colon != std::string_view::npos) {
    std::string_view rest = key.substr(colon + 1);
    const size_t second = rest.find(':');
    const std::string_view hex = rest.substr(0, second);
    if (hex.size() != 16 || !All_Hex(hex)) return false;
    if (second != std::string_view::npos) {
      const std::string_view n = rest.substr(second + 1);
      // Ten digits at most keep the sum below far inside 64 bits, and refusing a leading zero
      // leaves one spelling per number.
      if (n.empty() || n.size() > 10 || n[0] == '0') return false;
      uint64_t v = 0;
      for (char c : n) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
      }
      // A first message is written without a number, so 1 is refused here.
      if (v < 2 || v > UINT32_MAX) return false;
      out->occurrence = static_cast<uint32_t>(v);
    }
    out->path = std::string(key.substr(0, colon));
    out->by_bytes = true;
    out->hash = Hex_Value(hex);
    return MboxSafeRelative(out->path);
  }
  // Only the last eight characters are the position: "Inbox000004C2" is "Inbox" at 0x4C2, which is
  // 1218.
  if (key.size() < 8 || !All_Hex(key.substr(key.size() - 8))) return false;
  out->position = static_cast<int64_t>(Hex_Value(key.substr(key.size() - 8)));
  out->path = std::string(key.substr(0, key.size() - 8));
  return MboxSafeRelative(out->path);
}

uint32_t TMboxKeyIndex::Add(uint64_t hash, int64_t position) {
  if (first_.emplace(hash, position).second) return 1;
  std::vector<int64_t>& later = more_[hash];
  later.push_back(position);
  return static_cast<uint32_t>(later.size() + 1);
}

int64_t TMboxKeyIndex::Find(uint64_t hash, uint32_t occurrence) const {
  if (occurrence == 1) {
    const auto it = first_.find(hash);
    return it == first_.end() ? -1 : it->second;
  }
  const auto it = more_.find(hash);
  // Occurrence 2 is element 0 of the list; values below 2 are refused first, as the subtraction
  // would wrap.
  if (occurrence < 2 || it == more_.end() || occurrence - 2 >= it->second.size()) return -1;
  return it->second[occurrence - 2];
}

}  // namespace kelm::mail
