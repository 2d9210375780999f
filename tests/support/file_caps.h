// Lets a test see a mode-000 file or folder as a user does while it runs as
// root: the calling thread's effective capabilities lose the two that pass
// over file permissions, and get them back at the end of the scope. Other
// threads keep theirs.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kelm::test {

class WithoutFileCapabilities {
 public:
  WithoutFileCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    if (syscall(SYS_capget, &header, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    ok_ = syscall(SYS_capset, &header, lowered) == 0;
  }
  ~WithoutFileCapabilities() {
    if (!ok_) return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    syscall(SYS_capset, &header, saved_);
  }
  WithoutFileCapabilities(const WithoutFileCapabilities&) = delete;
  WithoutFileCapabilities& operator=(const WithoutFileCapabilities&) = delete;

 private:
  __user_cap_data_struct saved_[2] = {};
  bool ok_ = false;
};

}  // namespace kelm::test
