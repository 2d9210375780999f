/*
 * Asks the environment, the user root and the machine root in turn and stops at the first positive
 * count. Zero is the shared sign for no answer, so text that does not parse falls through to the
 * next source.
 */
#include "platform/registry/worker_count.h"

#include <cstdlib>
#include <string>

#include "platform/registry/registry.h"

namespace kelm::plat {

namespace {

constexpr int32_t kMostWorkers = 1000000;

int32_t FromRoot(RegRoot root) {
  RegKey key;
  if (key.Open(root, kWorkerCountKey, kRegRead) != kRegOk) return 0;
  std::string text;
  if (key.ReadString(kWorkerCountValue, &text)) return Worker_Count_Parse(text);
  uint32_t n = 0;
  // The cap is applied while n is unsigned: 0xFFFFFFFF becomes 1000000, where casting first would
  // give -1.
  if (key.ReadDword(kWorkerCountValue, &n))
    return n == 0 ? 0 : static_cast<int32_t>(n > kMostWorkers ? kMostWorkers : n);
  return 0;
}

}  // namespace

int32_t Worker_Count_Parse(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return 0;
  int64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
    // Capping after each digit keeps n * 10 + 9 far inside int64_t, however long the text is.
    if (n > kMostWorkers) n = kMostWorkers;
  }
  return static_cast<int32_t>(n);
}

int32_t Worker_Count_Setting() {
  if (const char* env = std::getenv(kWorkerCountEnv); env && *env) {
    if (const int32_t n = Worker_Count_Parse(env); n > 0) return n;
  }
  if (const int32_t n = FromRoot(RegRoot::kCurrentUser); n > 0) return n;
  return FromRoot(RegRoot::kLocalMachine);
}

}  // namespace kelm::plat
