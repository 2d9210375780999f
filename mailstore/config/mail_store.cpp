/*
 * Serves one mail state that the caller passes to each call. The folder walk leaves its place in
 * cursor_system and cursor_number, and the header listing works on that same system, so a folder
 * is listed before the walk moves on to another system. Opening an item picks its system from the
 * document name instead and records it in open_item_system, which reading and closing then use.
 */
#include "mailstore/config/mail_store.h"

#include "mailstore/config/mail_ini.h"

namespace kelm::mail {

namespace {

TMailSystem* SystemOf(TMailState& state, TMailSystemKind kind) { return state.MailSystems[kind].System.get(); }

// The system a document name selects becomes the open-item system; an item
// still open on another system is released first, as only one is open.
TMailSystem* SelectItemSystem(TMailState& state, std::string_view doc_name) {
  const int kind = MailSystemOfDocName(doc_name);
  // A name that selects no system changes nothing: an open item stays open and open_item_system
  // keeps its value.
  if (kind < 0) return nullptr;
  // CloseItem finds its system through open_item_system, so this must run before the next line
  // overwrites it.
  if (state.item_open && state.open_item_system != kind) CloseItem(state);
  state.open_item_system = static_cast<TMailSystemKind>(kind);
  if (!EnsureLoggedOn(state, state.open_item_system)) return nullptr;
  return SystemOf(state, state.open_item_system);
}

}  // namespace

bool GetFirstFolder(TMailState& state, std::string* spec) {
  state.cursor_system = 0;
  state.cursor_number = 1;
  return GetNextFolder(state, spec);
}

bool GetNextFolder(TMailState& state, std::string* spec) {
  for (;;) {
    const TMailSystemKind s = state.cursor_system;
    const std::vector<std::string>& folders = state.MailSystems[s].Folders;
    const int n = state.cursor_number;
    // Folder numbers start at 1: with three folders, 1 to 3 are given and 4 moves on to the next
    // system. An empty list moves on at 1, without a logon.
    if (n <= static_cast<int>(folders.size())) {
      if (n == 1 && !EnsureLoggedOn(state, s)) {
        if (s + 1 >= kMailSystemCount) {
          // Stay at the end without asking again.
          state.cursor_number = static_cast<int>(folders.size()) + 1;
          return false;
        }
        state.cursor_system = static_cast<TMailSystemKind>(s + 1);
        state.cursor_number = 1;
        continue;
      }
      *spec = folders[static_cast<size_t>(n - 1)];
      state.cursor_number = n + 1;
      return true;
    }
    // The cursor stays past the last folder, so a further call returns false again.
    if (s + 1 >= kMailSystemCount) return false;
    state.cursor_system = static_cast<TMailSystemKind>(s + 1);
    state.cursor_number = 1;
  }
}

bool GetFirstHeader(TMailState& state, std::string_view spec, TMailHeader* header) {
  // Cleared first, so that after an early return GetNextHeader gives nothing from a former
  // listing.
  state.listing = false;
  const size_t p = spec.find(kFolderSeparator);
  state.current_folder_name = std::string(spec.substr(0, p));
  // An entry without the separator is all name, as substr with npos takes the whole text, and its
  // path is empty.
  const std::string_view path = p == std::string_view::npos ? std::string_view() : spec.substr(p + 1);
  TMailSystemSettings& s = state.MailSystems[state.cursor_system];
  // Listing needs the logon that the folder walk made.
  if (!s.System || !s.System->LoggedOn) return false;
  s.System->ListingIncomplete = false;
  state.listing = s.System->FindFirstHeader(path, state.current_folder_name, *header, s.Attachments);
  CollectUnread(state, state.cursor_system);
  return state.listing;
}

bool GetNextHeader(TMailState& state, TMailHeader* header) {
  TMailSystemSettings& s = state.MailSystems[state.cursor_system];
  if (!state.listing || !s.System || !s.System->LoggedOn) return false;
  state.listing = s.System->FindNextHeader(*header, s.Attachments);
  CollectUnread(state, state.cursor_system);
  return state.listing;
}

bool OpenItem(TMailState& state, std::string_view doc_name, int32_t* size, int32_t* date) {
  TMailSystem* system = SelectItemSystem(state, doc_name);
  if (!system) return false;
  state.item_open = false;
  state.item_note.clear();
  system->ItemNote.clear();
  state.item_open = system->OpenMessage(doc_name, *size, *date);
  if (state.item_open) state.item_note = system->ItemNote;
  return state.item_open;
}

bool OpenAttachmentItem(TMailState& state, std::string_view doc_name, std::string* temp_file, int32_t max_len) {
  TMailSystem* system = SelectItemSystem(state, doc_name);
  // Emptied before the check, so a failed selection leaves no note from an earlier item.
  state.item_note.clear();
  if (!system) return false;
  system->ItemNote.clear();
  if (!system->OpenAttachment(doc_name, *temp_file, max_len)) return false;
  state.item_note = system->ItemNote;
  return true;
}

int32_t ReadItemChar(TMailState& state, TMailReadState& read_state) {
  TMailSystem* system = SystemOf(state, state.open_item_system);
  if (!state.item_open || !system) return KELMU_CODE_END;
  return system->ReadChar(read_state);
}

// Calling it twice is harmless, as the first call clears item_open.
void CloseItem(TMailState& state) {
  TMailSystem* system = SystemOf(state, state.open_item_system);
  if (state.item_open && system) system->CloseMessage();
  state.item_open = false;
}

}  // namespace kelm::mail
