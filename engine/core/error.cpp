// Provisional: stores the first error's code and detail; the full message table
// and text composition replace this.
#include "engine/core/error.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/instance_state.h"

namespace kelm {

namespace {
struct ErrorState {
  char text[240] = {};
  bool flag = false;
};
}  // namespace

void Err_Report(int16_t code, std::string_view detail) {
  auto& st = State<ErrorState>();
  st.flag = true;
  std::string text = " " + std::to_string(code) + ": " + std::string(detail);
  if (code == kErrMemory || code == kErrInternal) throw FatalError(code, text);
  if (st.text[0] == '\0') std::snprintf(st.text, sizeof st.text, "%s", text.c_str());
}

void Err_Internal(std::string_view tag) {
  Err_Report(kErrInternal, tag);
  throw FatalError(kErrInternal, std::string(tag));
}

bool Err_Flag() { return State<ErrorState>().flag; }
void Err_Set_Flag(bool on) { State<ErrorState>().flag = on; }

}  // namespace kelm
