// Document properties of compound files: the two property-set streams
// ("\x05SummaryInformation", "\x05DocumentSummaryInformation") read into a
// summary text of "name: value" paragraphs and, with meta titles, the title.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/core/files/storage.h"

namespace kelm {

constexpr size_t kOleSummaryMax = 4095;  // the summary text, its NUL aside
constexpr size_t kOleValueMax = 3000;    // one property's value
constexpr size_t kOleTitleMax = 150;

// Reads both streams of `storage`. With `collect`, every property with a
// value is appended to `summary` as name, ": ", value and code 14, followed
// (when anything was) by a separator line; with `get_title`, a property named
// "Title" becomes the document's title.
void Ole2_Read_Summary(TStgStorage storage, bool collect, bool get_title, std::string& summary);
// One property-set stream, given as its bytes.
void Ole2_Read_Property_Set(std::string_view stream, bool is_document_summary, bool collect, bool get_title,
                            std::string& summary);

}  // namespace kelm
