// The records of the stores' last listings read from the fuzz input, as it
// is and with its check made to fit (so that what lies behind the check is
// read): `check` is given a folder of its own and the bytes, written there as
// a file, each time.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/byte_order.h"
#include "platform/hash64.h"
#include "platform/registry/atomic_write.h"

namespace kelm::fuzz {

// `check(file, again)`: the file the bytes were written as, and a second
// file for it to write.
template <class Check>
int Listing_Record_Input(const uint8_t* data, size_t size, Check check) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp ? tmp : "/tmp") + "/listing_record_fuzz_XXXXXX";
  if (!mkdtemp(&dir[0])) return 0;
  const std::string file = dir + "/record", again = dir + "/again";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string sealed = bytes;
  plat::AppendLe64(sealed, plat::HashBytes64(bytes));
  const auto read = [&](const std::string& b) {
    if (plat::ReplaceFileAtomically(file, b, 0600, false) == 0) check(file, again);
  };
  read(bytes);
  read(sealed);
  unlink(file.c_str());
  unlink(again.c_str());
  rmdir(dir.c_str());
  return 0;
}

}  // namespace kelm::fuzz
