/*
 * Names, reads and writes small record files that end in a hash of their own contents. Reader and
 * writer must agree on the 8-byte little-endian trailer, or every existing record reads as
 * missing.
 */
#include "platform/registry/record_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/hash64.h"
#include "platform/registry/atomic_write.h"

namespace kelm::plat {

namespace {
constexpr size_t kCheck = 8;
constexpr mode_t kMode = 0600;
}  // namespace

std::string RecordFilePath(const std::string& folder, std::string_view kind, std::string_view of_path) {
  char digest[24];
  // Zero-padded to 16 digits, so names have the same length for a given kind.
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(HashBytes64(of_path)));
  std::string name = "KELM-" + std::string(kind) + "-" + digest + ".REC";
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool ReadRecordFile(const std::string& file, size_t max, std::string* body) {
  body->clear();
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  std::string b;
  const int err = ReadWholeFile(fd, max, &b);
  close(fd);
  // A file of exactly 8 bytes passes this test and stands for an empty body.
  if (err != 0 || b.size() < kCheck) return false;
  const std::string_view before(b.data(), b.size() - kCheck);
  if (HashBytes64(before) != LoadLe64(b.data() + before.size())) return false;
  b.resize(before.size());
  *body = std::move(b);
  return true;
}

int WriteRecordFile(const std::string& file, std::string body) {
  // The hash is computed before the append changes body, so it covers the body alone.
  AppendLe64(body, HashBytes64(body));
  return ReplaceFileAtomically(file, body, kMode, false);
}

}  // namespace kelm::plat
