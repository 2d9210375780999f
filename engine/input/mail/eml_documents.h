// Message files as documents: .eml (format 64) and .mht (format 65) files are
// parsed, turned into the engine's text of the message and read from the
// memory image; their parts are documents of their own, named
//
//     message path + " (" + part name + ")   [" + n + "]" [+ " (" + inner + ")"]
//
// where n counts the message's attachments from 0 and the optional tail names
// something inside the part (a member of an archive attachment). A part is
// opened by copying it to a temporary file of the engine.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/core/strings/short_string.h"
#include "engine/input/reader_registry.h"
#include "engine/input/mail/mail_message.h"

namespace kelm {

constexpr TDocumentFormat kFmtEml = 64;
constexpr TDocumentFormat kFmtMht = 65;
// Message files larger than this are read up to it.
constexpr int64_t kEmlMaxBytes = int64_t{256} << 20;

// Loads and parses a message file; null when it cannot be read or parsed.
std::unique_ptr<MailMessage> Eml_Load_Message(std::string_view path);

// The open step of formats 64 and 65: the open document file becomes the
// memory image of its text.
bool Eml_Convert();

// Extracts the part that `path` names to a new temporary file (exclusive,
// 0600, the part name's extension). On success `temp` is its name and `path`
// becomes temp + " " + tail (cut at max_length); otherwise `temp` is empty and
// `path` unchanged.
void Eml_Extract_Part(ShortString& path, size_t max_length, ShortString& temp);

// The name of part n as the scanner writes it: "(", ")" and controls in the
// part name become blanks, and the name is cut so that the whole fits 255.
ShortString Eml_Part_Document_Name(std::string_view message_name, std::string_view part_name, size_t n);

// The extension a temporary copy of the named part gets: ".EXT" upper case,
// letters and digits only; empty when the name has none.
std::string Eml_Part_Extension(std::string_view part_name);

// Writes bytes into a new temporary file with that extension; its name, or
// empty when none could be made.
ShortString Eml_Write_Temp(std::string_view ext, std::string_view bytes);

// The pre-open step of message-part paths and the reader entry of formats 64
// and 65 (bound by the dispatcher).
bool Eml_Pre_Open_Step(ShortString& path);
FormatReaderEntry Eml_Reader_Entry();

}  // namespace kelm
