#pragma once

namespace kelm::plat {

// Writes a file's data (data_only) or its data and metadata to the device.
// KELM_TEST_NO_SYNC=1 makes it a no-op that succeeds: the kill harnesses end
// processes, never the machine, and the page cache outlives a killed process,
// so what they test does not depend on the device and they need not wait on it.
int SyncToDevice(int fd, bool data_only);

}  // namespace kelm::plat
