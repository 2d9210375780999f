/*
 * Reads compound files through handles: Stg_Open_Storage opens a file and its root, further calls
 * open the sub-storages and streams below it, and Stg_Release frees a handle. The caller owns each
 * handle, and the open calls overwrite the variable they are given without releasing what it held.
 * Opening the root, reading and seeking return result codes, while opening an element reports
 * failure only through a null handle.
 */
#include "engine/core/files/storage.h"

#include <memory>
#include <string_view>

#include "engine/core/code_pages/charset.h"
#include "platform/fs/errors.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace ole = plat::ole;

// A reference keeps the open file (and with it the share-mode locks of the
// root's open) alive, so sub-storages and streams outlive their parent.
struct TStgStorageObj {
  std::shared_ptr<plat::File> file;
  ole::Storage storage;
};

struct TStgStreamObj {
  std::shared_ptr<plat::File> file;
  ole::Stream stream;
};

namespace {

// Names the engine asks for are ASCII in practice ("WordDocument",
// "__substg1.0_..."); other bytes are read as Windows-1252, the default code
// page (the charset layer converts only into the engine's code pages).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Cuts the name at kStgMaxNameChars. Bytes 0x80 to 0x9F go through the table and the others keep
// their value: 0x80 becomes 0x20AC, while 0xE9 stays 0xE9.
std::u16string AnsiToWide(std::string_view s) {
  std::u16string out;
  for (unsigned char c : s.substr(0, std::min(s.size(), kStgMaxNameChars)))
    out.push_back(c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : char16_t{c});
  return out;
}

// Element names into the engine's code page (transliterated, "?" when nothing fits).
ShortString WideToAnsi(std::u16string_view w) {
  std::string bytes(reinterpret_cast<const char*>(w.data()), w.size() * 2);  // x86-64: little-endian
  std::string out;
  if (!Charset_Convert("UTF-16LE", bytes, &out)) {
    // Cleared in case the failed conversion left part of its output. The fallback works per UTF-16
    // unit, so a surrogate pair gives two "?".
    out.clear();
    for (char16_t c : w) out += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return ShortString(out);
}

int32_t ResultOf(ole::Status st) {
  switch (st) {
    case ole::Status::kOk: return plat::kS_OK;
    case ole::Status::kNotFound: return plat::kSTG_E_FILENOTFOUND;
    case ole::Status::kIoError: return plat::kSTG_E_READFAULT;
    // The Windows call StgOpenStorage also uses this code for an existing file that is not a
    // compound file.
    case ole::Status::kNotCompoundFile: return plat::kSTG_E_FILEALREADYEXISTS;
    case ole::Status::kBadHeader: return plat::kSTG_E_INVALIDHEADER;
    case ole::Status::kInvalidArgument: return plat::kSTG_E_INVALIDPARAMETER;
    case ole::Status::kTruncated:
    case ole::Status::kBadSector:
    case ole::Status::kCycle:
    case ole::Status::kBadDirectory: return plat::kSTG_E_DOCFILECORRUPT;
  }
  return plat::kSTG_E_DOCFILECORRUPT;
}

int32_t ResultOfFs(int code) {
  switch (code) {
    case plat::kFsFileNotFound:
    case plat::kFsPathNotFound:
    case plat::kFsInvalidName: return plat::kSTG_E_FILENOTFOUND;
    case plat::kFsAccessDenied: return plat::kSTG_E_ACCESSDENIED;
    case plat::kFsSharingViolation:
    case plat::kFsLockViolation: return plat::kSTG_E_SHAREVIOLATION;
    default: return plat::kSTG_E_READFAULT;
  }
}

plat::FileShare ShareOf(uint32_t mode) {
  switch (mode & 0x70) {
    case kStgmShareExclusive: return plat::FileShare::kDenyAll;
    case kStgmShareDenyWrite: return plat::FileShare::kDenyWrite;
    case kStgmShareDenyRead: return plat::FileShare::kDenyRead;
    default: return plat::FileShare::kDenyNone;
  }
}

}  // namespace

// Judges by the first 512 bytes at most; a shorter file is probed with the count really read.
// kS_FALSE means the file was read and is something else, whereas an error code means it could not
// be judged. A bad header counts as kS_FALSE here but is an error in Stg_Open_Storage.
int32_t Stg_Is_Storage_File(const char* file_name) {
  if (!file_name) return plat::kSTG_E_INVALIDNAME;
  plat::File f;
  plat::FileOptions o;  // read, deny none
  if (int rc = f.Open(file_name, o); rc != plat::kFsOk) return ResultOfFs(rc);
  uint8_t head[512];
  size_t got = 0;
  if (f.Read(head, sizeof head, &got) != plat::kFsOk) return plat::kSTG_E_READFAULT;
  switch (ole::ProbeMemory(head, got)) {
    case ole::Status::kOk: return plat::kS_OK;
    case ole::Status::kNotCompoundFile:
    case ole::Status::kBadHeader: return plat::kS_FALSE;
    default: return plat::kSTG_E_READFAULT;
  }
}

int32_t Stg_Open_Storage(const char* file_name, TStgStorage priority, uint32_t mode, TStgStorage& storage,
                         uint32_t reserved, const void* exclusions) {
  // Cleared before the checks, so the caller holds a null handle after any failure.
  storage = nullptr;
  if (!file_name) return plat::kSTG_E_INVALIDNAME;
  if (priority || exclusions || reserved != 0) return plat::kSTG_E_INVALIDPARAMETER;
  // The reader is read-only.
  if ((mode & 3) != kStgmRead || (mode & kStgmCreate)) return plat::kSTG_E_INVALIDFLAG;
  auto file = std::make_shared<plat::File>();
  plat::FileOptions o;
  o.share = ShareOf(mode);
  if (int rc = file->Open(file_name, o); rc != plat::kFsOk) return ResultOfFs(rc);
  ole::Storage root;
  // The root is opened on the descriptor that file owns, so both move into the handle together. On
  // failure file goes out of scope here.
  if (ole::Status st = ole::Storage::OpenDescriptor(file->fd(), &root); st != ole::Status::kOk)
    return ResultOf(st);
  storage = new TStgStorageObj{std::move(file), std::move(root)};
  return plat::kS_OK;
}

int32_t Stg_Open_Storage(const char* file_name, uint32_t mode, TStgStorage& storage) {
  return Stg_Open_Storage(file_name, nullptr, mode, storage, 0, nullptr);
}

// A null stream stands for a null storage, an unknown name and a damaged file alike; the caller
// cannot tell them apart.
void Stg_Open_Stream(TStgStorage storage, TStgStream& stream, const ShortString& name) {
  stream = nullptr;
  if (!storage) return;
  ole::Stream s;
  if (storage->storage.OpenStream(AnsiToWide(name.view()), &s) != ole::Status::kOk) return;
  stream = new TStgStreamObj{storage->file, std::move(s)};
}

void Stg_Open_Sub_Storage(const ShortString& name, TStgStorage parent, TStgStorage& storage) {
  storage = nullptr;
  if (!parent) return;
  ole::Storage sub;
  if (parent->storage.OpenStorage(AnsiToWide(name.view()), &sub) != ole::Status::kOk) return;
  storage = new TStgStorageObj{parent->file, std::move(sub)};
}

void Stg_Open_Sub_Storage(TStgStorage parent, const ShortString& name, TStgStorage& storage) {
  Stg_Open_Sub_Storage(name, parent, storage);
}

int32_t Stg_Stream_Read(TStgStream stream, void* buffer, uint32_t count, uint32_t& count_read) {
  count_read = 0;
  if (!stream) return plat::kSTG_E_INVALIDPOINTER;
  if (!buffer && count) return plat::kSTG_E_INVALIDPOINTER;
  size_t got = 0;
  const ole::Status st = stream->stream.Read(buffer, count, &got);
  // Set before the status is judged, so the count the reader reports reaches the caller even with
  // an error code.
  count_read = static_cast<uint32_t>(got);
  return st == ole::Status::kOk ? plat::kS_OK : plat::kSTG_E_READFAULT;
}

int32_t Stg_Stream_Seek(TStgStream stream, int32_t offset, uint32_t origin, uint32_t& new_position) {
  if (!stream) return plat::kSTG_E_INVALIDPOINTER;
  // Checked before the cast below, which would accept a number that is no Origin. On failure
  // new_position keeps its old value, unlike count_read in Stg_Stream_Read.
  if (origin > kStreamSeekEnd) return plat::kSTG_E_INVALIDFUNCTION;
  uint64_t pos = 0;
  if (stream->stream.Seek(offset, static_cast<ole::Stream::Origin>(origin), &pos) != ole::Status::kOk)
    return plat::kSTG_E_INVALIDFUNCTION;  // before the start
  new_position = static_cast<uint32_t>(pos);
  return plat::kS_OK;
}

// Deleting null does nothing, so an empty handle may be released. Only the caller's variable is
// cleared; other copies of the pointer must not be used afterwards.
void Stg_Release(TStgStorage& storage) {
  delete storage;
  storage = nullptr;
}

void Stg_Release(TStgStream& stream) {
  delete stream;
  stream = nullptr;
}

bool Stg_Enum_Elements(TStgStorage storage, std::vector<TStgElement>& out, size_t max) {
  out.clear();
  if (!storage) return false;
  for (const ole::Element& e : storage->storage.List()) {
    // Reaching max still returns true, so a list of exactly max elements may be incomplete.
    if (out.size() >= max) break;
    TStgElement el;
    el.wide_name = e.wide_name;
    el.name = WideToAnsi(e.wide_name);
    el.type = static_cast<uint32_t>(e.type);
    el.size = e.size;
    std::copy(e.clsid.begin(), e.clsid.end(), el.clsid);
    el.modified = e.modified;
    out.push_back(std::move(el));
  }
  return true;
}

uint64_t Stg_Stream_Size(TStgStream stream) { return stream ? stream->stream.size() : 0; }

// Copies from the stream's current position, so a stream already read from must be moved back to
// its start for a whole copy. A read shorter than the buffer ends the loop: 10000 bytes arrive as
// 4096, 4096 and 1808, and 8192 bytes need a third read that returns 0 and writes nothing.
bool Stg_Stream_To_File(TStgStream stream, const ShortString& path, int32_t date) {
  if (!stream) return false;
  plat::File out;
  plat::FileOptions o;
  o.access = plat::FileAccess::kWrite;
  o.share = plat::FileShare::kDenyWrite;
  // Copies go to temporary names: an existing file (or a link planted in
  // its place) is never written through.
  o.create = plat::FileCreate::kCreateNew;
  // Returns before the clean-up at the end, since a file that was already there must not be
  // deleted.
  if (out.Open(path.view(), o) != plat::kFsOk) return false;
  // A write or read failure leaves no partial file behind: the caller would
  // index a truncated copy as if it were whole.
  bool ok = true;
  char buf[4096];
  for (;;) {
    uint32_t got = 0;
    if (Stg_Stream_Read(stream, buf, sizeof buf, got) != plat::kS_OK) {
      ok = false;
      break;
    }
    size_t written = 0;
    if (got > 0 && (out.Write(buf, got, &written) != plat::kFsOk || written != got)) {
      ok = false;
      break;
    }
    if (got < sizeof buf) break;
  }
  // An invalid stamp leaves the file's own time; the copy is still whole.
  if (ok && date != 0) out.SetDosTime(static_cast<uint32_t>(date));
  // A failed close makes the copy a failure too. It comes before the delete so that the file is no
  // longer open when it is removed.
  if (out.Close() != plat::kFsOk) ok = false;
  if (!ok) plat::DeleteFile(path.view());
  return ok;
}

}  // namespace kelm
