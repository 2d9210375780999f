#include "engine/index/scan/unc_scan.h"

#include <algorithm>
#include <string>

#include "engine/core/error.h"
#include "engine/core/config/format_registry.h"
#include "engine/core/config/index_config.h"
#include "engine/index/scan/scan_walk.h"

namespace kelm {

namespace {

// A rule's share: the two levels after the group's root "." (server, share).
// A rule that names no share names no root.
bool Rule_Root(const TIndexRule& rule, ShortString* root) {
  if (rule.levels.size() < 3 || rule.levels[0].view() != ".") return false;
  *root = rule.levels[1] + "\\" + rule.levels[2].view() + "\\";
  return true;
}

}  // namespace

std::vector<ShortString> Scan_Unc_Roots() {
  TIndexConfig& c = Cfg();
  std::vector<ShortString> roots;
  const TRuleDriveGroup& g = c.group(kGroupNetwork);
  if (!g.has_rules) return roots;
  for (int16_t n = g.first; n <= g.last && n <= c.rule_count(); ++n) {
    const TIndexRule& r = c.rules[n - 1];
    ShortString root;
    if (r.format == kFmtByPass || !Rule_Root(r, &root)) continue;
    if (std::find(roots.begin(), roots.end(), root) != roots.end()) continue;
    if (roots.size() == kScanUncMaxRoots) {
      // Said, so that a share the rules name is never left out silently.
      Scan_Report("UNC share not scanned - more than 50 shares named: \\\\" + root.str());
      continue;
    }
    roots.push_back(root);
  }
  return roots;
}

void Scan_Unc_Shares() {
  const std::vector<ShortString> roots = Scan_Unc_Roots();
  Scan_Debug_Log("UNC SCAN");
  for (const ShortString& root : roots) {
    if (Err_Flag()) break;
    Cfg().current_group = kGroupNetwork;
    Scan_Debug_Log("  UNC " + root.str());
    Scan_Tree("\\\\" + root.str());
  }
}

}  // namespace kelm
