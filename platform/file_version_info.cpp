#include "platform/file_version_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/byte_order.h"

namespace kelm::plat {
namespace {

constexpr size_t kReadChunk = size_t{1} << 20;
// What a window must keep of the bytes before a signature to see its key.
constexpr size_t kKeyContext = kVersionInfoValueOffset - kVersionInfoKeyOffset;

bool KeyBefore(std::string_view bytes, size_t pos) {
  static constexpr char kKey[] = "VS_VERSION_INFO";
  if (pos < kKeyContext) return false;
  const char* key = bytes.data() + pos - kKeyContext;
  for (size_t i = 0; i < sizeof kKey; ++i)  // the NUL included
    if (key[2 * i] != kKey[i] || key[2 * i + 1] != 0) return false;
  return true;
}

TFileVersionNumbers NumbersAt(std::string_view bytes, size_t pos) {
  const uint32_t high = LoadLe32(bytes.data() + pos + kFixedInfoFileVersionHigh);
  const uint32_t low = LoadLe32(bytes.data() + pos + kFixedInfoFileVersionLow);
  return {static_cast<uint16_t>(high >> 16), static_cast<uint16_t>(high & 0xFFFF),
          static_cast<uint16_t>(low >> 16), static_cast<uint16_t>(low & 0xFFFF)};
}

// The signatures of bytes whose block lies whole in them, from `from` on:
// the first one after its key goes to *keyed (true returned); the first
// bare one goes to *bare unless that already holds one.
bool ScanBytes(std::string_view bytes, size_t from, TFileVersionNumbers* keyed, bool* have_bare,
               TFileVersionNumbers* bare) {
  static constexpr char kSignature[4] = {'\xBD', '\x04', '\xEF', '\xFE'};
  for (size_t pos = from; pos + kFixedInfoSize <= bytes.size(); ++pos) {
    pos = bytes.find(std::string_view(kSignature, 4), pos);
    if (pos == std::string_view::npos || pos + kFixedInfoSize > bytes.size()) break;
    if (KeyBefore(bytes, pos)) {
      *keyed = NumbersAt(bytes, pos);
      return true;
    }
    if (!*have_bare && LoadLe32(bytes.data() + pos + 4) == kFixedInfoStructVersion) {
      *bare = NumbersAt(bytes, pos);
      *have_bare = true;
    }
  }
  return false;
}

// Reads the file in pieces; each window starts with the bytes the last one
// could not judge (a block cut at its end, with the key's room before it).
bool ScanFile(int fd, TFileVersionNumbers* found) {
  std::vector<char> window;
  size_t judged = 0;  // positions of the window below this are done
  bool have_bare = false;
  TFileVersionNumbers bare;
  std::vector<char> chunk(kReadChunk);
  for (;;) {
    const ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    window.insert(window.end(), chunk.data(), chunk.data() + n);
    const std::string_view bytes(window.data(), window.size());
    if (ScanBytes(bytes, judged, found, &have_bare, &bare)) return true;
    // Positions whose block is not whole yet are judged in the next window.
    const size_t next = bytes.size() >= kFixedInfoSize ? bytes.size() - kFixedInfoSize + 1 : 0;
    const size_t keep_from = next >= kKeyContext ? next - kKeyContext : 0;
    window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(keep_from));
    judged = std::max(next, judged) - keep_from;
  }
  if (have_bare) *found = bare;
  return have_bare;
}

}  // namespace

bool FindFixedFileInfo(std::string_view bytes, TFileVersionNumbers* found) {
  bool have_bare = false;
  TFileVersionNumbers bare;
  if (ScanBytes(bytes, 0, found, &have_bare, &bare)) return true;
  if (have_bare) *found = bare;
  return have_bare;
}

bool ReadFileVersion(const std::string& native_path, TFileVersionNumbers* found) {
  const int fd = open(native_path.empty() ? "/proc/self/exe" : native_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  // Only a plain file: a device or a pipe could be read for ever.
  struct stat st {};
  TFileVersionNumbers v;
  const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ScanFile(fd, &v);
  close(fd);
  if (ok) *found = v;
  return ok;
}

}  // namespace kelm::plat
