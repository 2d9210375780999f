// Link rewriting in the copy of a compiled-help page: the links, pictures,
// backgrounds, style sheets and frames that point into the CHM file become
// "mk:@MSITStore:<file>::/<stream>" addresses, so that a viewer of the copy
// still finds them inside the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelm {

// The longest tag that is rewritten (a short string's length).
constexpr size_t kChmTagMax = 255;

// One tag from "<" to ">" (cut to kChmTagMax characters) as the copy writes
// it. An a, img, body, link or frame tag is rebuilt from its known attributes
// alone, in a fixed order; a link attribute whose value names a stream of
// `streams` (inner paths) is written as that stream's address in `chm_path`.
// The rebuilt tag always ends with ">" and is not cut.
std::string Chm_Rewrite_Links(std::string_view tag, const std::vector<std::string>& streams,
                              std::string_view chm_path);

// A tag still open between two pieces of a page.
struct TChmCopyState {
  std::string tag;       // collected from its "<"
  bool passing = false;  // longer than kChmTagMax: copied until its ">"
};

// Copies a piece of page bytes, passing each tag through Chm_Rewrite_Links;
// bytes outside tags are copied unchanged. The page's last piece passes
// `last`, which writes a tag left open as collected. A tag longer than
// kChmTagMax is copied unchanged: a cut one would lose its ">" and the page's
// text after it.
std::string Chm_Copy_Page_Bytes(std::string_view bytes, TChmCopyState& state, bool last,
                                const std::vector<std::string>& streams, std::string_view chm_path);

}  // namespace kelm
