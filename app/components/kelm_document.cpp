/*
 * Presents one row of the engine's result list as a document object and turns its locations, dates
 * and mail keys into usable values. Construction reads only the summary, the index folder and the
 * language; the text is opened by Load on the first call that needs lines, hits or annotations,
 * and the annotation index is fetched once after that. Engine calls run under an EngineBracket and
 * report through the shared error_ buffer, which CheckError turns into an exception or the method
 * clears. OpenOriginal swaps the open handle, so later line reads follow the reopened document.
 */
#include "app/components/kelm_document.h"

#include <QDesktopServices>
#include <QFile>
#include <QIODevice>
#include <QProcess>
#include <QUrl>
#include <algorithm>
#include <cstring>

#include "app/components/current_dir.h"
#include "app/components/engine_text.h"
#include "app/components/text_routines.h"
#include "platform/byte_order.h"
#include "platform/fs/dos_time.h"
#include "platform/fs/path_resolve.h"

namespace kelm {

namespace {

constexpr size_t kPathBuffer = 261;
constexpr size_t kAnnotationPageSize = 10240;
// With the count clamped to 850 in LoadAnnotations, the entries take 850 * 12 = 10200 bytes and
// stay inside the 10240-byte page.
constexpr size_t kAnnotationIndexEntrySize = 12;
constexpr size_t kCfgLanguage = 680;
// Texts of an annotation entry's body: length byte, then the characters.
constexpr size_t kAnnotationPicture = 12;
constexpr size_t kAnnotationText1 = 140;
constexpr size_t kAnnotationText2 = 270;
// A note holds at most 16 pages of 2048 characters; the engine writes each
// CR as CR LF from the buffer's second byte on.
constexpr size_t kNoteBuffer = 2 * 32768 + 2;

// A buffer filled to its last byte has no terminator, so the length is then the buffer's size
// instead of a read past its end.
std::string CText(const char* buffer, size_t size) {
  const void* nul = std::memchr(buffer, 0, size);
  return std::string(buffer, nul ? static_cast<size_t>(static_cast<const char*>(nul) - buffer) : size);
}

// A length-prefixed text inside the entry, never read past the entry's end.
std::string EntryText(const TAnnotationEntry& entry, size_t offset) {
  // One byte is taken by the length itself, hence the - 1: a length of 255 near the end of the
  // entry is cut to the bytes that follow it.
  const size_t len = std::min<size_t>(entry.bytes[offset], sizeof entry.bytes - offset - 1);
  return std::string(reinterpret_cast<const char*>(entry.bytes + offset + 1), len);
}

// An empty path, a failed resolution and a missing file all give an empty string, so callers test
// one condition only.
std::string NativeExisting(const std::string& engine_path) {
  if (engine_path.empty()) return {};
  std::string native;
  bool exists = false;
  if (plat::ResolvePath(engine_path, plat::ResolveMode::kExisting, &native, &exists) != 0 || !exists) return {};
  return native;
}

}  // namespace

// SaveToStream asks this before it looks for a file on disk: a document in one of these formats is
// written from its display lines even if a file of its name exists.
bool IsRecordFormat(int32_t format) {
  switch (format) {
    case 23: case 38: case 45: case 53: case 58: case 59: case 61: case 62: return true;
    default: return false;
  }
}

bool IsMailLocation(const std::string& location) {
  return StartsWithAnyText(location, {"mapi:", "oe5:", "vim:", "inet:", "public:", "cim:"});
}

// For "Mapi: Inbox - Meeting" the colon is at 4, the text starts at 6 and " - " is at 11, which
// leaves "Inbox". A file location gives the part before its last separator, or nothing when it has
// none.
std::string DocumentFolder(const std::string& location, bool is_mail) {
  const std::string loc = Trim(location);
  if (is_mail) {
    const size_t c = loc.find(':');
    if (c == std::string::npos) return {};
    // A location that ends at its colon would put the start past the end, where substr throws; the
    // minimum keeps it at the end and the folder empty.
    const size_t from = std::min(c + 2, loc.size());
    size_t d = loc.find(" - ");
    // A mailbox name has a separator of its own, so the search goes on to the next one: "Mailbox -
    // Ann - Inbox - Plans" gives "Mailbox - Ann".
    if (d != std::string::npos && d >= from && StartsWithText(std::string_view(loc).substr(from, d - from), "MailBox"))
      d = loc.find(" - ", d + 3);
    // A separator before the start would make to - from wrap around, so it counts as none and the
    // rest of the text is the folder.
    const size_t to = d == std::string::npos || d < from ? loc.size() : d;
    return Trim(std::string_view(loc).substr(from, to - from));
  }
  const size_t sep = loc.find_last_of("\\/");
  return sep == std::string::npos ? std::string() : loc.substr(0, sep);
}

// A mail's name is what follows the first " -", and is empty without one; a file location without
// a separator is itself the name.
std::string DocumentFileName(const std::string& location, bool is_mail) {
  const std::string loc = Trim(location);
  if (is_mail && loc.find(':') != std::string::npos) {
    const size_t d = loc.find(" -");
    return d == std::string::npos ? std::string() : Trim(std::string_view(loc).substr(d + 2));
  }
  const size_t sep = loc.find_last_of("\\/");
  return sep == std::string::npos ? loc : loc.substr(sep + 1);
}

TDateTime DosToDateTime(uint32_t stamp) {
  plat::DosDateTime t;
  if (!plat::UnpackDosTime(stamp, &t)) return 0;
  // Days from civil (proleptic Gregorian) to 1970-01-01, then to 1899-12-30.
  const int y = t.year - (t.month <= 2);
  // The year here begins in March, so a leap day falls at its end, and 400 such years form an era
  // of 146097 days. Division truncates toward zero, hence the shift for negative years.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 2005-01-31 counts as year 2004: era 5, year 4 of it, doy 306 + 30 = 336, doe 1460 + 1 + 336 =
  // 1797. Then 730485 + 1797 - 719468 + 25569 = 38383. The time is added as a fraction of 86400
  // seconds.
  const long days = static_cast<long>(era) * 146097 + doe - 719468 + 25569;
  return static_cast<double>(days) + (t.hour * 3600 + t.minute * 60 + t.second) / 86400.0;
}

// ---- TDocument -------------------------------------------------------------

TDocument::TDocument(TKELMEngine& engine, int32_t position) : engine_(engine), position_(position) {
  Get_Document_Record(position_, &summary_, error_);
  char folder[kPathBuffer] = "";
  // The request takes the buffer's address through an integer parameter, so folder has to stay in
  // scope until the call returns.
  intptr_t p = reinterpret_cast<intptr_t>(folder), o = 0;
  KELM_Multiplex(6, &p, &o, error_);
  index_folder_ = CText(folder, sizeof folder);
  // The settings are read with the index folder as current directory. If it cannot be entered,
  // language_ stays 0 and there is nothing to pop.
  if (!index_folder_.empty() && PushCurrentDir(index_folder_)) {
    TCfgSettingsRecord cfg;
    std::memset(cfg.bytes, 0, sizeof cfg.bytes);
    cfg.bytes[0] = 'L';
    CFG_Settings(&cfg, error_);
    // The setting is 16 bits with the low byte first, put together by hand so the host's byte
    // order does not matter.
    language_ = static_cast<int16_t>(cfg.bytes[kCfgLanguage] | (cfg.bytes[kCfgLanguage + 1] << 8));
    PopCurrentDir();
  }
  is_mail_ = IsMailLocation(GetLocation());
  // Errors of these calls are dropped; left in the buffer, they would be thrown by the next
  // CheckError of an unrelated method.
  error_[0] = '\0';
}

// A handle of -1 means no text is open. An exception that left a destructor would end the program,
// so failures are swallowed here.
TDocument::~TDocument() {
  if (handle_ == -1) return;
  try {
    EngineBracket bracket(engine_);
    Close_Document(handle_, error_);
  } catch (...) {
    // Nothing can be reported from a release.
  }
}

// The message is copied and the buffer emptied before the throw, so the object can be used again
// and the same error is not raised twice. The handle follows in brackets, as in "Read error [2]".
void TDocument::CheckError() {
  if (error_[0] == '\0') return;
  const std::string text = ErrorBufferText(error_) + " [" + std::to_string(handle_) + "]";
  error_[0] = '\0';
  throw EKELMException(text, kE_FAIL);
}

// Opens the text once; later calls return at the handle test. It takes no bracket itself, so its
// callers hold one. The busy check comes before the count is raised, so a refused call leaves the
// count as it was.
void TDocument::Load() {
  if (handle_ != -1) return;
  if (engine_.IsBusy()) throw EKELMException("Document is already loading", kE_PENDING);
  engine_.AddBusy(1);
  try {
    char path[kPathBuffer] = "";
    int16_t format = 0;
    int32_t lines = 0;
    handle_ = Open_Document(position_, 1, &lines, &format, path, error_);
    line_count_ = lines;
    CheckError();
    // A refused open leaves no text: the reader's open code says why (1 the
    // file or its mail store cannot be opened, 3 in use).
    if (handle_ <= 0) {
      // The code is kept before the handle goes back to -1, because the message still needs it.
      const int16_t code = handle_;
      handle_ = -1;
      throw EKELMException("The document could not be opened (result " + std::to_string(code) + "): " +
                               ErrorBufferText(path),
                           kE_FAIL);
    }
  } catch (...) {
    handle_ = -1;
    // The count drops before DocumentLoaded runs, on success and failure alike, so that a waiter
    // called from there does not find the engine busy with this load.
    engine_.AddBusy(-1);
    engine_.DocumentLoaded();
    throw;
  }
  engine_.AddBusy(-1);
  engine_.DocumentLoaded();
}

void TDocument::LoadAnnotations() {
  // The buffer doubles as the loaded mark. A failure below releases it again, so the next call
  // retries instead of showing an empty list.
  if (annotations_) return;
  annotations_ = std::make_unique<uint8_t[]>(kAnnotationPageSize);
  std::memset(annotations_.get(), 0, kAnnotationPageSize);
  try {
    Load();
    char image[264] = "";
    int16_t count = 0;
    Get_Annotation_Index_Page(handle_, &count, annotations_.get(), image, error_);
    annotation_count_ = Clamp<int16_t>(count, 0, 850);
    CheckError();
  } catch (...) {
    annotations_.reset();
    annotation_count_ = 0;
    throw;
  }
}

int32_t TDocument::NextHitLine(int32_t line) {
  EngineBracket bracket(engine_);
  Load();
  const int32_t next = Get_Line_With_Hit_After(handle_, line, error_);
  // A failed search is not reported; clearing the buffer keeps its text from surfacing in a later
  // call.
  error_[0] = '\0';
  return next;
}

int32_t TDocument::PreviousHitLine(int32_t line) {
  EngineBracket bracket(engine_);
  Load();
  const int32_t previous = Get_Line_With_Hit_Before(handle_, line, error_);
  error_[0] = '\0';
  return previous;
}

bool TDocument::FindAnnotationOnLine(int32_t line, int32_t& index) {
  EngineBracket bracket(engine_);
  LoadAnnotations();
  // The search starts after the given index, so passing the result back walks through all
  // annotations of a line; start with -1. On a miss the index is left unchanged.
  for (int32_t i = std::max(index + 1, 0); i < annotation_count_; ++i)
    if (LoadLeI32(annotations_.get() + i * kAnnotationIndexEntrySize) == line) {
      index = i;
      return true;
    }
  return false;
}

const uint8_t* TDocument::GetAnnotationIndexEntry(int32_t index) {
  EngineBracket bracket(engine_);
  LoadAnnotations();
  // Only entries the engine gave: an index outside them has no entry.
  if (index < 0 || index >= annotation_count_) return nullptr;
  // The pointer leads into the document's own buffer, which is kept once loaded; it is valid for
  // as long as the document lives.
  return annotations_.get() + index * kAnnotationIndexEntrySize;
}

int32_t TDocument::GetAnnotationCount() {
  EngineBracket bracket(engine_);
  LoadAnnotations();
  return annotation_count_;
}

void TDocument::ReadAnnotationEntry(int32_t index, TAnnotationEntry& entry) {
  EngineBracket bracket(engine_);
  Load();
  std::memset(entry.bytes, 0, sizeof entry.bytes);
  // The engine counts annotations from 1, callers from 0. The entry was zeroed first, so a text
  // the engine does not fill reads as length 0.
  Get_Annotation_Entry(handle_, static_cast<int16_t>(index + 1), &entry, error_);
  CheckError();
}

// An annotation without a picture name gets a built-in one by its kind; a relative name is joined
// to the engine's folder, so "note.bmp" becomes "C:\KELM\note.bmp".
std::string TDocument::GetAnnotationImage(int32_t index) {
  TAnnotationEntry entry;
  ReadAnnotationEntry(index, entry);
  std::string picture = EntryText(entry, kAnnotationPicture);
  if (picture.empty()) {
    switch (entry.bytes[8]) {
      case kAnnotationNote: case kAnnotationDda: case kAnnotationQuery: case kAnnotationHyper:
        return "res:KELM_EXECUTE";
      case kAnnotationGraphic: return "res:KELM_CAMERA";
      default: return {};
    }
  }
  // Network paths, native paths and drive paths count as absolute. picture[0] can be read because
  // the empty name was dealt with above.
  const bool absolute = picture.rfind("\\\\", 0) == 0 || picture[0] == '/' || (picture.size() > 2 && picture[1] == ':');
  if (absolute) return picture;
  const std::string& folder = engine_.engine_folder();
  // The engine folder may be in native form; its own separator joins it.
  const char sep = folder.find('\\') != std::string::npos || folder.empty() || folder[0] != '/' ? '\\' : '/';
  std::string base = folder;
  // A folder that already ends in the separator would otherwise give it twice.
  if (!base.empty() && base.back() == sep) base.pop_back();
  return base + sep + picture;
}

// The kind decides where the text is: a note's is fetched by a further engine call, a DDA entry
// gives its second text, and the others their first.
std::string TDocument::GetAnnotationText(int32_t index) {
  const uint8_t* ie = GetAnnotationIndexEntry(index);
  if (!ie) return {};
  const int kind = ie[8];
  TAnnotationEntry entry;
  switch (kind) {
    case kAnnotationNote: {
      ReadAnnotationEntry(index, entry);
      std::string buffer(kNoteBuffer, '\0');
      // Opened only after ReadAnnotationEntry has released its own bracket, so the two do not
      // nest.
      EngineBracket bracket(engine_);
      Get_Annotation_Entry_Text(&entry, buffer.data(), error_);
      CheckError();
      // The note's text starts at the second byte of the buffer, so the first is skipped.
      return Trim(CText(buffer.data() + 1, buffer.size() - 1));
    }
    case kAnnotationGraphic: case kAnnotationQuery: case kAnnotationHyper:
      ReadAnnotationEntry(index, entry);
      return EntryText(entry, kAnnotationText1);
    case kAnnotationDda:
      ReadAnnotationEntry(index, entry);
      return EntryText(entry, kAnnotationText2);
    default: return {};
  }
}

// Tries three sources in turn: the file on disk, the original as the engine reopens it, and the
// display lines. Record formats and as_text go straight to the lines.
void TDocument::SaveToStream(QIODevice& stream, bool as_text) {
  std::unique_ptr<QIODevice> source;
  if (!as_text && !IsRecordFormat(GetFormatCode())) {
    const std::string native = NativeExisting(GetFullFileName());
    if (!native.empty()) {
      QFile file(QString::fromStdString(native));
      if (file.open(QIODevice::ReadOnly)) {
        while (!file.atEnd()) stream.write(file.read(1 << 16));
        return;
      }
    }
    // This closes the current handle and may change the line count, so GetLineCount is asked only
    // afterwards.
    source = OpenOriginal();
  }
  if (source) {
    while (!source->atEnd()) stream.write(source->read(1 << 16));
    return;
  }
  const int32_t count = GetLineCount();
  for (int32_t n = 1; n <= count; ++n) {
    // The lines leave as text of no fixed format: UTF-8 with LF.
    std::string line = ToExportText(StripToPrintable(GetLine(n)), language_);
    line += '\n';
    stream.write(line.data(), static_cast<qint64>(line.size()));
  }
}

int32_t TDocument::GetDocumentNumber() { return summary_.document; }

std::string TDocument::GetLocation() { return Trim(std::string_view(summary_.location, sizeof summary_.location)); }

std::string TDocument::GetTitle() { return Trim(std::string_view(summary_.title, sizeof summary_.title)); }

std::string TDocument::GetFolder() { return DocumentFolder(GetLocation(), is_mail_); }

std::string TDocument::GetFileName() { return DocumentFileName(GetLocation(), is_mail_); }

int32_t TDocument::GetHitCount() { return summary_.references; }

int32_t TDocument::GetRelevance() { return summary_.relevance; }

int32_t TDocument::GetFormatCode() {
  // Zero stands for not asked yet. The type is looked up by position, so the text need not be
  // open.
  if (format_ != 0) return format_;
  EngineBracket bracket(engine_);
  int16_t code = 0;
  Get_Document_Type(position_, &code, error_);
  CheckError();
  format_ = code;
  return format_;
}

std::string TDocument::GetFormatName() {
  const int32_t code = GetFormatCode();
  EngineBracket bracket(engine_);
  char name[kPathBuffer] = "";
  Get_Format_Attribute(static_cast<int16_t>(code), 1, name, error_);
  CheckError();
  return CText(name, sizeof name);
}

std::string TDocument::GetLine(int32_t line) {
  EngineBracket bracket(engine_);
  Load();
  // The test has to follow Load, since the count is 0 until then. Lines run from 1 to the count;
  // outside that the result is empty, without an engine call.
  if (line < 1 || line > line_count_) return {};
  char text[KELM_TEXT_BUFFER_SIZE] = "";
  Get_Document_Line(handle_, line, text, error_);
  CheckError();
  return CText(text, sizeof text);
}

int32_t TDocument::GetLineCount() {
  EngineBracket bracket(engine_);
  Load();
  return line_count_;
}

// Dates are optional details: an engine error, an exception or an invalid stamp all give 0,
// whereas GetFileSize throws.
TDateTime TDocument::MultiplexDate(int32_t code) {
  try {
    EngineBracket bracket(engine_);
    intptr_t p = position_, o = 0;
    KELM_Multiplex(code, &p, &o, error_);
    if (error_[0] != '\0') {
      error_[0] = '\0';
      return 0;
    }
    return DosToDateTime(static_cast<uint32_t>(o));
  } catch (...) {
    return 0;
  }
}

int32_t TDocument::GetFileSize() {
  EngineBracket bracket(engine_);
  intptr_t p = position_, o = 0;
  KELM_Multiplex(33, &p, &o, error_);
  CheckError();
  return static_cast<int32_t>(o);
}

std::string TDocument::GetFullFileName() {
  EngineBracket bracket(engine_);
  char path[kPathBuffer] = "";
  Get_Document_Fully_Qualified_FileName(position_, path, error_);
  CheckError();
  return CText(path, sizeof path);
}

// Returns a device the caller owns, or null when the file cannot be found or opened. Even with
// null, the document may have been reopened under a new handle.
std::unique_ptr<QIODevice> TDocument::OpenOriginal() {
  const std::string full = GetFullFileName();
  std::string native;
  {
    EngineBracket bracket(engine_);
    if (handle_ != -1) Close_Document(handle_, error_);
    char path[kPathBuffer] = "";
    int16_t format = 0;
    int32_t lines = 0;
    const int16_t h = Open_Unfound_Document(full.c_str(), &lines, &format, path, error_);
    error_[0] = '\0';
    // After a refused reopening the old handle is already closed; -1 makes the next line read go
    // through Load again.
    handle_ = h > 0 ? h : -1;
    // Later line reads read the document as opened here: its own line count.
    if (h > 0) line_count_ = lines;
    if (h > 0) native = NativeExisting(CText(path, sizeof path));
  }
  if (native.empty()) return nullptr;
  auto file = std::make_unique<QFile>(QString::fromStdString(native));
  if (!file->open(QIODevice::ReadOnly)) return nullptr;
  return file;
}

void TDocument::WriteQuotedText(std::string& out, const std::string& prefix) {
  const int32_t count = GetLineCount();
  for (int32_t n = 1; n <= count; ++n) {
    out += prefix;
    for (char ch : GetLine(n)) {
      const unsigned char c = static_cast<unsigned char>(ch);
      // Drops bytes below 17 except LF and CR, which removes hit marks and also tabs. The unsigned
      // cast matters: as a signed char, an accented letter such as 0xF6 would be negative and
      // lost.
      if (c == 10 || c == 13 || c >= 17) out += ch;
    }
    out += "\r\n";
  }
}

bool TDocument::SendAsMail(QWidget*, const std::string& note) {
  std::string body = "\r\n\r\n";
  // The note is decoded together with the quoted lines below, so it has to be in the engine's code
  // page as they are.
  if (!note.empty()) body += note + " \r\n\r\n";
  body += "-----Original Message----- \r\n";
  WriteQuotedText(body, "> ");
  // The desktop's composer gets subject and body as separate arguments (no shell).
  const QStringList args = {"--utf8", "--subject", FromEngineText(GetTitle(), language_), "--body",
                            FromEngineText(body, language_)};
  return QProcess::startDetached("xdg-email", args);
}

bool TDocument::ShowInOutlook() {
  const std::string location = GetLocation();
  if (!StartsWithText(location, "MAPI:")) return false;
  // The desktop opens the link with whatever handles "outlook:" (none: false).
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(GetOutlookLink(location))));
}

