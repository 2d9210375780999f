// Small platform queries of the engine, and the calls of the former text
// screen that engine routines still make.
#pragma once

#include <cstdint>

namespace kelm {

struct PlatformQueryState {
  bool ole_initialized = false;
};

// Prepares the component runtime for the calling thread once per instance.
// The compound-file reader needs no runtime here, so only the flag is kept.
void Ole_Ensure_Initialized();
bool Ole_Is_Initialized();

// The engine runs on the NT platform family's semantics (long names, Unicode
// file system).
bool Sys_Is_Windows_NT();

// The text screen is gone: these do nothing; the two that return a value
// return their first argument.
template <class... Rest>
inline void Scr_Write_At(const Rest&...) {}
template <class T, class... Rest>
inline T Scr_Write_At_Value(T first, const Rest&...) {
  return first;
}
template <class... Rest>
inline void Scr_Window(const Rest&...) {}
template <class T, class... Rest>
inline T Scr_Status(T first, const Rest&...) {
  return first;
}

}  // namespace kelm
