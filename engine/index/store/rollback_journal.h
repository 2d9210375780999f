// The rollback journal of an index folder: KELM.JNL beside the index files.
//
// While an update runs, the first write into each 64-byte unit of KELM.IXA,
// KELM.IXB or KELM.IXC that lies inside the file's size at the start of the
// run first saves the unit's original bytes in the journal; the journal is
// synced before any such unit is overwritten. (Most writes of an update are a
// 6-byte link or entry, or one block: a unit saves what they overwrite with
// little beside it, and adjacent units go in one record.) Writes beyond the original
// sizes need nothing: the rollback cuts the files back. The run holds the
// journal open from its start to its end (that open is the index's update
// lock); the end of a successful run syncs the index files, empties the
// journal and removes it.
//
// An open that finds a journal nobody holds (its run died, or failed before
// undoing itself) rolls it back first: the saved pages are written back, the
// files cut to their original sizes and synced, and the journal removed. A
// journal of a CREATE or REINDEX saves nothing; rolling it back marks the new
// index as an unfinished creation (header byte 42 = 2), or removes the index
// files when the creation died before writing its header.
//
// To keep the syncs few, a unit saved since the last sync is held in memory
// (its new bytes, served to reads of this process) and written to the file
// only after the journal has been synced: at the next sync, which comes when
// enough units wait (then on a thread of its own while the run goes on: its
// units still serve reads until they are out), and before any flush, cut or
// close of an index file. A unit saved before the last sync is held the same
// way when it is written again, so that the writes go out together: in file
// order, adjacent units in one transfer. In a shared index ("Concurrent Set")
// other processes read the files while the update runs, so there writes go
// straight to the file, and the first write into a unit journals the unsaved
// units of its whole window (256 KB) and syncs once, ahead of the writes near
// it that an update makes next.
//
// Journal file layout (little-endian):
//   header, 64 bytes:
//     0  8 bytes  "KELMJNL" + 0x01
//     8  uint32   kind: 1 rollback, 2 creation
//    12  3 x int64 original sizes of KELM.IXA, KELM.IXB, KELM.IXC (-1: absent)
//    36  uint32   checksum of bytes 0..35
//    40  24 bytes reserved (0)
//   then records, each 17 bytes followed by its data:
//     0  byte     file letter 'A', 'B' or 'C'
//     1  int64    byte position in that file
//     9  uint32   length of the data (1..4096; adjacent units in one record)
//    13  uint32   checksum of bytes 0..12 and the data
// A record that is cut short or fails its checksum ends the journal: its page
// had not been overwritten yet. An empty journal means the run finished.
//
// A run that makes the index again (an update that rebuilds) keeps the old
// files whole instead of journaling every byte: a first record of letter 'S'
// (position 0, its data the letters "ABC") is synced, then each file is
// renamed to KELM-OLD.IXA, .IXB, .IXC and the run writes new files in their
// place, unjournaled. The rollback renames back each file still aside (one
// not renamed yet is the original where it stands); the commit removes them
// after the journal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/index/store/journal_layout.h"

namespace kelm {

enum class JnlKind : uint32_t { kRollback = kJnlKindRollback, kCreation = kJnlKindCreation };

// Starts the journal of the index at base ("<folder>KELM") for a run, or joins
// the one this instance already runs there; false after reporting. Every true
// Jnl_Begin is matched by a Jnl_End; the outermost one finishes the journal:
// commit (the files were synced, the journal goes) or roll back.
bool Jnl_Begin(std::string_view base, JnlKind kind);
void Jnl_End(bool commit);
bool Jnl_Active();
// A run whose journal can no longer be finished in place (a fatal error on
// the way out): no further write reaches the index files, and the journal is
// left for the next open to roll back.
void Jnl_Abandon();
// Sets the index files aside whole (see above) for a run that makes them
// again: true once they are, and the files are gone from their names. False
// with nothing changed where that cannot be had (a shared index, whose
// readers read the originals through the journal; a file open or missing; a
// journal that already holds records): the caller then cuts the files
// under the journal. False after reporting when a rename failed midway (the
// run fails; its rollback puts them back).
bool Jnl_Set_Aside();

// What an open found. kLive: another open (any process) holds the journal:
// its run is alive. kOwn: this instance's run.
enum class JnlFound { kNone, kOwn, kLive, kRolledBack };
// Looks for the journal of base and rolls back one that nobody holds.
// Reports a failed rollback (the files stay as they were, the journal too).
JnlFound Jnl_Recover(std::string_view base);
// Whether an update of the index at base runs now (its journal is held by an
// open other than this instance's run); changes nothing.
bool Jnl_Update_Running(std::string_view base);
// Whether that update is a creation (CREATE, REINDEX): its index is not whole
// until it ends.
bool Jnl_Creation_Running(std::string_view base);

// Holds a journal for one scope: the outermost scope commits when commit() was
// called, and rolls back otherwise (an error, an exception).
class JnlScope {
 public:
  JnlScope(std::string_view base, JnlKind kind) : begun_(Jnl_Begin(base, kind)) {}
  ~JnlScope();
  JnlScope(const JnlScope&) = delete;
  JnlScope& operator=(const JnlScope&) = delete;
  bool begun() const { return begun_; }
  void commit() { commit_ = true; }

 private:
  bool begun_;
  bool commit_ = false;
};

// For tests: the units held back before a sync goes ahead on its own thread
// (0: kJnlMaxPendingUnits).
void Jnl_Set_Held_Limit_For_Test(int units);
// For tests: the syncs of the running journal so far (0 without one).
int64_t Jnl_Syncs_For_Test();

}  // namespace kelm
