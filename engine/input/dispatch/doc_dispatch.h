// The reader dispatcher: turns a path and a format code into an open document
// (detection, pre-open steps, reader binding, source open, header test, first
// code) and closes it again, removing exactly what the open made. The routines
// it gives the readers and the line layer are declared below them, in
// engine/input/reader_registry.h; these are for the update run.
#pragma once

#include <memory>

#include "engine/core/strings/short_string.h"
#include "engine/input/reader_state.h"

namespace kelm {

// Whether a document of this path and format may be read on a thread apart
// from the engine's caller: read by the engine's own readers alone, with no
// mail store, outside module, registered reader or step, member extraction
// (busy pings) or remote fetch. A format to be detected is not known here: no.
bool Doc_Can_Read_Apart(const ShortString& path, TDocumentFormat format);
// A mail-store document (a message, format 53, or an attachment of a known
// format): whether what its open asks of the library may be fetched ahead of
// its turn. kAtTurn: no, its open asks the library itself; kApart: on a
// thread apart working in a copy of this one's state (in scan order, one
// item at a time); kHere: on this thread (an archive member shares its
// attachment's copy kept by this thread's run).
enum class MailFetch { kAtTurn, kApart, kHere };
MailFetch Doc_Mail_Fetch(const ShortString& path, TDocumentFormat format);
// Fetches it (Doc_Mail_Fetch said kApart or kHere). `apart`: the open, given
// the preload (MailPreloadScope), may then run on a thread apart.
struct MailPreload;
struct DocMailPreload {
  std::unique_ptr<MailPreload> preload;
  bool apart = false;
};
DocMailPreload Doc_Preload_Mail(const ShortString& path, TDocumentFormat format);

}  // namespace kelm
