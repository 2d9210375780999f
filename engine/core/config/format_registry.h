// The document format registry: the one-byte format codes with their short
// names, and the format positions with their display names and configuration
// keywords.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

using TDocumentFormat = uint8_t;

constexpr TDocumentFormat kFmtUnknown = 0;
constexpr TDocumentFormat kFmtByPass = 1;
constexpr TDocumentFormat kFmtDbase = 23;
constexpr TDocumentFormat kFmtAutomatic = 33;
constexpr TDocumentFormat kFmtGraphic = 35;
constexpr TDocumentFormat kFmtExternal = 38;
constexpr TDocumentFormat kFmtChm = 58;
constexpr TDocumentFormat kFmtZip = 59;
constexpr TDocumentFormat kFmtXml = 62;
constexpr TDocumentFormat kFmtLastCode = 66;

constexpr int16_t kFmtDisplayPositions = 53;  // positions with a display name
constexpr int16_t kFmtKeywordPositions = 64;  // 54..64 are keyword aliases
constexpr size_t kFmtShortNameWidth = 11;

// Instance state: the two entries the external access module may rename.
struct FormatRegistryState {
  ShortString external_display_name{"External OEM DLL"};  // position 11, at most 30
  ShortString external_short_name{"External   "};         // code 38, 11 characters
  bool external_loaded = false;  // an external access module is bound: CFG_Formats lists External
};

// The 11-character short name of a code (blank-padded); empty above 66.
ShortString Fmt_Short_Name(int code);
void Fmt_Set_External_Names(std::string_view display_name, std::string_view short_name);
bool Fmt_External_Loaded();
void Fmt_Set_External_Loaded(bool on);

// Display name and code of a position; outside 1..53 "?Format?" and 0.
ShortString Fmt_Display_Name(int16_t position, TDocumentFormat* code);
// Keyword and code of a position; outside 1..64 an internal error.
ShortString Fmt_Keyword(int16_t position, TDocumentFormat* code);
ShortString Fmt_Display_Name_Of(int16_t position);  // cut to 30
TDocumentFormat Fmt_Code_By_Display(int16_t position);
ShortString Fmt_Keyword_Of(int16_t position);  // cut to 30
TDocumentFormat Fmt_Code_Of(int16_t position);
// The searches: the lowest position wins.
TDocumentFormat Fmt_Code_Of_Keyword(ShortString& keyword);  // upper-cased in place; 0 when none
ShortString Fmt_Keyword_Of_Code(int code);                  // empty when none
int16_t Fmt_Position_Of_Code(int code);                     // 0 when none

// Get_Format_Attribute's text (kind 1 display name, 2 keyword).
ShortString Fmt_Attribute(int16_t code, int16_t kind);

}  // namespace kelm
