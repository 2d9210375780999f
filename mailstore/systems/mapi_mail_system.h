// Outlook mail through the MAPI layer (platform/mapi): system 1 ("MAPI",
// private stores, "Mapi: ") and system 2 ("PUBLIC MAPI", public and shared
// stores, "Public: "). Both log on to the profile of system 1 and share one
// session; folders come from each store's IPM subtree (deleted and sent
// items and calendar, contact, journal, task and note folders left out),
// messages are rendered as From, Date, To, CC, BCC and Subject lines and the
// plain body, and attachments are saved to temporary files (an attached
// message as an Outlook .MSG file).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mailstore/systems/mail_system.h"

namespace kelm::mail {

std::unique_ptr<TMailSystem> NewMapiMailSystem(TMailSystemKind kind);

// The display text of a folder path shortened to about 60 characters by
// taking the same number of characters from in front of each backslash.
std::string ShortenFolderName(std::string_view path);

// Whether a store's display name marks it public or shared.
bool IsPublicStore(std::string_view provider, std::string_view display_name);

// The process-wide binding both systems share: a use count, and the session
// the first logon opens (0 on success, else the MAPI result).
uint32_t MapiLoad();
void MapiUnload();

// The name of the profile the shared session is logged on to, in the mail
// store's code page; nothing while no session exists.
std::optional<std::string> MapiSessionProfile();

}  // namespace kelm::mail
