/*
 * Finds the default reader context in the current state set.
 */
#include "engine/input/reader_context.h"

#include "engine/core/instance_state.h"

namespace kelm {

TReaderContext& Reader_Default_Context() { return State<TReaderContext>(); }

ReaderState& Rdr() { return Reader_Default_Context().reader; }

}  // namespace kelm
