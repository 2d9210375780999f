// The engine's bridge to the mail-store library KELMU632: loaded by name from
// the engine's folder and bound by the eleven function names; a library that
// is missing, or lacks one of them, switches mail off. The query of systems
// not read whole is bound when the library has it.
//
// The mail store keeps one set of state per process, so the bridge does too:
// every instance that loads it holds one reference, the library is set up for
// one index folder at a time (set up again as soon as an instance asks for
// another folder), and emDiscard and the unload come with the last reference.
// A mail item is read whole into the document's memory image, so documents
// open in several slots never share it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/strings/short_string.h"
#include "engine/core/config/format_registry.h"
#include "engine/input/zip/zip_kept_copy.h"
#include "kelmu632.h"

namespace kelm {

constexpr TDocumentFormat kFmtMail = 53;
constexpr int16_t kMailLineWidth = 92;

// The bound functions of the library.
struct MailStoreFunctions {
  TemClose emClose = nullptr;
  TemGet emGet = nullptr;
  TemOpen emOpen = nullptr;
  TemOpenAttach emOpenAttach = nullptr;
  TemInit emInit = nullptr;
  TemDiscard emDiscard = nullptr;
  TemReadIni emReadIni = nullptr;
  TemGetNextFolder emGetNextFolder = nullptr;
  TemGetFirstFolder emGetFirstFolder = nullptr;
  TemGetNextHeader emGetNextHeader = nullptr;
  TemGetFirstHeader emGetFirstHeader = nullptr;
  // Optional (null in a library without it): which systems were not read whole.
  TemGetUnreadSystems emGetUnreadSystems = nullptr;
  // Optional: what the library could not give of the item it opened last.
  TemGetItemNote emGetItemNote = nullptr;
  // Optional: the code page of the text it gives (the open index's).
  TemSetCodePage emSetCodePage = nullptr;
};

// Takes the current instance's reference (once); true when the library is bound.
bool Mal_Bridge_Load();
// Drops the current instance's reference; the last one discards and unloads.
void Mal_Bridge_Unload();
bool Mal_Bridge_Loaded();
// The bound functions; valid while the current instance holds its reference.
const MailStoreFunctions& Mal_Functions();

// Sets the library up for the index folder when it is set up for another
// (emDiscard when it was set up, emInit, emReadIni of folder + "KELM.MAL").
// `reread`: KELM.MAL is read again even for the same folder (the scan does,
// as the file may have changed since).
void Mal_Apply_Folder(const ShortString& index_folder, bool reread = false);

// Reads the mail item into the current document's memory image (format 53).
bool Mal_Load_Item(const ShortString& doc_name);

// What opening a mail-store document takes from the library, fetched ahead
// in scan order (on the caller's thread, or on one apart under the library's
// lock), so that the document can be read into the index on another: a
// message's text as emGet gives it, or an attachment's temporary copy. The
// open that takes it (MailPreloadScope) makes no call into the library.
struct MailPreload {
  bool attachment = false;
  bool fetched = false;   // emOpen, or emOpenAttach, succeeded
  std::string bytes;      // a message: every code up to its 26
  int32_t size = 0, date = 0;
  bool cut = false;       // a message longer than the engine reads of one
  ShortString note;       // what the library said it could not give of the item
  ShortString temp;       // an attachment: its copy, erased by the open's close
  bool taken = false;     // the open has the copy (it erases it)
  ZipCopyHold kept;       // an archive attachment fetched for a member: its kept copy, never erased here
  MailPreload() = default;
  MailPreload(const MailPreload&) = delete;
  MailPreload& operator=(const MailPreload&) = delete;
  // A copy no open took is erased here.
  ~MailPreload();
};

// Whether a mail-store document name names an attachment, and a member of
// an archive attachment (its name in parentheses after the attachment's).
bool Mal_Is_Attachment_Name(std::string_view doc_name);
bool Mal_Is_Archive_Member_Name(std::string_view doc_name);
// Fetches what the open of `doc_name` would ask of the library. The calling
// instance holds the bridge (Mal_Bridge_Load). Each item's calls go under the
// library's lock, so a thread working in a copy of the instance's state may
// fetch, one item at a time in scan order, while its caller goes on; an
// archive member's fetch shares the attachment's copy kept by the caller's
// run, and is made on the caller's thread.
void Mal_Fetch(const ShortString& doc_name, MailPreload& out);

// The thread's opens take `preload` instead of asking the library while the
// scope lasts (one open: the document it was fetched for).
class MailPreloadScope {
 public:
  explicit MailPreloadScope(MailPreload* preload);
  ~MailPreloadScope();
  MailPreloadScope(const MailPreloadScope&) = delete;
  MailPreloadScope& operator=(const MailPreloadScope&) = delete;

 private:
  MailPreload* previous_;
};
// The open of format 53 (mail item): the preloaded message when a scope is
// set, else the library's (Mal_Bridge_Load, Mal_Load_Item).
bool Mal_Open_Item(const ShortString& doc_name);
// The reader of format 53: the bytes of the image, then 26.
void Mal_Next_Char();
// Fetches a mail attachment into a temporary file whose name goes to `temp`.
// `note`: what the library said it could not give of the attachment.
bool Mal_Bridge_Open_Item(const ShortString& doc_name, ShortString& temp, ShortString* note = nullptr);

// The pre-open step of mail-store paths (attachments become temporary files).
bool Mal_Pre_Open_Step(ShortString& path);

// Short strings of the library's interface: a length byte and the text.
void Mal_To_Short(std::string_view text, unsigned char (&out)[256]);
ShortString Mal_From_Short(const unsigned char* buf, size_t max_length);

}  // namespace kelm
