// A message of a mailbox or folder file prepared ahead of its open
// (mailstore/read_ahead.h): the bytes the open reads there, their rendering
// or parse. An open takes what was made
// of the very bytes it read itself, so what it gives is what making it then
// would have given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mailstore/files/mbox_text.h"

namespace kelm::mail {

// A message by its file, its place in that file and the flags that change
// its rendering.
struct TAheadItem {
  std::string file;
  uint64_t position = 0;
  uint32_t flags = 0;

  // The read-ahead's key of the item.
  std::string Key() const;
};

struct TMessageAhead {
  std::string bytes;
  TMboxRendered rendered;  // the text only when prepared in full
  bool text_taken = false;

  // The rendering, once, when it was made of exactly these bytes.
  bool Take_Text(std::string_view read, TMboxRendered* out);
  // The parse, when it was made of exactly these bytes (null: none).
  std::shared_ptr<const MailMessage> Parse_Of(std::string_view read) const;
};

}  // namespace kelm::mail
