// A fuzz input read as a sealed record file (platform/sealed_record.h): the
// check runs in a temporary folder of its own over the bytes as they are and
// over them sealed, so that what lies behind the seal is reached too; the
// folder goes with whatever the check wrote in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/byte_order.h"
#include "platform/hash64.h"

template <class Check>
int CheckSealedRecordInput(const uint8_t* data, size_t size, const char* name, Check check) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp ? tmp : "/tmp") + "/" + name + "_XXXXXX";
  if (!mkdtemp(&dir[0])) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  check(dir, bytes);
  std::string sealed = bytes;
  kelm::plat::AppendLe64(sealed, kelm::plat::HashBytes64(bytes));
  check(dir, sealed);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
