// The text of a parsed message as the mail store renders it for the engine:
// the header lines (From, To, CC, BCC, Subject, Date) each after a paragraph
// code, a blank paragraph, the body, then a paragraph per attachment
// ("Attachment [n]: name"), in the layout the engine gives .eml documents.
// An HTML-only body is reduced to its text.
#pragma once

#include <string>
#include <string_view>

#include "engine/shared/mime_message.h"

namespace kelm::mail {

std::string FormatMailMessageText(const MailMessage& message);

// The text of an HTML body: tags dropped (script and style with their
// content), block tags and <br> as line ends, the common entities decoded.
std::string HtmlBodyText(std::string_view html);

}  // namespace kelm::mail
