// Outlook Express mail (system 5, "OE5: "): the folders that "folders.dbx"
// of the store folder lists, the messages of each folder file and, when asked,
// their attachments, each listed before its message. The store folder is the
// system's Dir from KELM.MAL, else the "Store Root" of the current identity
// in the settings store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mailstore/systems/mail_system.h"

namespace kelm::mail {

std::unique_ptr<TMailSystem> NewOe5MailSystem(TMailSystemKind kind);

// The store folder of the current identity: "Identities" "Start As" (else
// "Default User ID"), then that identity's "Store Root" under
// Software\Microsoft\Outlook Express\5.0, with "%UserProfile%" put back as
// the user's profile folder ($HOME). Empty when any step finds nothing.
std::string FindOe5StoreRoot();

// A received time (FILETIME, UTC) as the packed DOS date-time of local time;
// 0 when it cannot be converted.
int32_t FileTimeToDosDate(uint64_t file_time);

// Limits of the listing: display texts are cut here, and a message's text is
// read up to here.
constexpr size_t kOe5DisplayMax = 235;
constexpr size_t kOe5TextMax = 131071;

}  // namespace kelm::mail
