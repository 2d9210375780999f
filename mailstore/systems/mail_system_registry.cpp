/*
 * Picks the factory for a mail-system kind from two tables indexed by kind, where a registered
 * entry wins over the built-in one. Outside modules fill the first table through a callback, so
 * RegisterOutsideMailSystems has to run before MailSystemFactory is asked.
 */
#include "mailstore/systems/mail_system_registry.h"

#include <array>
#include <dlfcn.h>

#include "mailstore/systems/compuserve_mail_system.h"
#include "mailstore/systems/mapi_mail_system.h"
#include "mailstore/systems/mbox_system.h"
#include "mailstore/systems/oe5_mail_system.h"
#include "mailstore/systems/vim_mail_system.h"

namespace kelm::mail {

namespace {

// The built-in systems, one line per kind; a system not built yet has none.
constexpr std::array<TMailSystemFactory, kMailSystemCount> kBuiltInMailSystems = {{
    /* kVim */ &NewVimMailSystem,
    /* kMapi */ &NewMapiMailSystem,
    /* kPublicMapi */ &NewMapiMailSystem,
    /* kCompuServe */ &NewCompuServeMailSystem,
    /* kInternet */ &NewUnixMailSystem,
    /* kOutlookExpress5 */ &NewOe5MailSystem,
}};

// Entries outlive emDiscard: a factory registered at one emInit still holds at the next unless
// replaced or set to null.
std::array<TMailSystemFactory, kMailSystemCount> g_registered = {};

void AddFromModule(TMailSystemKind kind, TMailSystemFactory factory) { RegisterMailSystem(kind, factory); }

}  // namespace

void RegisterMailSystem(TMailSystemKind kind, TMailSystemFactory factory) {
  // A kind of 6 or more is dropped without notice to the caller.
  if (kind < kMailSystemCount) g_registered[kind] = factory;
}

TMailSystemFactory MailSystemFactory(TMailSystemKind kind) {
  if (kind >= kMailSystemCount) return nullptr;
  return g_registered[kind] ? g_registered[kind] : kBuiltInMailSystems[kind];
}

void RegisterOutsideMailSystems() {
  void* sym = dlsym(RTLD_DEFAULT, "KELMU_Register_Mail_Systems");
  if (sym) reinterpret_cast<TRegisterMailSystemsProc>(sym)(&AddFromModule);
}

}  // namespace kelm::mail
