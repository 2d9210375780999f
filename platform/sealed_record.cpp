/*
 * Keeps a byte string in a file with its hash appended as eight little-endian bytes, and hands the
 * bytes out only when the hash still matches.
 */
#include "platform/sealed_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/byte_order.h"
#include "platform/hash64.h"
#include "platform/registry/atomic_write.h"

namespace kelm::plat {

namespace {

constexpr size_t kSeal = 8;
constexpr mode_t kMode = 0600;

}  // namespace

std::string SealedRecordPath(const std::string& folder, std::string_view prefix, std::string_view key) {
  // Sixteen digits, ".REC" and the NUL take 21 bytes.
  char digest[24];
  std::snprintf(digest, sizeof digest, "%016llx.REC", static_cast<unsigned long long>(HashBytes64(key)));
  std::string name = std::string(prefix) + digest;
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool ReadSealedRecord(const std::string& file, size_t max, std::string* body) {
  body->clear();
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  std::string b;
  const int err = ReadWholeFile(fd, max, &b);
  close(fd);
  // Exactly eight bytes is a legal size: an empty body followed by its seal.
  if (err != 0 || b.size() < kSeal) return false;
  const std::string_view bytes(b.data(), b.size() - kSeal);
  if (HashBytes64(bytes) != LoadLe64(b.data() + bytes.size())) return false;
  b.resize(bytes.size());
  *body = std::move(b);
  return true;
}

int WriteSealedRecord(const std::string& file, std::string body) {
  // The hash is computed before the append starts, so it covers the body alone, as the reader
  // expects.
  AppendLe64(body, HashBytes64(body));
  return ReplaceFileAtomically(file, body, kMode, false);
}

}  // namespace kelm::plat
