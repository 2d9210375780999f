// Placeholder expansion: a text that tells another program what to do with
// the open document ("{PATH}", "{PAGE}", "{QUERY}", environment variables in
// braces) is expanded, and key names in braces become the keystroke notation
// of key senders ("%" Alt, "^" Ctrl, "+" Shift, special characters braced).
//
// The expanded text holds outside input (document paths, the query): whoever
// runs it must pass it as an argument list, never through a shell.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr size_t kPlaceholderResultMax = 255;

// What the display-line exports last reported, for {LINENO} and {PAGE}.
struct PlaceholderState {
  int32_t line_asked = 0;
  int16_t page_reported = 0;
};
void Keyname_Note_Line(int32_t line);
void Keyname_Note_Page(int16_t page);

// The values a text is expanded with (the engine's current document, its
// reading position and the last find's query).
struct PlaceholderSource {
  bool reading = false;       // a document is open
  ShortString path;           // the current document's path
  ShortString stored_name;    // its record's name
  int32_t line = 0;
  int16_t page = 0;
  bool multi_page = false;
  ShortString query;
};
PlaceholderSource Keyname_Current_Source();

// Expands the placeholders of `text` (cut to `limit` characters).
ShortString Keyname_Expand_Placeholders(std::string_view text, const PlaceholderSource& src,
                                        size_t limit = kPlaceholderResultMax);
// Turns key names in braces and special characters into key-sender notation.
ShortString Keyname_Convert_Keys(std::string_view text);

// The exports' work: expanded (and for keys converted), trimmed.
ShortString Translate_Filenames_Text(std::string_view text);
ShortString Translate_Keynames_Text(std::string_view text);

}  // namespace kelm
