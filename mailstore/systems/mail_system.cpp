/*
 * Forwards the document-name rule and maps rendered bytes to reader codes, carrying the line-end
 * mark between calls in the caller's TMailReadState.
 */
#include "mailstore/systems/mail_system.h"

#include "mailstore/systems/mail_doc_name.h"

namespace kelm::mail {

std::string TMailSystem::MakeDocName(std::string_view Display, std::string_view Key) {
  return MakeMailDocName(Display, Key);
}

std::string TMailSystem::ExtractDocKey(std::string_view Name) { return ExtractMailDocKey(Name); }

int32_t MapMailChar(uint8_t c, TMailReadState& State) {
  if (c == '\r') return KELMU_CODE_NOTHING;
  if (c == '\n') {
    const int32_t code = State.after_line_feed == 1 ? KELMU_CODE_PARAGRAPH_END : KELMU_CODE_LINE_END;
    State.after_line_feed = 1;
    return code;
  }
  // A zero byte passes but keeps the mark: LF, 0, LF still gives 13, 0, 14.
  if (c != 0) State.after_line_feed = 0;
  return c;
}

}  // namespace kelm::mail
