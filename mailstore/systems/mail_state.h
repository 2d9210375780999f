// The mail-store state of the process: the six systems with their settings
// from KELM.MAL, the folder cursor, the current folder and the open item.
// One set exists per process, shared by every caller of the mail-store
// functions, which are called from one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mailstore/systems/mail_system.h"

namespace kelm::mail {

struct TMailSystemSettings : TMailSettings {
  std::unique_ptr<TMailSystem> System;  // null when the kind has no system
  // The logon that holds did not reach all of the store (noted again for
  // every reading of the settings while it holds).
  bool LogonIncomplete = false;
};

constexpr int32_t kDefaultMapiLogonFlags = 32819;     // 0x8033
constexpr int32_t kDefaultMapiOpenStoreFlags = 129;   // 0x81

struct TMailState {
  std::array<TMailSystemSettings, kMailSystemCount> MailSystems;

  // Folder cursor: the system whose folders are listed and the 1-based number
  // of its next folder entry.
  TMailSystemKind cursor_system = 0;
  int cursor_number = 1;
  // The name part of the entry last given to emGetFirstHeader, and
  // whether that listing may go on (a re-read of the settings ends it).
  std::string current_folder_name;
  bool listing = false;
  // The system of the last emOpen/emOpenAttach, and whether it holds an item.
  TMailSystemKind open_item_system = 0;
  bool item_open = false;
  // What the system said it could not give of the item opened last (ItemNote).
  std::string item_note;

  // Systems whose mail could not all be read since the settings were read:
  // their document-name letters, and how many failures were noted.
  std::string unread_letters;
  int32_t unread_count = 0;
  // Stores that opened and hold no folder to index (EmptyStores), each once.
  std::vector<std::string> empty_stores;

  // KELM.MAL: the path read last (written back there) and the MAPI flags.
  std::string ini_path;
  int32_t mapi_logon_flags = kDefaultMapiLogonFlags;
  int32_t mapi_open_store_flags = kDefaultMapiOpenStoreFlags;
};

// The state, or null before emInit and after emDiscard. A caller holds the
// pointer for the length of its call, so a discard made meanwhile (from a
// logon dialog that lets other calls in) frees nothing under it.
std::shared_ptr<TMailState> CurrentMailState();
// The state without a hold, for the calls made once per character of an
// item's text (emGet): reading text already rendered lets no other call in.
TMailState* BorrowedMailState();

// emInit: creates the systems, logged off, when there are none.
void CreateMailSystems();
// emDiscard: logs every system off (in kind order) and frees them.
void FreeMailSystems();

// Logs a system on with its settings unless it is already; false when the
// kind has no system or the logon fails.
bool EnsureLoggedOn(TMailState& state, TMailSystemKind kind);

// The folder where systems keep the records of their listings: the index
// folder, that of KELM.MAL (native); empty without one.
std::string ListingRecordFolder(const TMailState* state);

// Notes that a system's mail could not all be read (its letter, once).
void NoteUnread(TMailState& state, TMailSystemKind kind);
// Takes a system's ListingIncomplete into the state and clears it.
void CollectUnread(TMailState& state, TMailSystemKind kind);

}  // namespace kelm::mail
