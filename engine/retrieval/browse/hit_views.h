// HTML hit views of an open document. The page view renders a record of a
// data source (an SQL row, an XML record, a Notes document) through the
// template the index administrator wrote; the hit page writes the document's
// display lines as a temporary HTML file, each hit highlighted and linked to
// the hits before and after it. Both mark hits with the hit navigation
// snippets:
//
//   0 no previous hit    2 hit start   4 next-hit link   6 linked hit start
//   1 previous-hit link  3 hit end     5 no next hit     7 linked hit end
//
// Templates, in the index folder, for a data source D: "KELM_" D "_document",
// D "_template" or "KELM_" D "_template", with ".html", ".htm" or ".xml" (an
// XML template), the first that exists; "_result" instead of "_document"
// once when KELM_Multiplex code 26 asked for it. "{NAME}" is the value of the
// record's field NAME, "{!NAME}" the value without hit marks; "*DATA SOURCE*",
// "*KEY*" and "*TITLE*" always exist. KELM.RSC (an INI file in the index
// folder) may give a data source's own "StartHit" and "EndHit" marks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/strings/short_string.h"
#include "engine/input/doc_tag.h"

namespace kelm {

constexpr int kHitSnippetCount = 8;
constexpr size_t kHitSnippetBytes = 256;

// Builds the eight snippets (Init_Instance, KELM_Multiplex code 39).
void Htmlview_Build_Hit_Snippets();
// Snippet n as built (%d where a hit number goes).
const std::string& Htmlview_Snippet(int n);
// Snippet kind 0..5 with its hit numbers; in linked marking (KELM_Multiplex
// code 35) kinds 2 and 3 are snippets 6 and 7.
std::string Htmlview_Format_Snippet(int kind, int hit, int next_hit = 0);
// A file URL of a path; an http address as it is.
std::string Htmlview_Path_To_Url(std::string_view path);

// The open document as the views read it: its display lines (1-based) with
// their hit marks, its record's title, its path.
struct HitViewSource {
  ShortString path;   // the stored path (a record's data source and key)
  ShortString title;
  int format = 0;     // the format it is read in: 50 and 66 carry their markup
  int32_t line_count = 0;
  std::function<ShortString(int32_t)> line;
};

// Renders the document (format 45, 62 or 63) into a page through its data
// source's template; true with `page` the page's temporary file.
bool Htmlview_Render_Document(const HitViewSource& doc, int format, ShortString& page, size_t length_limit = 255);

// Writes the document as a temporary hit page; its file name (empty when
// none can be made). The lines of a document read with its markup keep it,
// their first link made absolute; any other document's text is escaped.
ShortString Hithtml_Make_Temp_Page(const HitViewSource& doc);

// The line with its first link (the first of the attributes SRC, HREF and
// BACKGROUND that it holds) made absolute: against the address of a web
// document, else as a file URL below the document's drive or folder. Values
// that begin with "#" or hold ":" stay as they are; a changed value is
// written in double quotes and cannot end its attribute.
std::string Hithtml_Absolutize_Links(std::string_view line, std::string_view document_path);

}  // namespace kelm
