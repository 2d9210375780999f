// What tests ask of a mail system as the mail-store functions would: a
// folder's listing and an open item's character codes.
#pragma once

#include <string>
#include <vector>

#include "mailstore/systems/mail_system.h"

namespace kelm::mail::test {

inline std::vector<TMailHeader> ListFolder(TMailSystem& system, const std::string& path, const std::string& name,
                                           bool attachments) {
  std::vector<TMailHeader> out;
  TMailHeader h;
  for (bool more = system.FindFirstHeader(path, name, h, attachments); more;
       more = system.FindNextHeader(h, attachments))
    out.push_back(h);
  return out;
}

// Every code ReadChar gives, the final 26 included.
inline std::string ReadAllCodes(TMailSystem& system) {
  std::string codes;
  TMailReadState st{};
  for (int i = 0; i < 1000000; ++i) {
    const int32_t c = system.ReadChar(st);
    codes += static_cast<char>(c);
    if (c == KELMU_CODE_END) break;
  }
  return codes;
}

}  // namespace kelm::mail::test
