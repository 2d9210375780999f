/*
 * Turns a parsed message into the engine's document text. Mail_Format_Message hands the shared
 * formatter a form holding the date order, the options and Mail_Html_Body_To_Text as the HTML
 * callback. That callback borrows the current reader state, points it at a memory buffer, runs the
 * HTML reader to its end code and puts the state back.
 */
#include "engine/input/mail/mail_text.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/config/locale_date.h"
#include "engine/input/memory_image.h"
#include "engine/input/readers/text/text_readers.h"
#include "engine/shared/mail_format.h"

namespace kelm {

std::string Mail_Date_Text(std::time_t t) { return Mail_Date_Text_In(t, Date_Order()); }

bool Mail_Html_Body_To_Text(std::string_view html, std::string* out) {
  ReaderState& r = Rdr();
  const ReaderState saved = r;
  // At least one byte is asked for, since malloc(0) may return null and an empty body would then
  // look like a failure.
  auto* bytes = static_cast<uint8_t*>(std::malloc(html.size() ? html.size() : 1));
  if (!bytes) return false;
  if (!html.empty()) std::memcpy(bytes, html.data(), html.size());
  // The byte source serves the text as the first block refill asks.
  r.file = nullptr;
  r.ole_stream = nullptr;
  r.converted = bytes;
  r.converted_length = static_cast<int32_t>(html.size());
  r.converted_position = 0;
  r.block_size = kBlockBytes;
  r.block_count = kBlockBytes;
  // An index past the block's count makes the first read refill from the buffer.
  r.block_index = kBlockBytes + 1;
  r.end_flag = false;
  r.AbsolutePosition = r.SecondaryPosition = r.ExtraPosition = 0;
  r.CurrentChar = kRcParaEnd;
  // Every call consumes input or ends; the bound only guards a reader fault.
  const int64_t bound = int64_t{8} * static_cast<int64_t>(html.size()) + 4096;
  for (int64_t calls = 0; calls < bound; ++calls) {
    Html_Next_Char();
    if (r.CurrentChar != 0) out->push_back(static_cast<char>(r.CurrentChar));
    if (r.end_flag || r.CurrentChar == kRcEnd) break;
  }
  // Leaves exactly one end code when the loop stopped without storing it.
  if (out->empty() || out->back() != static_cast<char>(kRcEnd)) out->push_back(static_cast<char>(kRcEnd));
  std::free(bytes);
  // Also drops the pointer to the freed buffer.
  r = saved;
  return true;
}

bool Mail_Format_Message(const MailMessage& m, TMemoryImageOfDocument& image, const MailTextOptions& options) {
  MemImage_Reset(image);
  MemImage_Set_Valid(image);
  TMailTextForm form;
  form.date_order = Date_Order();
  form.html_to_text = Mail_Html_Body_To_Text;
  form.list_attachments = options.list_attachments;
  form.attachment_text = options.attachment_text;
  std::string text;
  if (!Mail_Format_Text(m, form, &text)) {
    MemImage_Reset(image);
    return false;
  }
  MemImage_Append_String(image, text);
  return image.length > 0;
}

}  // namespace kelm
