// The forms of document paths stored in an index, and the form of a document
// path shown to users. Letters compare without regard to case.
//
//   archive member      ends with ")" and holds ".ZIP"   C:\DOCS\PACK.ZIP (REPORT.DOC)
//   compiled-help page  ends with ")" and holds ".CHM"
//   binder member       ends with ")" and holds ".OBD"
//   document-management item   begins "DMS: "
//   mail item           the text before the first ": " is MAPI, VIM, INET,
//                       PUBLIC, CIM or OE5
//   message-file part   ".MSG" before the last "["
//   mail-file part      ".EML" or ".MHT" before the last "[", not after a blank
//   compiled-help file  ends with ".CHM" and the file begins "ITSF"
// The member part of an archive path is the text from its last "(" on.
#pragma once

#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

bool Path_Is_Zip_Member(std::string_view path);
bool Path_Is_Chm_Member(std::string_view path);
bool Path_Is_Obd_Member(std::string_view path);
bool Path_Is_Dms_Item(std::string_view path);
bool Doc_Is_Mail_Item(std::string_view path);
bool Doc_Has_Msg_Part(std::string_view path);
bool Doc_Has_Eml_Part(std::string_view path);
// Opens the file: one that cannot be read or is shorter than 4 bytes is not.
bool Path_Is_Chm_File(std::string_view path);

// The form shown to users and written into reports: mail paths lose their
// part index "[n]" (an archive member moves inside the mail file's
// parentheses); other paths ending in "[...]" lose everything from the first "[".
ShortString Doc_Display_Name(std::string_view path);

// An archive member path with its member text (archive directories hold OEM
// names) converted to ANSI; other paths unchanged.
ShortString Path_Member_Oem_To_Ansi(std::string_view path);

// Path_Member_Oem_To_Ansi(Doc_Display_Name(path)) where it needs neither the
// casing nor the code pages of the instance (a name without "[", a mail item
// of an ASCII system name; no archive member); false elsewhere. Touches no
// state: worker threads call it.
bool Doc_Shown_Name_Plain(std::string_view path, ShortString& shown);

}  // namespace kelm
