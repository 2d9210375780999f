// The state a reader of a shared index reads: one state from the start of a
// find to the start of the next, never a mixture of an update's bytes with
// those it has not yet written.
//
// An update of a shared index writes into the files at once, but only after
// its rollback journal (rollback_journal.h) holds the original bytes of every
// range it overwrites or cuts off; the journal goes only after the index files
// were synced at its end (the commit), or after they were rolled back. So the
// state as it stood before the update is always the files' bytes with the
// journal's originals laid over them, cut to the sizes the journal's header
// gives. A reader reads in one of these modes, chosen between finds:
//
//   plain: no journal. The files as they are. The find's answer holds when
//     afterwards no journal has appeared and the files still have the
//     identity, size and change time they had before it; else the find is
//     made again.
//   journal: the state before the running (or killed) update. Each read takes
//     the files' bytes first, then brings its list of the journal's records up
//     to date and lays their originals over the bytes. Since a record is in
//     the journal before its range is overwritten, a range the read found
//     changed is always covered by then. A journal that has been emptied (its
//     update committed or was rolled back) can no longer give that state:
//     the read fails as "index busy" and the find is made again, in the new
//     state.
//   busy: the journal of a creation (there is no earlier state), or one that
//     cannot be read: every read fails as "index busy".
//
// Readers thus see an update's work only once it is committed, and never that
// of an update that a kill then rolls back.
#pragma once

#include <string_view>

namespace kelm {

// Opens of a shared index by a reader that meet a state that went under them.
constexpr int kSnapOpenAttempts = 3;

// A reader of the shared index at base ("<folder>KELM") opens: its index
// files read through the snapshot from now on; the mode is chosen now.
void Snap_Start(std::string_view base);
// The reader closed; reads are plain reads of the files again.
void Snap_Stop();
bool Snap_Active();
// Between finds: chooses the mode again (a journal appeared, went or changed).
void Snap_Refresh();
// Whether the state read since the last refresh still holds: no read failed
// for a change of state, and in plain mode nothing wrote the files.
bool Snap_Held();
// Reads come from a state that no update changes (journal mode): entry locks
// of the updater need not be waited for.
bool Snap_Fixed();

}  // namespace kelm
