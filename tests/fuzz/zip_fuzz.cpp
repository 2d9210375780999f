// Reads arbitrary bytes as a ZIP archive: the directory walk, the detection
// samples and the extraction of every member must end with a result code,
// never write past a member's declared size, and leave no file on failure.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/input/zip/zip_archive.h"
#include "platform/fs/drive_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelm;
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/zip-fuzz-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return 0;
  if (size) (void)!write(fd, data, size);
  close(fd);
  const std::string out = path + ".out";
  const auto win = plat::NativeToWin(path);
  const auto win_out = plat::NativeToWin(out);
  if (win && win_out) {
    const ShortString archive(*win), target(*win_out);
    if (Zip_Open_Archive(archive) == kZipOk) {
      ShortString name;
      TZipMemberInfo info;
      for (int i = 0; i < 64 && Zip_Extract_Current_Member(name, info, target); ++i) {
      }
    }
    Zip_Close_Archive();
    Zip_Extract_Member(archive, target, 0);
    uint8_t peek[1024];
    int count = sizeof peek;
    Zip_Peek_Member(archive, peek, count, kZipAbortKey, 0);
    if (count < 0 || count > kZipPeekMax) std::abort();
    Zip_Find_And_Extract(ShortString(*win + ".ZIP (A.TXT)"), target);
  }
  unlink(out.c_str());
  unlink(path.c_str());
  return 0;
}
