// Outlook message files for the tests, built from the compound-file layout:
// a root storage of property streams ("__substg1.0_" + tag, 8-bit strings
// with their terminating zero) and one sub-storage per attachment.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/cfb_writer.h"

namespace kelm::test {

struct MsgAttachment {
  MsgAttachment(std::string s, std::string l, std::string d, bool data = true, std::string st = {})
      : short_name(std::move(s)), long_name(std::move(l)), data(std::move(d)), has_data(data), storage(std::move(st)) {}
  std::string short_name;  // "__substg1.0_3704001E" (empty: none)
  std::string long_name;   // "__substg1.0_3707001E" (empty: none)
  std::string data;        // "__substg1.0_37010102"
  bool has_data = true;
  std::string storage;     // the storage's name; empty: "__attach_version1.0_#" + 8 hex digits
};

// A fixed-size property entry of type 0003 (a 32-bit integer): tag, flags,
// value in 8 bytes.
inline std::string MsgLongProperty(uint32_t tag, uint32_t value) {
  std::string e(16, '\0');
  for (int i = 0; i < 4; ++i) {
    e[i] = static_cast<char>(tag >> (8 * i));
    e[4 + i] = static_cast<char>(6 >> (8 * i));
    e[8 + i] = static_cast<char>(value >> (8 * i));
  }
  return e;
}

inline std::string MsgStorageName(size_t n) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%08zX", n);
  return std::string("__attach_version1.0_#") + hex;
}

inline std::string MakeMsgFile(const std::vector<std::pair<std::string, std::string>>& properties,
                               const std::string& prefix = "__substg1.0_",
                               const std::vector<MsgAttachment>& attachments = {},
                               const std::string& fixed_properties = {}) {
  std::vector<CfbNode> root;
  // The fixed-size properties: a 32-byte header, then entries of 16 bytes.
  root.push_back(CfbFile("__properties_version1.0", std::string(32, '\0') + fixed_properties));
  for (const auto& [tag, value] : properties) root.push_back(CfbFile(prefix + tag, value + std::string(1, '\0')));
  for (size_t i = 0; i < attachments.size(); ++i) {
    const MsgAttachment& a = attachments[i];
    std::vector<CfbNode> kids{CfbFile("__properties_version1.0", std::string(16, '\0'))};
    if (!a.short_name.empty()) kids.push_back(CfbFile("__substg1.0_3704001E", a.short_name + std::string(1, '\0')));
    if (!a.long_name.empty()) kids.push_back(CfbFile("__substg1.0_3707001E", a.long_name + std::string(1, '\0')));
    if (a.has_data) kids.push_back(CfbFile("__substg1.0_37010102", a.data));
    root.push_back(CfbStorage(a.storage.empty() ? MsgStorageName(i) : a.storage, kids));
  }
  return MakeCompoundTree(root);
}

}  // namespace kelm::test
