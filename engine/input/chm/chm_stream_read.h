// Reads one stream of a compiled-help file through chmlib, piece by piece:
// for the engine's copies of pages and for the helper's trial of them.
#pragma once

#include <chm_lib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelm {

// Hands the bytes of the stream `inner` (its inner path) to `sink` piece by
// piece; false when chmlib cannot find it or the sink refuses a piece. A
// damaged stream gives what could be read (`*read` bytes).
template <class Sink>
bool Chm_Read_Stream(chmFile* handle, std::string_view inner, uint64_t* read, Sink sink) {
  constexpr size_t kPiece = 64 * 1024;
  chmUnitInfo ui;
  const std::string object = "/" + std::string(inner);
  *read = 0;
  if (chm_resolve_object(handle, object.c_str(), &ui) != CHM_RESOLVE_SUCCESS) return false;
  std::vector<unsigned char> piece(kPiece);
  while (*read < ui.length) {
    const auto want = static_cast<LONGINT64>(std::min<uint64_t>(kPiece, ui.length - *read));
    const LONGINT64 got = chm_retrieve_object(handle, &ui, piece.data(), *read, want);
    if (got <= 0) break;
    *read += static_cast<uint64_t>(got);
    if (!sink(std::string_view(reinterpret_cast<const char*>(piece.data()), static_cast<size_t>(got)))) return false;
  }
  return true;
}

}  // namespace kelm
