// Takes the input as lines of KELM.CFG and of option files: each line is
// interpreted as the readers do (with the error flag cleared in between, so
// every line is reached), rules are put in their groups, and every rule's text
// is read back as a rule line. Nothing may crash or break the group ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/core/error.h"
#include "engine/core/config/index_config.h"
#include "engine/core/config/index_rules.h"
#include "engine/core/instance_state.h"
#include "engine/core/config/option_keywords.h"

namespace {

void CheckGroups() {
  kelm::TIndexConfig& c = kelm::Cfg();
  int total = 0;
  for (const auto& g : c.groups) {
    if (!g.has_rules) continue;
    if (g.first < 1 || g.last < g.first || g.last > c.rule_count()) abort();
    total += g.last - g.first + 1;
  }
  if (total != c.rule_count()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelm::StateSet set;
  kelm::SetCurrentStateSet(&set);
  kelm::Cfg().folder = "C:\\IDX";
  std::string_view in(reinterpret_cast<const char*>(data), size);
  while (!in.empty()) {
    const size_t nl = in.find('\n');
    const std::string_view line = in.substr(0, nl);
    in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
    kelm::Err_Set_Flag(false);
    if (auto rule = kelm::Cfg_Parse_Line(line)) {
      if (kelm::Cfg().rule_count() < kelm::kCfgMaxRules) kelm::Cfg_Insert_Rule(0, *rule);
    }
    kelm::Err_Set_Flag(false);
    kelm::Def_Process_Option(line);
    kelm::Err_Set_Flag(false);
    kelm::Rule_Find_For_File(line);
    kelm::Rule_Folder_Has_Rules(line, nullptr);
    CheckGroups();
  }
  kelm::TIndexConfig& c = kelm::Cfg();
  for (int16_t n = 1; n <= c.rule_count(); ++n) {
    kelm::Err_Set_Flag(false);
    kelm::Cfg_Parse_Line(kelm::Cfg_Rule_Text(c.rules[n - 1], true).view());
  }
  kelm::Err_Set_Error_Prefix_Always(false);
  kelm::SetCurrentStateSet(nullptr);
  return 0;
}
