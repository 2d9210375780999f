/*
 * Keeps at most one temporary file in the instance state, under a key, and shares it through
 * shared_ptr holds. Zip_Keep_Copy takes a file only while Zip_Keep_Copies has turned keeping on,
 * and Zip_Kept_Copy then finds it by the same key. Replacing the copy or turning keeping off drops
 * only the state's own hold, so the file lives until the last holder lets go.
 */
#include "engine/input/zip/zip_kept_copy.h"

#include <string>

#include "engine/core/files/temp_files.h"
#include "engine/core/instance_state.h"
#include "platform/fs/file_ops.h"

namespace kelm {

struct ZipKeptCopy {
  std::string key;
  ShortString temp;
  ZipKeptCopy(std::string_view k, const ShortString& t) : key(k), temp(t) {}
  ~ZipKeptCopy() {
    if (!Path_Temp_File_Remove(temp.view())) plat::DeleteFile(temp.view());
  }
  ZipKeptCopy(const ZipKeptCopy&) = delete;
  ZipKeptCopy& operator=(const ZipKeptCopy&) = delete;
};

namespace {

// A copy of the state (a worker's, a new instance's) starts without a kept
// copy and keeps none until its own run: the copy belongs to the run that
// made it.
struct KeptCopyState {
  std::shared_ptr<const ZipKeptCopy> kept;
  bool on = false;
  int made = 0;
  KeptCopyState() = default;
  KeptCopyState(const KeptCopyState& other) : made(other.made) {}
  // Assigning over a state drops its own hold, which deletes the file if nobody else has one.
  KeptCopyState& operator=(const KeptCopyState& other) {
    kept.reset();
    on = false;
    made = other.made;
    return *this;
  }
};
KeptCopyState& Kept() { return State<KeptCopyState>(); }

}  // namespace

void Zip_Keep_Copies(bool on) {
  KeptCopyState& k = Kept();
  k.on = on;
  if (!on) k.kept.reset();
}

ZipCopyHold Zip_Kept_Copy(std::string_view key) {
  const KeptCopyState& k = Kept();
  // A file that has vanished from the disk counts as a miss.
  if (!k.kept || k.kept->key != key || !plat::FileExists(k.kept->temp.view())) return nullptr;
  return k.kept;
}

ZipCopyHold Zip_Keep_Copy(std::string_view key, const ShortString& temp) {
  KeptCopyState& k = Kept();
  if (!k.on) return nullptr;
  // The new copy is built before the old hold goes, so a failed allocation leaves the old one
  // kept.
  k.kept = std::make_shared<const ZipKeptCopy>(key, temp);
  ++k.made;
  return k.kept;
}

const ShortString& Zip_Copy_Path(const ZipKeptCopy& copy) { return copy.temp; }

bool Zip_Is_Kept_Copy(std::string_view path) {
  const KeptCopyState& k = Kept();
  return k.kept && !path.empty() && k.kept->temp.view() == path;
}


int Zip_Kept_Copies_Made() { return Kept().made; }

}  // namespace kelm
