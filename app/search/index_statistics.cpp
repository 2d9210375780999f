/*
 * Reads an index header from disk and judges, together with the index files and the run journal,
 * whether a search can use the index. AnyIndexBuilt tries folder after folder through
 * IndexIsBuilt, which needs a readable header and then rules out a failed first run. Nothing is
 * cached, so each call sees the files as they are now.
 */
#include "app/search/index_statistics.h"

#include <cstring>
#include <fstream>
#include <unistd.h>

#include "app/components/kelm_document.h"
#include "app/program/program_text.h"
#include "app/program/run_journal.h"
#include "platform/ini/profile.h"

namespace kelm {

namespace {

// Copies instead of casting the pointer, since offsets such as 325 are not aligned for a 32-bit
// read.
template <typename T>
T At(const char* header, size_t offset) {
  T v;
  std::memcpy(&v, header + offset, sizeof v);
  return v;
}

// An unset date becomes -1, the same value an unreadable header leaves.
TDateTime DateOrNone(uint32_t stamp) {
  const TDateTime d = DosToDateTime(stamp);
  return d == 0 ? -1 : d;
}

}  // namespace

// The full 431 bytes are required although the last field used ends at byte 339. valid is set
// last, so each early return leaves the defaults.
TKELMIndexStatistics::TKELMIndexStatistics(const std::string& index_folder) : folder(index_folder) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += "KELM.IXB";
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  char header[kIndexHeaderRead];
  if (!in.read(header, sizeof header)) return;  // short: unreadable
  created = DateOrNone(At<uint32_t>(header, 34));
  last_updated = DateOrNone(At<uint32_t>(header, 38));
  documents = At<int32_t>(header, 325);
  count2 = At<int32_t>(header, 329);
  count3 = At<int32_t>(header, 333);
  count4 = At<uint16_t>(header, 337);
  valid = true;
}

namespace {

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

bool IndexHoldsAFailedFirstRun(const std::string& index_folder) {
  const std::string folder = WithSlash(index_folder);
  if (folder.empty()) return false;
  const TKELMIndexStatistics s(folder);
  if (!s.valid || s.documents > 0) return false;
  const std::string journal = RunJournalPath(folder);
  const bool failed = !plat::ProfileGetString(journal, "LOG2", "ERROR", "").empty();
  const bool finished = plat::ProfileGetInt(journal, "LOG", "FINISHED", 0) != 0;
  return failed && !finished;
}

bool IndexIsBuilt(const std::string& index_folder) {
  const std::string folder = WithSlash(index_folder);
  if (folder.empty() || access((folder + "KELM.IXC").c_str(), F_OK) != 0) return false;
  return TKELMIndexStatistics(folder).valid && !IndexHoldsAFailedFirstRun(folder);
}

bool AnyIndexBuilt(const std::string& folders) {
  // The first empty field ends the list.
  for (int n = 0;; ++n) {
    const std::string folder = GetDelimitedField(n, folders, ',');
    if (folder.empty()) return false;
    if (IndexIsBuilt(folder)) return true;
  }
}

}  // namespace kelm
