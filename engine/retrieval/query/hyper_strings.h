// Reducing a sentence to a query: its significant words (not common in the
// index, with synonyms or found at the start of some indexed word), each as
// a stem term, joined by paragraph proximity (" \\ "). The plain-language
// find and Translate_HyperString use it.
#pragma once

#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr char kHyperSeparator[] = " \\\\ ";  // blank, two backslashes, blank
constexpr char kHyperMarker = '\2';
constexpr size_t kHyperJoinLimit = 60;
constexpr size_t kHyperResultMax = 70;
constexpr size_t kHyperKeptMax = 80;
constexpr size_t kHyperInputMax = 128;

// The current reduced sentence of the instance (at most 80 characters).
struct HyperStringState {
  ShortString reduced;
};
HyperStringState& Hyper_State();

// The reduction, prefixed with the marker byte 2 when not empty; needs an
// open database (error 200 otherwise).
ShortString Hyper_Translate_String(std::string_view sentence);
// The work of Translate_HyperString: the input trimmed and cut to 128
// characters, the marker removed.
ShortString Translate_Hyper_String(std::string_view text);

}  // namespace kelm
