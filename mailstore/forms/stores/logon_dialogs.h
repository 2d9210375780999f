// The logon dialogs the library brings to the mail systems it logs on with:
// "VIM Login" for the VIM system and "Choose Profile" for MAPI. They are
// installed while the library is loaded, unless the process installed its own.
#pragma once

namespace kelm::forms {

// Installs both (tests; the library does it when it is loaded). A hook the
// process set before is kept.
void InstallLogonDialogs();
// Removes what InstallLogonDialogs installed.
void RemoveLogonDialogs();

}  // namespace kelm::forms
