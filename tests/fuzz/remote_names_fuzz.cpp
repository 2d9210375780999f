// Names that come from outside: the lines of an FTP server's folder listing
// and the Notes addresses stored as document names. Any bytes must parse
// without a crash; a listed entry never names a path ("/" or a dot folder);
// an address made from parts gives the same parts back.
//
// Input: a listing (lines), also read as an address; its first four lines
// are also taken as server, port, database and title of an address.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/input/sources/notes_source.h"
#include "platform/inet/ftp_client.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelm;
  const std::string text(reinterpret_cast<const char*>(data), size < 4096 ? size : 4096);
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) {
    plat::FtpEntry e;
    if (plat::FtpParseListLine(line, 1781640000, &e)) {
      Check(!e.name.empty() && e.name.find('/') == std::string::npos && e.name != "." && e.name != "..",
            "a listed name that is a path");
      Check(e.size >= 0, "a negative size");
    }
    std::string encoded;
    if (plat::FtpEncodePath(line, &encoded))
      Check(encoded.find_first_of("\r\n") == std::string::npos, "a line break in an FTP path");
    lines.push_back(line);
  }
  (void)Notes_Parse_Address(text);
  if (lines.size() >= 4) {
    std::string file = lines[2];
    const std::string address = Notes_Make_Address(false, 1, 42, lines[3], file, lines[1], lines[0]);
    const NotesAddress p = Notes_Parse_Address(address);
    for (char& c : file)
      if (c == '\\') c = '/';
    Check(p.id == "42", "the record identifier lost");
    Check(p.server == lines[0], "the server changed");
    Check(p.port == lines[1], "the port changed");
    Check(p.database == file, "the database changed");
    Check(p.title == lines[3], "the title changed");
  }
  return 0;
}
