// An archive that is a part of another document (a mail attachment) is copied
// out to be read; its members are documents of their own, read one after
// another. The copy made for the first member serves the next ones: one copy
// is kept, by a key that names the attachment (and, where it has one, the
// state of the file it came from), until another attachment is wanted, the
// run ends or the instance goes. A member fetched ahead of its reading holds
// the copy it was given, so that a newer kept copy does not take it away.
#pragma once

#include <memory>
#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

struct ZipKeptCopy;  // deletes its file when the last hold goes
using ZipCopyHold = std::shared_ptr<const ZipKeptCopy>;

// Copies are kept while a run reads (an open on its own, a viewer's, keeps
// none: its copy goes at its close). Turning it off lets go of the copy.
void Zip_Keep_Copies(bool on);

// A hold on the kept copy when it is the one of `key`; null otherwise.
ZipCopyHold Zip_Kept_Copy(std::string_view key);
// Keeps `temp` (a temporary file, now owned here) as the copy of `key`, and
// lets go of the copy kept before (deleted with its last hold). Null, and
// `temp` left to the caller, when copies are not kept.
ZipCopyHold Zip_Keep_Copy(std::string_view key, const ShortString& temp);
const ShortString& Zip_Copy_Path(const ZipKeptCopy& copy);
// Whether `path` is the copy kept now (its reader must not delete it at close).
bool Zip_Is_Kept_Copy(std::string_view path);
// How many copies this instance has kept (each one write of an attachment).
int Zip_Kept_Copies_Made();

}  // namespace kelm
