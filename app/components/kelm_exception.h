// Engine errors as they reach the programs: one exception class carrying the
// engine's text and an HRESULT-style code.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kelm {

constexpr uint32_t kE_FAIL = 0x80004005;
constexpr uint32_t kE_PENDING = 0x8000000A;

class EKELMException : public std::runtime_error {
 public:
  explicit EKELMException(const std::string& message, uint32_t code = kE_FAIL)
      : std::runtime_error(message), code_(code) {}
  uint32_t Code() const { return code_; }

 private:
  uint32_t code_;
};

// The text of an engine error buffer: at most its 240 characters, up to the
// first NUL, blanks trimmed at both ends.
std::string ErrorBufferText(const char* buffer);

}  // namespace kelm
