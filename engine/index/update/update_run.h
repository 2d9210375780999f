// The update run: UPDATE and ADD (scan, de-index, concord). The words of the
// running command come from the administration dispatcher (Zud_Word):
//   UPDATE [PRESORT NAME|PATH [REVERSE] | NODB], ADD (the same options).
// CREATE and REINDEX run it after creating the index (unless NOUPDATE).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/error_codes.h"
#include "engine/index/store/rollback_journal.h"

namespace kelm {

constexpr int32_t kMaxIndexRecords = 0x1FFFFF0;

// Zud_Check_Updatable: the current folder holds a configured, unchained index;
// one whose files are missing, or whose creation did not finish, is created
// first under a creation journal that the caller holds for the whole run.
bool Zud_Check_Updatable(std::optional<JnlScope>& creation);
// The base of the current folder's index files ("...\KELM").
std::string Zud_Index_Base();
// After a run that changed the index: the OCR dictionary erased, and built
// again when the configuration asks for it.
void Zud_Refresh_Ocr_Dictionary();

// The handler of UPDATE; ADD sets the dispatcher's ADD flag and runs it.
// `verify` is the whole check of the index (SUPPORT CHECK's, without its
// lines), which lies above the run: an index it fails is refused before
// anything changes.
void Zud_Update(bool (*verify)());
void Zud_Add(bool (*verify)());

}  // namespace kelm
