// Writes CompuServe filing cabinets (FCABINET.DAT) from the layout in
// fcabinet_file.h, for tests and fuzz seeds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelm::mail::test {

struct CimMessage {
  uint8_t kind = 1;  // 1, 2, 9 are messages
  uint8_t flags = 0;
  std::string folder = "In Basket";
  int32_t date = 0;
  std::string subject, sender_name, sender_address, a, b;
  // Kinds 1 and 9: the recipients, the first one first.
  std::vector<std::pair<std::string, std::string>> recipients;
  // Kind 9: the extra lines (one per part, empty for none).
  std::vector<std::string> part_lines;
  // The body parts (kind 1 and 2: one).
  std::vector<std::string> bodies;
  // Kind 2: the strings P and Q.
  std::string p, q;
  // A data length in place of the true one.
  std::optional<uint32_t> length;
};

// "FCAB", 8 bytes, then the records; the position of each record.
std::string BuildFcabinet(const std::vector<CimMessage>& records, std::vector<uint32_t>* positions = nullptr);

}  // namespace kelm::mail::test
