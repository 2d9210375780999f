// Kept for the callers of the instance model: the options module's interface.
#pragma once

#include "engine/core/option_keywords.h"
