#include "mailstore/forms/stores/logon_dialogs.h"

#include <string>

#include "mailstore/forms/stores/profile_chooser.h"
#include "mailstore/forms/stores/vim_login_form.h"
#include "mailstore/systems/vim_mail_system.h"
#include "platform/mapi/mapi.h"

namespace kelm::forms {

namespace {

bool g_vim_installed = false;
bool g_mapi_installed = false;

// Where no dialog can be shown, the profile is the default one, as a logon
// without a user to ask takes it.
bool MapiLogonDialog(std::string* profile) {
  switch (ChooseProfile(profile)) {
    case TProfileChoice::kChosen: return true;
    case TProfileChoice::kCancelled: return false;
    case TProfileChoice::kNoDialog: break;
  }
  *profile = plat::mapi::DefaultProfileName();
  return !profile->empty();
}

// The hooks live in this library's code: they go when it is unloaded.
struct LoadTimeInstall {
  LoadTimeInstall() { InstallLogonDialogs(); }
  ~LoadTimeInstall() { RemoveLogonDialogs(); }
} g_load_time_install;

}  // namespace

void InstallLogonDialogs() {
  if (!g_vim_installed) {
    mail::TVimLoginHook old = mail::SetVimLoginHook(&AskVimLogin);
    g_vim_installed = !old;
    if (old) mail::SetVimLoginHook(std::move(old));
  }
  if (!g_mapi_installed) {
    plat::mapi::LogonHook old = plat::mapi::SetLogonHook(&MapiLogonDialog);
    g_mapi_installed = !old;
    if (old) plat::mapi::SetLogonHook(std::move(old));
  }
}

void RemoveLogonDialogs() {
  if (g_vim_installed) mail::SetVimLoginHook(nullptr);
  if (g_mapi_installed) plat::mapi::SetLogonHook(nullptr);
  g_vim_installed = g_mapi_installed = false;
}

}  // namespace kelm::forms
