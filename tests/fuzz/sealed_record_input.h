// A fuzz input read as a sealed record file (platform/sealed_record.h): the
// bytes as they are and then sealed, so that what lies behind the seal is
// reached too, are written as the file <dir>/record of a temporary folder of
// its own and check(dir, file) runs over each; the folder goes with whatever
// the check wrote in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/byte_order.h"
#include "platform/hash64.h"
#include "platform/registry/atomic_write.h"

template <class Check>
int CheckSealedRecordInput(const uint8_t* data, size_t size, const char* name, Check check) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp ? tmp : "/tmp") + "/" + name + "_XXXXXX";
  if (!mkdtemp(&dir[0])) return 0;
  const std::string file = dir + "/record";
  const auto read = [&](const std::string& bytes) {
    if (kelm::plat::ReplaceFileAtomically(file, bytes, 0600, false) == 0) check(dir, file);
  };
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  read(bytes);
  std::string sealed = bytes;
  kelm::plat::AppendLe64(sealed, kelm::plat::HashBytes64(bytes));
  read(sealed);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
