// The sizes of the rollback journal KELM.JNL, the places of its header's
// fields, its checksum, and what it holds back (its layout and rules:
// rollback_journal.h). Its writer and the readers' snapshot share them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelm {

constexpr char kJournalExtension[] = ".JNL";
constexpr int kJnlSaveUnit = 64;
constexpr int kJnlMaxRecordData = 4096;
constexpr int kJnlHeaderSize = 64;
constexpr int kJnlRecordHead = 17;
constexpr char kJnlMagic[8] = {'K', 'E', 'L', 'M', 'J', 'N', 'L', 1};
constexpr int kJnlOffKind = 8;
constexpr int kJnlOffSizes = 12;
constexpr int kJnlOffChecksum = 36;
constexpr int kJnlOffReserved = 40;
static_assert(kJnlOffChecksum + 4 == kJnlOffReserved && kJnlOffReserved + 24 == kJnlHeaderSize);
// The places of a record's head: its file letter, the byte position in that
// file, the length of its data and the checksum of head and data.
constexpr int kJnlRecLetter = 0;
constexpr int kJnlRecPosition = 1;
constexpr int kJnlRecLength = 9;
constexpr int kJnlRecChecksum = 13;
static_assert(kJnlRecChecksum + 4 == kJnlRecordHead);
// The kinds of a journal's header.
constexpr uint32_t kJnlKindRollback = 1;
constexpr uint32_t kJnlKindCreation = 2;
// The record that sets the index files aside whole (its data: the letters of
// the files set aside), only ever the journal's first; and the name they are
// kept under until the run ends: "<folder>KELM-OLD.IXA".
constexpr char kJnlAsideLetter = 'S';
constexpr char kJnlAsideStem[] = "-OLD";

// The checksum of the header and of each record (FNV-1a, 32 bits); h chains
// a record's head into its data.
inline uint32_t Jnl_Checksum(const uint8_t* p, size_t n, uint32_t h = 2166136261u) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}
// A shared index journals the unsaved units around a unit in one sync: the
// aligned window of this many units (256 KB) that holds it.
constexpr int64_t kJnlSharedWindowUnits = 4096;
// Units held back before a sync (128 bytes each at most; as many again while
// the last sync still flies).
constexpr int kJnlMaxPendingUnits = 131072;
// The header byte of KELM.IXB (offset 42) that marks an unfinished creation.
constexpr uint8_t kUpdatingCreation = 2;

}  // namespace kelm
