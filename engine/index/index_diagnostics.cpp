#include "engine/index/index_diagnostics.h"

#include "engine/core/error.h"

namespace kelm {

// Stand-in until the sub-commands land.
void Sup_Dispatch(std::string_view sub, std::string_view, std::string_view) {
  (void)sub;
  Err_Report(kErrInvalidUtility, {});
}

}  // namespace kelm
