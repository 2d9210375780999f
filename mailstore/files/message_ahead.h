// A message of a mailbox or folder file prepared ahead of its open
// (mailstore/read_ahead.h): the bytes the open reads there, their rendering
// or parse, and the data of its parts decoded. An open takes what was made
// of the very bytes it read itself, so what it gives is what making it then
// would have given.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // Each part's data (nullopt: it has none to give), once decoded.
  std::vector<std::optional<std::string>> parts;
  bool parts_decoded = false;
  std::vector<bool> parts_taken;

  // Decodes the data of the parse's parts (the copies the scan makes of
  // them are most of a message's cost).
  void Decode_Parts();

  // The rendering, once, when it was made of exactly these bytes.
  bool Take_Text(std::string_view read, TMboxRendered* out);
  // The parse, when it was made of exactly these bytes (null: none).
  std::shared_ptr<const MailMessage> Parse_Of(std::string_view read) const;
  // Part n's data as decoded ahead, once; false when it was not (the open
  // decodes it itself).
  bool Take_Part(size_t n, std::optional<std::string>* data);
};

}  // namespace kelm::mail
