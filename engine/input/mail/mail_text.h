// Mail to text: a parsed message becomes the engine's text of it, the header
// lines (From, To, CC, BCC, Subject, Date, Newsgroups) each after a paragraph
// code, then the body (Mail_Format_Text, which the mail store shares); an
// HTML-only body is read through the HTML reader. Message files (.eml, .mht)
// are read as documents this way.
#pragma once

#include <string>
#include <string_view>

#include "engine/input/mail/mail_message.h"
#include "engine/input/reader_state.h"

namespace kelm {

struct MailTextOptions {
  // After the body: a paragraph per attachment, "Attachment [n]: name" (off:
  // a message's attachments are documents of their own).
  bool list_attachments = false;
  // The text of every text/* attachment after its line (for messages whose
  // attachments are not documents of their own).
  bool attachment_text = false;
};

// Writes the message's text into the image (emptied first, marked valid);
// true when the image holds at least one byte.
bool Mail_Format_Message(const MailMessage& message, TMemoryImageOfDocument& image,
                         const MailTextOptions& options = {});

// The reader codes of an HTML text (in the engine's code page), the final end
// code included, appended to `out`. The current document's reader state is
// left as it was.
bool Mail_Html_Body_To_Text(std::string_view html, std::string* out);

// The date as the engine shows it in mail: short date then long time
// ("3/7/2006 2:05:09 PM" in month-day-year order), the time left out at
// exactly midnight. Local time.
std::string Mail_Date_Text(std::time_t t);

}  // namespace kelm
