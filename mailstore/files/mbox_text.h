// The text of an internet-mailbox message: the header lines the mailbox
// system keeps ("From: ", "Date: ", "To: ", "Cc: ", "Subject: ", each ending
// in a paragraph code, then one more), then the body decoded through the
// shared MIME message model (quoted-printable and base64 undone, charsets
// converted into the mail store's code page, an HTML body read as text) and the list of the
// attachments. Text holds no control codes but line feeds, tabs and the
// paragraph codes put in here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/shared/mime_message.h"

namespace kelm::mail {

// Rendered text is cut here.
constexpr size_t kMboxTextMax = size_t{1} << 20;

// The code page of the mail store's text: the one the engine last set (the
// open index's), else the system's ANSI code page, which the engine records
// at its start.
int MailStoreCodePage();
// Process-wide, as the library's state is; 0 (or a code page the conversion
// does not take) gives the system's back.
void SetMailStoreCodePage(int code_page);

// Converts a named charset into the mail store's code page by the engine's
// own conversion (what it cannot hold transliterated as every reader does);
// false when the charset is unknown.
bool MailStoreConvert(std::string_view charset, std::string_view in, std::string* out);

// Parses a message with the mail store's conversion.
std::unique_ptr<MailMessage> MboxParseMessage(std::string_view bytes);

// HTML text (in the mail store's code page) as plain text: tags dropped, scripts and styles
// left out, entities decoded, line breaks at breaks and blocks, a blank line
// at paragraphs.
std::string MboxHtmlToText(std::string_view html);

struct TMboxRendered {
  std::string text;
  std::string date_line;  // the value of the last "Date: " header line
  std::shared_ptr<const MailMessage> message;  // the parse the text came from (null: none)
};

// Renders message bytes (header and body, the "From " line excluded). With
// `attachment_text`, the text of each text attachment follows its line.
TMboxRendered MboxRenderMessage(std::string_view bytes, bool attachment_text);

// The message through the shared mail-to-text (engine/shared/mail_format.h):
// the date in the order of the international settings, an HTML-only body as
// MboxHtmlToText reads it (a blank line a paragraph code, other line breaks
// CR LF). False when the text would be empty.
bool MailStoreFormatMessage(const MailMessage& message, std::string* text);

// A header value with its encoded words decoded, in the mail store's code
// page, controls as blanks.
std::string MboxDecodeHeader(std::string_view value);

}  // namespace kelm::mail
