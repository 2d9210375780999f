// The directory of a compiled-help (ITSF) file: the names and sizes of its
// objects, read from the listing chunks themselves. chmlib follows the chain
// of listing chunks from the header's first-chunk field, which some writers
// (the Free Pascal compiler's among them) set one chunk too far: every object
// of the first chunk went unlisted. Walking every chunk in file order lists
// them all.
//
// Layout (little-endian):
//   ITSF header: "ITSF" @0, version @4 (2 or 3), directory offset @0x48 and
//                length @0x50 (64-bit each).
//   ITSP header at the directory offset: "ITSP" @0, its length @8, the chunk
//                length @0x10; the chunks follow the header.
//   listing chunk: "PMGL" @0, the length of its free space (at its end) @4,
//                entries from @20: ENCINT name length, the name, ENCINT
//                section, ENCINT offset, ENCINT length. An ENCINT is a
//                big-endian number in 7-bit groups, the high bit set on every
//                group but the last. Index chunks ("PMGI") are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelm {

struct TChmObject {
  std::string path;  // as the file has it ("/html/intro.htm", "::DataSpace/...")
  uint64_t length = 0;
};

// The length of the ITSF header's part that places the directory.
constexpr size_t kChmHeaderLength = 0x58;

// The directory's place in the file, from the file's first kChmHeaderLength
// bytes; false when they are not an ITSF header.
bool Chm_Directory_Place(std::string_view header, uint64_t* offset, uint64_t* length);

// The objects listed in the directory's bytes (from its ITSP header on), in
// chunk order. False when the ITSP header is not sound; a damaged chunk ends
// that chunk's listing.
bool Chm_List_Directory(std::string_view directory, std::vector<TChmObject>* objects);

}  // namespace kelm
