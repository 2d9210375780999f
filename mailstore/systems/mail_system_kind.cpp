/*
 * Ties each mail-system kind to its names and letter, and finds the kind again from a document
 * name.
 */
#include "mailstore/systems/mail_system_kind.h"

namespace kelm::mail {

// Rows must keep the order of TMailSystemKind, since the row index is the kind: "oe5: x" folds to
// 'O' and gives 5.
const std::array<MailSystemKindInfo, kMailSystemCount> kMailSystemKinds = {{
    {"VIM", "Vim: ", 'V'},
    {"MAPI", "Mapi: ", 'M'},
    {"PUBLIC MAPI", "Public: ", 'P'},
    {"COMPUSERVE", "CIM: ", 'C'},
    {"INTERNET", "INet: ", 'I'},
    {"OUTLOOK EXPRESS 5", "OE5: ", 'O'},
}};

int MailSystemOfDocName(std::string_view doc_name) {
  if (doc_name.empty()) return -1;
  char c = doc_name[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (int i = 0; i < kMailSystemCount; ++i)
    if (kMailSystemKinds[i].letter == c) return i;
  return -1;
}

}  // namespace kelm::mail
