// Contacts of ACT! contact databases as documents of format 61: the index
// folder's KELM.ACT names the databases (one section each, the section name
// the database path) with "UID", "PW" and "Fields" (field numbers separated
// by blanks). The databases are reached through the contact-database
// provider KELMACT (its automation objects, called late-bound by member
// name); without it the source reports "ACT not installed on this machine".
// A contact is named by the database path, four blanks and its identifier in
// square brackets; its text is built in a memory image.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/strings/short_string.h"
#include "engine/input/reader_state.h"
#include "kelmact.h"

namespace kelm {

constexpr TDocumentFormat kFmtAct = 61;
constexpr char kActSettingsFile[] = "KELM.ACT";

// Opens the database of KELM.ACT's section `path` (nothing when it is open
// already with the same user and password). `error` is empty on success,
// else one of the source's fixed texts.
void Act_Open_Database(std::string_view path, ShortString& error);
// Calls "close" on the open database and forgets it and its field list.
void Act_Close_Database();
// The current contact's text into `image`; the contact's title (field 26)
// to `title`. False when the contact view reports an error or the server
// raised one.
bool Act_Build_Record_Text(TMemoryImageOfDocument& image, ShortString& title);
// The contact view's walk for the scan: to the first contact, whether the
// walk has ended, the current contact's identifier (column 1), the next one.
bool Act_First_Contact();
bool Act_At_End();
std::string Act_Contact_Id();
bool Act_Next_Contact();
// The open step of format 61 for the current document path.
bool Act_Convert();
// The document name of a contact of database `path`.
std::string Act_Document_Name(std::string_view path, std::string_view id);
// The stamp of a contact: the checksum of its text.
int32_t Act_Text_Stamp(const TMemoryImageOfDocument& image);
const char* Act_History_Type_Name(int32_t type);
// A value as text: empty for an empty or null value, a date as
// "mmm dd yyyy hh:mm:ss am/pm", anything else converted to text.
std::string Act_Variant_Text(const KelmActVariant& v);
// Releases the provider of the current instance (Close_Instance).
void Act_Unload_Provider();

}  // namespace kelm
