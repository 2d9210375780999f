#include "mailstore/systems/mail_state.h"

#include <new>

#include "mailstore/mail_temp_file.h"
#include "mailstore/native_path.h"
#include "mailstore/systems/mail_system_registry.h"

namespace kelm::mail {

namespace {

// Never destroyed: systems left without an emDiscard are not torn down in
// the middle of the process's exit, after modules they use have gone. The
// slot lives in the library's own storage, not on the heap, so that a library
// unloaded after its emDiscard leaves nothing behind.
std::shared_ptr<TMailState>& Slot() {
  alignas(std::shared_ptr<TMailState>) static unsigned char storage[sizeof(std::shared_ptr<TMailState>)];
  static auto* state = new (storage) std::shared_ptr<TMailState>();
  return *state;
}

void LogoffAll(TMailState& state) {
  for (TMailSystemSettings& s : state.MailSystems)
    if (s.System) s.System->Logoff();
}

}  // namespace

std::shared_ptr<TMailState> CurrentMailState() { return Slot(); }

TMailState* BorrowedMailState() { return Slot().get(); }

std::string ListingRecordFolder(const TMailState* state) {
  if (!state) return {};
  const size_t cut = state->ini_path.find_last_of("/\\");
  std::string native;
  if (cut == std::string::npos || cut == 0 || !NativeExistingPath(state->ini_path.substr(0, cut), &native)) return {};
  return native;
}

void CreateMailSystems() {
  if (Slot()) return;
  // The copies a killed run left go now, whether or not this one makes any.
  ClaimMailTempFolder();
  RegisterOutsideMailSystems();
  auto state = std::make_shared<TMailState>();
  for (int k = 0; k < kMailSystemCount; ++k) {
    const TMailSystemFactory factory = MailSystemFactory(static_cast<TMailSystemKind>(k));
    if (factory) state->MailSystems[k].System = factory(static_cast<TMailSystemKind>(k));
  }
  Slot() = std::move(state);
}

void FreeMailSystems() {
  std::shared_ptr<TMailState> state = std::move(Slot());
  if (!state) return;
  if (state->item_open && state->MailSystems[state->open_item_system].System)
    state->MailSystems[state->open_item_system].System->CloseMessage();
  LogoffAll(*state);
}

bool EnsureLoggedOn(TMailState& state, TMailSystemKind kind) {
  TMailSystemSettings& s = state.MailSystems[kind];
  if (!s.System) return false;
  if (s.System->LoggedOn) return true;
  const bool on = s.System->Logon(s);
  s.System->ListingIncomplete |= !on;
  s.LogonIncomplete = on && s.System->ListingIncomplete;
  CollectUnread(state, kind);
  return on;
}

void NoteUnread(TMailState& state, TMailSystemKind kind) {
  if (kind >= kMailSystemCount) return;
  ++state.unread_count;
  const char letter = kMailSystemKinds[kind].letter;
  if (state.unread_letters.find(letter) == std::string::npos) state.unread_letters += letter;
}

void CollectUnread(TMailState& state, TMailSystemKind kind) {
  TMailSystem* system = kind < kMailSystemCount ? state.MailSystems[kind].System.get() : nullptr;
  if (!system || !system->ListingIncomplete) return;
  system->ListingIncomplete = false;
  NoteUnread(state, kind);
}

}  // namespace kelm::mail
