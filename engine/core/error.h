// Engine errors: every error of the engine is reported here with a numbered
// code and an optional detail. The first error of an exported call wins; every
// error sets the current instance's error flag, which long loops test to stop.
//
// Fatal codes (1000 memory, 2004 internal) never return: they throw
// kelm::FatalError, which the outermost export frame catches (see api frame).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace kelm {

constexpr int16_t kErrMemory = 1000;
constexpr int16_t kErrInternal = 2004;

// Thrown for the fatal codes; carries the composed text.
class FatalError : public std::runtime_error {
 public:
  FatalError(int16_t code, const std::string& text) : std::runtime_error(text), code_(code) {}
  int16_t code() const { return code_; }

 private:
  int16_t code_;
};

// Composes and stores the error; returns after non-fatal codes.
void Err_Report(int16_t code, std::string_view detail);
inline void Err_Raise(int16_t code, std::string_view detail = {}) { Err_Report(code, detail); }
inline void Err_Raise_Code(int16_t code) { Err_Report(code, {}); }
[[noreturn]] void Err_Internal(std::string_view tag);

// The current instance's error flag: set by every reported error and by an
// interrupt, cleared at the entry of every exported call.
bool Err_Flag();
void Err_Set_Flag(bool on);

}  // namespace kelm
