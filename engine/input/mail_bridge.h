// The engine's bridge to the mail-store library KELMU632: loaded by name from
// the engine's folder and bound by the eleven function names; a library that
// is missing, or lacks one of them, switches mail off.
//
// The mail store keeps one set of state per process, so the bridge does too:
// every instance that loads it holds one reference, the library is set up for
// one index folder at a time (set up again as soon as an instance asks for
// another folder), and emDiscard and the unload come with the last reference.
// A mail item is read whole into the document's memory image, so documents
// open in several slots never share it.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/short_string.h"
#include "engine/input/doc_dispatch.h"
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
// The reader of format 53: the bytes of the image, then 26.
void Mal_Next_Char();
// Fetches a mail attachment into a temporary file whose name goes to `temp`.
bool Mal_Bridge_Open_Item(const ShortString& doc_name, ShortString& temp);

// The pre-open step of mail-store paths (attachments become temporary files).
bool Mal_Pre_Open_Step(ShortString& path);

// Short strings of the library's interface: a length byte and the text.
void Mal_To_Short(std::string_view text, unsigned char (&out)[256]);
ShortString Mal_From_Short(const unsigned char* buf, size_t max_length);

}  // namespace kelm
