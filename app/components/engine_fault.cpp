/*
 * Recognises an engine error by the start of its text and gives it a kind and a number.
 * ClassifyEngineError puts the text on one line, cuts the "ERROR:" mark and takes the first table
 * row that fits; paths and return codes after the fixed part stay in the text but do not affect
 * the match. NumberedErrorText then puts the number in front for display.
 */
#include "app/components/engine_fault.h"

#include <cctype>

namespace kelm {

namespace {

struct FaultText {
  int number;
  const char* text;  // the start of the engine's fixed message
  TEngineFaultKind kind;
};

// The engine's messages that say something about the index itself.
constexpr FaultText kFaultTexts[] = {
    {313, "No references satisfied your search terms", TEngineFaultKind::kNothingFound},
    {2016, "No KELM index in directory", TEngineFaultKind::kNoIndex},
    {2021, "No KELM index in current directory or search path", TEngineFaultKind::kNoIndex},
    {2019, "Not an KELM index", TEngineFaultKind::kNotAnIndex},
    {2020, "This index was created using a different version of KELM", TEngineFaultKind::kOtherVersion},
    {2029, "Corruption detected in index", TEngineFaultKind::kDamaged},
    {2008, "Index updates incomplete - index is corrupt", TEngineFaultKind::kDamaged},
    {2017, "Error reading file KELM.IXC", TEngineFaultKind::kDamaged},
    {1002, "B-Tree I/O Error", TEngineFaultKind::kDamaged},
    {2026, "File read failure", TEngineFaultKind::kDamaged},
    {2009, "I/O Error", TEngineFaultKind::kDamaged},
    {2011, "File cannot be opened", TEngineFaultKind::kCannotOpen},
    {1005, "File will not open, possible security problem", TEngineFaultKind::kCannotOpen},
    {608, "Index is currently being updated - try later", TEngineFaultKind::kBusy},
    {609, "Index is currently in use by other users", TEngineFaultKind::kBusy},
    {649, "This portion of index currently changing - try again soon", TEngineFaultKind::kBusy},
};

// The text on one line: the engine's line breaks (CR and LF in any order)
// and runs of blanks become one blank.
std::string OneLine(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const bool space = c == '\r' || c == '\n' || c == '\t' || c == ' ';
    if (space) {
      // Blanks at the start are dropped because out is still empty.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Compares without regard to case; toupper is defined only for unsigned char values and EOF, hence
// the casts.
bool StartsWith(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (size_t i = 0; i < start.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(start[i])))
      return false;
  return true;
}

}  // namespace

TEngineFault ClassifyEngineError(std::string_view engine_text) {
  TEngineFault fault;
  fault.text = OneLine(engine_text);
  // The second OneLine removes the blank left after the colon. It builds a new string before the
  // assignment, so the view into the old text is still valid while it is read.
  if (StartsWith(fault.text, "ERROR:")) fault.text = OneLine(std::string_view(fault.text).substr(6));
  if (fault.text.empty()) {
    fault.kind = TEngineFaultKind::kNothingFound;
    return fault;
  }
  // The first fit wins, so a message that begins like a longer one must stand after it. With no
  // fit the fault stays kOther with number 0.
  for (const FaultText& f : kFaultTexts) {
    if (!StartsWith(fault.text, OneLine(f.text))) continue;
    fault.kind = f.kind;
    fault.number = f.number;
    break;
  }
  return fault;
}

std::string NumberedErrorText(const TEngineFault& fault) {
  return fault.number == 0 ? fault.text : "Error " + std::to_string(fault.number) + ": " + fault.text;
}

}  // namespace kelm
