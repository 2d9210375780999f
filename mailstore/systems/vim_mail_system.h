// VIM mail (system 0, "Vim: "): a cc:Mail or Notes post office through the
// VIM interface. The calls the system makes are those of the VIM library,
// reached through a provider: the library found and bound by name at logon
// (vim_library.h), unless a provider was installed (tests install fakes).
// Without a library the logon fails and the system is passed over.
//
// The logon dialog ("VIM Login": name, password, post-office path, "Remember
// and auto-logon") belongs to the program: it installs a hook; without one
// the dialog counts as cancelled. Remembered values are kept scrambled in
// the value "AutoLogon" of the user's key "Software\KELM\Mail" (the settings
// store's files are readable by their user alone).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mailstore/systems/mail_system.h"
#include "mailstore/systems/vim_provider.h"

namespace kelm::mail {

// Installs the provider the next logon uses in place of the library (null:
// the library, as in production).
void SetVimProvider(std::shared_ptr<TVimProvider> provider);

struct TVimLoginValues {
  std::string Name, Password, Path;
  bool Remember = false;
};
// The program's "VIM Login" dialog: true for OK (values taken back), false
// for Cancel. Returns the previous hook.
using TVimLoginHook = std::function<bool(TVimLoginValues* values)>;
TVimLoginHook SetVimLoginHook(TVimLoginHook hook);

std::unique_ptr<TMailSystem> NewVimMailSystem(TMailSystemKind kind);

// The remembered logon as stored, and back (false for a text that is not one).
std::string ScrambleVimLogon(const TVimLoginValues& v);
bool UnscrambleVimLogon(const std::string& text, TVimLoginValues* v);

}  // namespace kelm::mail
