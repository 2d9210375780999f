// Work on a large list shared out among threads: numbered parts, taken a part
// at a time by the caller's thread and by threads started for the call.
#pragma once

#include <cstdint>
#include <functional>

namespace kelm {

// Runs part(0)..part(parts - 1), each once, on up to `threads` threads (the
// caller's one of them) and returns when every part is done. The caller waits
// for the parts, never for a thread to start: one that starts late finds
// nothing left and ends without calling part. part must not report errors or
// touch instance state. What a part throws (on any thread) is thrown again
// on the caller's once the parts taken are done; the parts not yet begun
// then are not run.
void Rlist_Run_Parts(int32_t parts, int threads, const std::function<void(int32_t)>& part);

}  // namespace kelm
