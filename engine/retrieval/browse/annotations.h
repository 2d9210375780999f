// Annotations of an open document: notes, pictures, links, stored queries and
// outside data sources attached to places in it. They live beside the
// document in a text file named like it with the extension ".ANN" (or under
// the annotation drive), are loaded when first asked for, edited in memory
// through the annotation exports and written back on request. The store
// belongs to the document's slot: closing the document drops it unwritten.
// A document may also have a companion image: the same base name with a
// picture extension.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/strings/short_string.h"

namespace kelm {

// TAnnotationEntry (528 bytes):
//     0 int32    line of the document
//     4 int32    column
//     8 int32    kind (kAnno*)
//    12 516      body; offsets below are from the body's start
// Body texts are length-prefixed (a length byte, then the characters):
//     0 string[127]  icon name                              all kinds
//   128 uint16       note text length (at most 32768)       NOTE
//   130 uint16       note text pages (at most 16)           NOTE
//   132 16 x uint16  note text page numbers (2048 a page)   NOTE
//   128 string[255]  picture path, link target or query     GRAPHIC, HYPER, QUERY
//   129 string[128]  data-source text                       DDA
//   258 string[128]  data-source path                       DDA
//   387 string[128]  data-source parameter line             DDA
constexpr size_t kAnnoEntrySize = 528;
constexpr size_t kAnnoIndexEntrySize = 12;
constexpr size_t kAnnoBodySize = kAnnoEntrySize - kAnnoIndexEntrySize;
constexpr size_t kAnnoBodyIcon = 0, kAnnoIconMax = 127;
constexpr size_t kAnnoBodyTextLength = 128, kAnnoBodyTextPages = 130, kAnnoBodyPageNumbers = 132;
constexpr size_t kAnnoBodyTarget = 128, kAnnoTargetMax = 255;
constexpr size_t kAnnoBodyDdaText = 129, kAnnoBodyDdaPath = 258, kAnnoBodyDdaParam = 387, kAnnoDdaMax = 128;
static_assert(kAnnoBodyTarget + 1 + kAnnoTargetMax <= kAnnoBodySize);
static_assert(kAnnoBodyDdaParam + 1 + kAnnoDdaMax == kAnnoBodySize);

constexpr int32_t kAnnoNote = 0, kAnnoGraphic = 1, kAnnoDda = 2, kAnnoQuery = 3, kAnnoHyper = 4, kAnnoDeleted = 6;
constexpr int kAnnoMaxEntries = 850;
constexpr size_t kAnnoIndexPageSize = kAnnoMaxEntries * kAnnoIndexEntrySize;  // 10200
constexpr size_t kAnnoTextPageSize = 2048;
constexpr int kAnnoMaxTextPages = 16;
constexpr int32_t kAnnoTextMax = kAnnoMaxTextPages * kAnnoTextPageSize;  // 32768
// The note-text store of a document holds at most this many pages; a page
// number must fit the body's uint16.
constexpr size_t kAnnoStorePagesMax = 2 * kAnnoMaxEntries * kAnnoMaxTextPages;
// Get_Annotation_Entry_Text writes from the caller's second byte: a full
// note, every CR followed by LF, and the NUL need this many bytes.
constexpr size_t kAnnoEntryTextBuffer = 2 * kAnnoTextMax + 2;
constexpr char kAnnoHeader[] = "KELM Document Annotation File";

struct TAnnoEntry {
  int32_t line = 0;
  int32_t column = 0;
  int32_t kind = 0;
  std::array<uint8_t, kAnnoBodySize> body{};
};

// The annotation store of the open document (one per document slot).
struct AnnoState {
  bool located = false;  // the companion image was looked for
  bool loaded = false;
  bool changed = false;
  ShortString base;   // the annotation file without ".ANN"
  ShortString image;  // the companion image; empty when none
  std::vector<TAnnoEntry> entries;
  std::vector<std::array<char, kAnnoTextPageSize>> text_pages;
};
AnnoState& Anno_State();

// Body texts.
ShortString Anno_Body_Text(const TAnnoEntry& e, size_t offset, size_t max);
void Anno_Set_Body_Text(TAnnoEntry& e, size_t offset, size_t max, std::string_view text);
// Note text (lines separated by CR) through the entry's page numbers in the
// store; pages that are not in the store end it.
std::string Anno_Get_Text(const AnnoState& s, const TAnnoEntry& e);
// Replaces the note text: pages are taken anew from the store. Characters
// beyond 32768 (or beyond a full store) are cut; false when cut.
bool Anno_Set_Text(AnnoState& s, TAnnoEntry& e, std::string_view text);

// The .ANN file. Parsing stops at the first invalid entry line (false, with
// the line); the entries before it stay. A text without the header loads
// nothing (and is no error).
bool Anno_Parse_File(std::string_view text, AnnoState& s, std::string* bad_line);
// The written form (lines without their CR LF); no line when no entry is
// written (the file is then deleted).
std::vector<std::string> Anno_File_Lines(const AnnoState& s);
ShortString Anno_Make_Relative_Path(std::string_view path, std::string_view folder);
ShortString Anno_Make_Full_Path(std::string_view path, std::string_view folder);

// The companion-image extensions in the order they are tried: the 16 of the
// default list, then GRAPHTYPE=EXTERNAL's, at most 32.
std::vector<ShortString> Docimage_Extensions();

// KELM_Multiplex code 103: the companion image of a document that is not
// open (its path and stored name); its annotations are read on the way.
ShortString Docimage_Locate_For(std::string_view path, std::string_view stored_name);

// Makes a folder and its missing parents; false when it cannot be made.
bool Anno_Ensure_Directory(std::string_view folder);

// The exports' work for the current slot. Entry numbers outside 1..count
// (0 appends for Set) give error 2000.
int16_t Anno_Get_Index_Page(uint8_t* page, ShortString& image);
void Anno_Get_Entry(int32_t n, uint8_t out[kAnnoEntrySize]);
void Anno_Set_Entry(int32_t n, const uint8_t in[kAnnoEntrySize]);
// `out` must hold kAnnoEntryTextBuffer bytes.
void Anno_Get_Entry_Text(const uint8_t entry[kAnnoEntrySize], char* out);
void Anno_Set_Entry_Text(uint8_t entry[kAnnoEntrySize], std::string_view text);
int32_t Anno_Changed_Status(ShortString& path);
void Anno_Write_Back();
// The indexed document an annotation file belongs to; empty when none.
ShortString Anno_Find_Document(std::string_view annotation_file);

}  // namespace kelm
