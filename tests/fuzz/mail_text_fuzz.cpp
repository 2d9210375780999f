// Reads arbitrary bytes as a message: its text and every attachment's data
// must come out without a fault, and the text must hold no end code before its
// last byte (the HTML reader's own end code is the only one).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/input/mail/mail_message.h"
#include "engine/input/mail/mail_text.h"
#include "engine/input/memory_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelm;
  const auto m = Mail_Parse_Message(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!m) return 0;
  MailTextOptions options;
  options.attachment_text = true;
  TMemoryImageOfDocument image;
  Mail_Format_Message(*m, image, options);
  const std::string_view text(reinterpret_cast<const char*>(image.bytes), static_cast<size_t>(image.length));
  const size_t end = text.find('\x1A');
  if (end != std::string_view::npos && end + 1 != text.size()) std::abort();
  MemImage_Clear(image);
  std::string bytes;
  for (size_t n = 0; n < m->attachments().size(); ++n) m->Attachment_Data(n, &bytes);
  return 0;
}
