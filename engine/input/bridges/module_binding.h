// What the bridges to outside modules share: entry points bound by name, a
// binding kept per instance, and the character reads and seeks that pass the
// open document's three positions to a module.
#pragma once

#include <cstdint>

#include "engine/core/instance_state.h"
#include "engine/input/reader_state.h"
#include "kelm_modules.h"
#include "platform/win/module_loader.h"

namespace kelm {

// Binds `slot` to the module's export `name`; a missing one leaves it as it
// was (null, or a stub) and gives false.
template <class F>
bool Module_Bind(plat::HMODULE module, const char* name, F& slot) {
  void* address = plat::GetProcAddress(module, name);
  if (!address) return false;
  slot = reinterpret_cast<F>(address);
  return true;
}

// The current instance's binding record S (a struct with a member
// `const StateSet* owner`). A record copied into a new instance from another
// starts afresh, so that the new instance never frees the other's module.
template <class S>
S& Module_Instance_State() {
  S& s = State<S>();
  if (s.owner != &CurrentStateSet()) {
    s = S();
    s.owner = &CurrentStateSet();
  }
  return s;
}

// The next character of the open document from the module, which moves the
// positions it is handed.
inline void Module_Read_Char(KelmExtReadCharacter read, int16_t handle) {
  ReaderState& r = Rdr();
  KelmPosTriple t{r.AbsolutePosition, r.SecondaryPosition, r.ExtraPosition};
  r.CurrentChar = read(handle, &t);
  r.AbsolutePosition = t.absolute_position;
  r.SecondaryPosition = t.secondary_position;
  r.ExtraPosition = t.extra_position;
}

// Hands the module the positions the document was set back to.
inline void Module_Seek(KelmExtSeek seek, int16_t handle) {
  const ReaderState& r = Rdr();
  const KelmPosTriple t{r.AbsolutePosition, r.SecondaryPosition, r.ExtraPosition};
  seek(handle, &t);
}

}  // namespace kelm
