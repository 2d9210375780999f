// Windows-form paths and search patterns from outside text: forming the full
// path must be stable (a full path is its own full path), resolution must only
// answer, and matching must hold the obvious laws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/fs/find.h"
#include "platform/fs/path_resolve.h"

namespace plat = kelm::plat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string full;
  if (plat::FullWinPath(in, &full) == 0) {
    std::string again;
    if (plat::FullWinPath(full, &again) != 0 || again != full) abort();
    std::string native;
    plat::ResolvePath(full, plat::ResolveMode::kExisting, &native);
  }
  size_t nul = in.find('\0');
  std::string_view pattern = in.substr(0, nul == std::string_view::npos ? in.size() : nul);
  std::string_view name = nul == std::string_view::npos ? std::string_view{} : in.substr(nul + 1);
  if (pattern.size() > 300 || name.size() > 300) return 0;
  plat::MatchesPattern(pattern, name);
  if (!plat::MatchesPattern("*", name)) abort();
  if (name.find_first_of("*?<>\"") == std::string_view::npos && !plat::MatchesPattern(name, name))
    abort();
  return 0;
}
