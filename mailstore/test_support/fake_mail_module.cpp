// The fake mail systems as a module of their own, for hosts that reach the
// library only through its exported functions.
#include "mailstore/test_support/fake_mail_module.h"

#include <array>
#include <cstring>

#include "mailstore/systems/mail_system_registry.h"
#include "mailstore/test_support/fake_mail_system.h"

namespace {

using kelm::mail::kMailSystemCount;
using kelm::mail::TMailSystemKind;
namespace fake = kelm::mail::test;

// Indexed by kind and read when the systems are registered, so a change does not touch systems
// that already exist.
std::array<bool, kMailSystemCount> g_present = {true, true, true, true, true, true};

// Kinds arrive as plain ints from C callers and index fixed arrays, so the functions taking one
// check it here first; a bad kind is ignored or gives an empty answer.
bool Valid(int kind) { return kind >= 0 && kind < kMailSystemCount; }

}  // namespace

extern "C" {

// The registrar is called for each kind in order, with a null factory for one that is not present.
// Default visibility keeps the name findable from outside the module.
__attribute__((visibility("default"))) void KELMU_Register_Mail_Systems(kelm::mail::TMailSystemRegistrar add) {
  for (int k = 0; k < kMailSystemCount; ++k)
    add(static_cast<TMailSystemKind>(k), g_present[k] ? &fake::NewFakeMailSystem : nullptr);
}

void fakemail_reset(void) {
  fake::ResetWorld();
  g_present.fill(true);
}

void fakemail_set_present(int kind, int present) {
  if (Valid(kind)) g_present[kind] = present != 0;
}

// The fake looks this up at each logon, so it also acts on a system that exists but is logged off.
void fakemail_set_logon(int kind, int ok) {
  if (Valid(kind)) fake::World().scenario[kind].logon_ok = ok != 0;
}

void fakemail_set_attachments(int kind, int supported) {
  if (Valid(kind)) fake::World().scenario[kind].attachments = supported != 0;
}

// Adding can move the folder list in memory, so it must not happen while a fake is stepping
// through a folder.
void fakemail_add_folder(int kind, const char* name, const char* path) {
  if (Valid(kind)) fake::World().scenario[kind].folders.push_back({name, path, {}});
}

void fakemail_add_item(int kind, const char* subject, const char* key, const char* text, size_t text_len,
                       int32_t date, int32_t size, int attachment) {
  // An item needs a folder to go into; without one the call does nothing.
  if (!Valid(kind) || fake::World().scenario[kind].folders.empty()) return;
  fake::World().scenario[kind].folders.back().items.push_back(
      {subject, key, std::string(text, text_len), date, size, attachment != 0});
}

int fakemail_logons(int kind) { return Valid(kind) ? fake::World().logons[kind] : 0; }
int fakemail_logoffs(int kind) { return Valid(kind) ? fake::World().logoffs[kind] : 0; }
int fakemail_opens(int kind) { return Valid(kind) ? fake::World().opens[kind] : 0; }
int fakemail_closes(int kind) { return Valid(kind) ? fake::World().closes[kind] : 0; }
// The pointer goes into the shared world, so it should be used before the next logon of that kind
// or a reset.
const char* fakemail_logon_dir(int kind) { return Valid(kind) ? fake::World().logon_dir[kind].c_str() : ""; }
int fakemail_created(void) { return fake::World().created; }
int fakemail_destroyed(void) { return fake::World().destroyed; }

void fakemail_display(int kind, const char* folder, const char* subject, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  const std::string d = Valid(kind) ? fake::FakeDisplay(static_cast<TMailSystemKind>(kind), folder, subject) : "";
  // One byte is kept for the zero byte: an out_size of 8 takes at most 7 characters.
  const size_t n = d.size() < out_size - 1 ? d.size() : out_size - 1;
  std::memcpy(out, d.data(), n);
  out[n] = '\0';
}

}  // extern "C"
