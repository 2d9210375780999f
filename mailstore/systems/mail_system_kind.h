// The six mail systems the library knows: their index, the name that forms
// their KELM.MAL section, their document-name prefix and the letter that
// selects them from a document name.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kelm::mail {

using TMailSystemKind = uint8_t;  // 0..5

constexpr int kMailSystemCount = 6;

enum : TMailSystemKind {
  kVim = 0,
  kMapi = 1,
  kPublicMapi = 2,
  kCompuServe = 3,
  kInternet = 4,
  kOutlookExpress5 = 5,
};

struct MailSystemKindInfo {
  std::string_view name;    // section "KELM " + name; at most 18 characters
  std::string_view prefix;  // start of the display text of its document names
  char letter;              // first letter of its document names
};

extern const std::array<MailSystemKindInfo, kMailSystemCount> kMailSystemKinds;

// The system a document name belongs to, by its first letter in either case;
// -1 for any other letter or an empty name.
int MailSystemOfDocName(std::string_view doc_name);

}  // namespace kelm::mail
