// Which class stands behind each mail-system kind. Built-in systems are listed
// in mail_system_registry.cpp; tests and outside modules put their own in
// place of them.
//
// Outside modules: when a module loaded into the process with global symbols
// defines the C function
//     void KELMU_Register_Mail_Systems(TMailSystemRegistrar add)
// it is called at each emInit before the systems are created and may call
// add(kind, factory) for any kind. (Tests use this to put a fake system behind
// the exported functions.)
#pragma once

#include <memory>

#include "mailstore/systems/mail_system.h"

namespace kelm::mail {

using TMailSystemFactory = std::unique_ptr<TMailSystem> (*)(TMailSystemKind kind);
using TMailSystemRegistrar = void (*)(TMailSystemKind kind, TMailSystemFactory factory);

// Puts a factory in place of a kind's built-in one; null restores it.
void RegisterMailSystem(TMailSystemKind kind, TMailSystemFactory factory);
// The factory that creates a kind's system; null when the kind has none.
TMailSystemFactory MailSystemFactory(TMailSystemKind kind);
// Asks the outside modules of the process for their systems.
void RegisterOutsideMailSystems();

}  // namespace kelm::mail

extern "C" {
using TRegisterMailSystemsProc = void (*)(kelm::mail::TMailSystemRegistrar add);
}
