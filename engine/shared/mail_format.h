// Mail to text, the form both libraries give a parsed message: "From: name
// <address>" (a bare address as "From:  <address>"), then To, CC and Subject
// (their bare labels when empty), BCC, Date and Newsgroups when present, each
// after a paragraph code; then two paragraph codes and the plain-text body
// (lines joined by CR LF), or an HTML-only body through the caller's HTML
// reader (whose text begins with its own paragraph codes). So a message
// reads the same whichever road it came by, each header is a paragraph that
// begins with its name, and From, To, CC and Subject are paragraphs 1 to 4,
// as on every mail road (field searches name a header by its paragraph).
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "engine/shared/mime_message.h"

namespace kelm {

constexpr char kMailParagraphCode = 14;
constexpr char kMailEndCode = 26;

// Appends the reader codes of an HTML body (in the text's code page) to out;
// false when it cannot. Codes ending in the end code leave it last.
using MailHtmlToText = bool (*)(std::string_view html, std::string* out);

struct TMailTextForm {
  int date_order = 0;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
  MailHtmlToText html_to_text = nullptr;
  // After the body: a paragraph per attachment, "Attachment [n]: name".
  bool list_attachments = false;
  // The text of every text/* attachment after its line (for messages whose
  // attachments are not documents of their own).
  bool attachment_text = false;
};

// The message's text into *text (replaced); false when the HTML body could
// not be read, with *text empty.
bool Mail_Format_Text(const MailMessage& message, const TMailTextForm& form, std::string* text);

// Short date then long time ("3/7/2006 2:05:09 PM" in month-day-year order),
// the time left out at exactly midnight. Local time.
std::string Mail_Date_Text_In(std::time_t t, int date_order);

}  // namespace kelm
