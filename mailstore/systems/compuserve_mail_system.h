// CompuServe mail (system 3, "CIM: "): the message records of the filing
// cabinet FCABINET\FCABINET.DAT below the system's Dir (fcabinet_file.h); the
// folder names of the records are the system's folders.
#pragma once

#include <memory>

#include "mailstore/systems/mail_system.h"

namespace kelm::mail {

std::unique_ptr<TMailSystem> NewCompuServeMailSystem(TMailSystemKind kind);

constexpr size_t kCimRootMax = 80;
constexpr size_t kCimFolderMax = 32;

}  // namespace kelm::mail
