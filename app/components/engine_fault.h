// What an engine error says about the index a search reads: the programs
// word their own advice from it and show the engine's numbered error beside
// it. The engine's buffer carries only the text; its fixed messages name the
// error.
#pragma once

#include <string>
#include <string_view>

namespace kelm {

enum class TEngineFaultKind {
  kOther,         // a fault of the search itself (a malformed query, ...)
  kNothingFound,  // no fault: an empty result
  kNoIndex,       // no index has been made in the folder yet
  kDamaged,       // the index files are damaged: a rebuild mends them
  kNotAnIndex,    // the files are no index of this program
  kOtherVersion,  // an index of another version
  kCannotOpen,    // an index file cannot be opened (permissions, a folder in its place)
  kBusy,          // an update holds the index: trying again later answers
};

struct TEngineFault {
  TEngineFaultKind kind = TEngineFaultKind::kOther;
  int number = 0;    // the engine's error number, 0 when the text names none
  std::string text;  // the engine's text on one line, without its "ERROR:" mark
};

TEngineFault ClassifyEngineError(std::string_view engine_text);

// "Error 2029: Corruption detected ..." or the text alone when it has no number.
std::string NumberedErrorText(const TEngineFault& fault);

}  // namespace kelm
