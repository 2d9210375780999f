// A stand-in for the search program's main window in tests: it takes the
// messages the indexer sends search programs and keeps them in order.
#pragma once

#include <utility>
#include <vector>

#include "app/program/program_messages.h"

namespace kelm::test {

class SearchWindowStub {
 public:
  explicit SearchWindowStub(std::vector<MSGID> accepted = {WM_INDEXRUNSTARTING, WM_INDEXRUNFINISHED,
                                                           WM_SELECTMAILSTORE})
      : window_(kSearchProgram, kSearchWindowClass, "KELM:email.search", std::move(accepted),
                [this](MSGID m, WPARAM w, LPARAM) -> LRESULT {
                  seen_.push_back({m, w});
                  return 0;
                }) {}
  bool published() const { return window_.published(); }
  // The message numbers, in the order they came.
  std::vector<MSGID> messages() const {
    std::vector<MSGID> m;
    for (const auto& s : seen_) m.push_back(s.first);
    return m;
  }
  // With their wparam.
  const std::vector<std::pair<MSGID, WPARAM>>& seen() const { return seen_; }

 private:
  std::vector<std::pair<MSGID, WPARAM>> seen_;
  ProgramWindow window_;
};

}  // namespace kelm::test
