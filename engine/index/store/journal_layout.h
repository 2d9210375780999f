// The sizes of the rollback journal KELM.JNL and of what it holds back
// (its layout and rules: rollback_journal.h).
#pragma once

#include <cstdint>

namespace kelm {

constexpr char kJournalExtension[] = ".JNL";
constexpr int kJnlSaveUnit = 64;
constexpr int kJnlMaxRecordData = 4096;
constexpr int kJnlHeaderSize = 64;
constexpr int kJnlRecordHead = 17;
// A shared index journals the unsaved units around a unit in one sync: the
// aligned window of this many units (256 KB) that holds it.
constexpr int64_t kJnlSharedWindowUnits = 4096;
// Units held back before a sync (128 bytes each at most; as many again while
// the last sync still flies).
constexpr int kJnlMaxPendingUnits = 131072;
// The header byte of KELM.IXB (offset 42) that marks an unfinished creation.
constexpr uint8_t kUpdatingCreation = 2;

}  // namespace kelm
