/*
 * Returns the instance's settings by reference, so callers change them in place.
 */
#include "engine/core/engine_settings.h"

#include "engine/core/instance_state.h"

namespace kelm {

EngineSettings& Engine_Settings() { return State<EngineSettings>(); }

}  // namespace kelm