std::string TDocument::GetOutlookLink(const std::string& location) {
  const std::string loc = Trim(location);
  // The last brackets count, so a bracketed word in the subject does not hide the key after it.
  const size_t open = loc.rfind('[');
  const size_t close = loc.rfind(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  std::string key;
  for (size_t i = open + 1; i < close; ++i) {
    if (loc[i] == '/' && i + 1 < close && (loc[i + 1] == '1' || loc[i + 1] == '2')) {
      // Inside the key "/1" stands for '[' and "/2" for '/'; a plain '[' would be taken for the
      // key's start by the search above.
      key += loc[i + 1] == '1' ? '[' : '/';
      ++i;
    } else {
      key += loc[i];
    }
  }
  if (key.size() < 2) return {};
  // The first character gives the identifier's length plus 32. In "#A/1@@@" the '#' is 35, so 3
  // bytes; '[' gives 27 and each '@' 0, and the bits 011011 000000 000000 000000 make 6C 00 00.
  const int length = static_cast<unsigned char>(key[0]) - 32;
  if (length <= 0) return {};
  std::string id;
  // An 'E' in second place means the identifier begins with four zero bytes, which count toward
  // its length.
  if (key[1] == 'E') id.assign(4, '\0');
  uint32_t bits = 0;
  int nbits = 0;
  for (size_t i = 2; i < key.size() && static_cast<int>(id.size()) < length; ++i) {
    const int v = static_cast<unsigned char>(key[i]) - 64;
    if (v < 0 || v > 63) return {};  // not a key character: no link rather than a wrong one
    // Six bits come in per character and a byte leaves once eight are there. Old bits shifted out
    // at the top do no harm, as at most 12 are still wanted.
    bits = (bits << 6) | static_cast<uint32_t>(v);
    nbits += 6;
    if (nbits >= 8) {
      nbits -= 8;
      id += static_cast<char>((bits >> nbits) & 0xFF);
    }
  }
  // Only the four zero bytes can exceed the length, when the key states fewer than 4.
  if (static_cast<int>(id.size()) > length) id.resize(static_cast<size_t>(length));
  static const char kHex[] = "0123456789ABCDEF";
  std::string link = "outlook:";
  for (unsigned char c : id) {
    link += kHex[c >> 4];
    link += kHex[c & 15];
  }
  return link;
}

// The engine's factory of documents stands with the document it makes, so
// that the engine's unit needs no header of this one.
std::shared_ptr<IKELMDocument> TKELMEngine::GetDocument(int32_t row) {
  EngineBracket bracket(*this);
  // Rows count from 0 and engine positions from 1. The document keeps a reference to this engine,
  // which must therefore outlive it.
  return std::make_shared<TDocument>(*this, row + 1);
}

}  // namespace kelm
