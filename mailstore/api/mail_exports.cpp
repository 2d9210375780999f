// The eleven mail-store functions and the unread-systems query: frames over the process's mail state that
// turn short strings into text and back. Before emInit and after emDiscard
// each gives its empty answer; no exception leaves any of them.
#include <algorithm>

#include "include/kelmu632.h"
#include "mailstore/config/mail_ini.h"
#include "mailstore/systems/mail_state.h"
#include "mailstore/config/mail_store.h"
#include "mailstore/files/mbox_text.h"
#include "mailstore/short_string.h"

namespace {

using kelm::mail::TMailHeader;
using kelm::mail::TMailState;

// Runs body on the live state; fallback when there is none or body throws.
// The state is held for the call, so a discard inside it frees nothing here.
template <typename Body, typename R>
R WithState(R fallback, Body body) {
  try {
    // R is deduced from the fallback alone (int for 0), and the body's result is converted to it.
    std::shared_ptr<TMailState> state = kelm::mail::CurrentMailState();
    if (!state) return fallback;
    return body(*state);
  } catch (...) {
    return fallback;
  }
}

// Each of the three cells may be null and is then skipped; the flag leaves as exactly 1 or 0.
void PutHeader(const TMailHeader& h, unsigned char* Buf, int32_t MaxLen, int32_t* Date, int32_t* Size,
               int32_t* IsAttachment) {
  kelm::mail::ShortStringOut(h.DocName, Buf, MaxLen);
  if (Date) *Date = h.Date;
  if (Size) *Size = h.Size;
  if (IsAttachment) *IsAttachment = h.IsAttachment ? 1 : 0;
}

// When nothing was found the buffer keeps its old content, so a caller must look at the result
// before reading it.
int32_t PutFolder(bool found, const std::string& spec, unsigned char* Buf, int32_t MaxLen) {
  if (found) kelm::mail::ShortStringOut(spec, Buf, MaxLen);
  return found ? 1 : 0;
}

}  // namespace

extern "C" {

// Does not go through WithState, which would do nothing while there is no state yet.
void emInit(void) {
  try {
    kelm::mail::CreateMailSystems();
  } catch (...) {
  }
}

void emDiscard(void) {
  try {
    kelm::mail::FreeMailSystems();
  } catch (...) {
  }
}

// The 0 returned inside only satisfies WithState, which needs a result; a failed read is not
// reported.
void emReadIni(const unsigned char* IniPath) {
  WithState(0, [&](TMailState& s) {
    kelm::mail::ReadMailIni(s, kelm::mail::ShortStringIn(IniPath));
    return 0;
  });
}

int32_t emGetFirstFolder(unsigned char* Buf, int32_t MaxLen) {
  return WithState(0, [&](TMailState& s) {
    std::string spec;
    return PutFolder(kelm::mail::GetFirstFolder(s, &spec), spec, Buf, MaxLen);
  });
}

int32_t emGetNextFolder(unsigned char* Buf, int32_t MaxLen) {
  return WithState(0, [&](TMailState& s) {
    std::string spec;
    return PutFolder(kelm::mail::GetNextFolder(s, &spec), spec, Buf, MaxLen);
  });
}

// The folder is looked up in the mail system that the folder walk stands on, so this belongs
// between the folder call that gave the entry and the next one.
int32_t emGetFirstHeader(const unsigned char* FolderSpec, unsigned char* Buf, int32_t MaxLen, int32_t* Date,
                         int32_t* Size, int32_t* IsAttachment) {
  return WithState(0, [&](TMailState& s) {
    TMailHeader h;
    if (!kelm::mail::GetFirstHeader(s, kelm::mail::ShortStringIn(FolderSpec), &h)) return 0;
    PutHeader(h, Buf, MaxLen, Date, Size, IsAttachment);
    return 1;
  });
}

// Takes no folder: the listing started by emGetFirstHeader is kept in the state and goes on from
// there.
int32_t emGetNextHeader(unsigned char* Buf, int32_t MaxLen, int32_t* Date, int32_t* Size, int32_t* IsAttachment) {
  return WithState(0, [&](TMailState& s) {
    TMailHeader h;
    if (!kelm::mail::GetNextHeader(s, &h)) return 0;
    PutHeader(h, Buf, MaxLen, Date, Size, IsAttachment);
    return 1;
  });
}

// The values pass through locals, so a failed open leaves the caller's cells as they were.
int32_t emOpen(const unsigned char* DocName, int32_t* Size, int32_t* Date) {
  return WithState(0, [&](TMailState& s) {
    int32_t size = 0, date = 0;
    if (!kelm::mail::OpenItem(s, kelm::mail::ShortStringIn(DocName), &size, &date)) return 0;
    if (Size) *Size = size;
    if (Date) *Date = date;
    return 1;
  });
}

// MaxLen goes to the open as well as to the copy: a path cut to fewer characters would not name
// the file that the caller has to delete.
int32_t emOpenAttach(const unsigned char* DocName, unsigned char* TempFile, int32_t MaxLen) {
  return WithState(0, [&](TMailState& s) {
    std::string path;
    if (!kelm::mail::OpenAttachmentItem(s, kelm::mail::ShortStringIn(DocName), &path, MaxLen)) return 0;
    kelm::mail::ShortStringOut(path, TempFile, MaxLen);
    return 1;
  });
}

int32_t emGet(TMailReadState* State) {
  if (!State) return KELMU_CODE_END;
  // Called for every character: the state is borrowed, not held.
  try {
    // This pointer does not keep the state alive, so it relies on emDiscard not running during the
    // call; the rule of one thread at a time provides for that.
    TMailState* s = kelm::mail::BorrowedMailState();
    return s ? kelm::mail::ReadItemChar(*s, *State) : static_cast<int32_t>(KELMU_CODE_END);
  } catch (...) {
    return KELMU_CODE_END;
  }
}

void emClose(void) {
  WithState(0, [&](TMailState& s) {
    kelm::mail::CloseItem(s);
    return 0;
  });
}

// The result is a count and not a 1/0 answer, so the whole value counts: 256 failures have a low
// byte of 0. With a null Buf only the count is given.
int32_t emGetUnreadSystems(unsigned char* Buf, int32_t MaxLen) {
  return WithState(0, [&](TMailState& s) {
    if (Buf) kelm::mail::ShortStringOut(s.unread_letters, Buf, MaxLen);
    return s.unread_count;
  });
}

// Needs no mail state, so it can be called before emInit as well.
void emSetCodePage(int32_t CodePage) { kelm::mail::SetMailStoreCodePage(CodePage); }

int32_t emGetItemNote(unsigned char* Buf, int32_t MaxLen) {
  return WithState(0, [&](TMailState& s) {
    if (Buf) kelm::mail::ShortStringOut(s.item_note, Buf, MaxLen);
    // The length is limited as the text is: a note of 60 characters with MaxLen 40 gives 40, and a
    // negative MaxLen gives 0.
    return static_cast<int32_t>(std::min<size_t>(s.item_note.size(), MaxLen < 0 ? 0 : static_cast<size_t>(MaxLen)));
  });
}

}  // extern "C"
