// The values every engine instance carries for the modules below the instance
// layer: whether it is open, the engine folder, the bridge handle and the
// cursor. The instance model (engine/instance/instances.h) sets them; the rest of
// the engine only reads them, through this header.
#pragma once

#include <cstdint>

#include "engine/core/instance_state.h"
#include "engine/core/strings/short_string.h"

namespace kelm {

// Per-instance values of the instance model.
struct InstanceValues {
  bool open = false;           // set by a successful Init_Instance, cleared by Close_Instance
  ShortString home_folder;     // the engine folder, ending in "\"
  int32_t bridge_handle = 0;   // the handle, kept for the external-access bridge
  int16_t cursor = 0;          // no cursor resources here: stays 0
};
inline InstanceValues& Inst_Values() { return State<InstanceValues>(); }

}  // namespace kelm
