#include "engine/input/zip/zip_archive.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/code_pages/charset.h"
#include "engine/core/code_pages/system_code_pages.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/core/config/index_config.h"
#include "engine/core/error.h"
#include "engine/core/files/temp_files.h"
#include "engine/core/host_messages.h"
#include "engine/core/instance_state.h"
#include "engine/input/zip/zip_decoders.h"
#include "platform/byte_order.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {

// Record layouts (little-endian, offsets in bytes).
// Local file header: "PK" 3 4, 30 bytes + name + extra.
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr size_t kLocalHeaderBytes = 30;
constexpr size_t kLocalFlags = 6, kLocalMethod = 8, kLocalTime = 10, kLocalCrc = 14, kLocalCompressed = 18,
                 kLocalUncompressed = 22, kLocalNameLength = 26, kLocalExtraLength = 28;
// Central directory header: "PK" 1 2, 46 bytes + name + extra + comment.
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr size_t kCentralHeaderBytes = 46;
constexpr size_t kCentralFlags = 8, kCentralTime = 12, kCentralCrc = 16, kCentralCompressed = 20,
                 kCentralUncompressed = 24, kCentralNameLength = 28, kCentralExtraLength = 30,
                 kCentralCommentLength = 32, kCentralLocalOffset = 42;
// End of central directory: "PK" 5 6, 22 bytes + comment.
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr size_t kEndRecordBytes = 22;
constexpr size_t kEndDiskNumber = 4, kEndDirectoryDisk = 6, kEndDirectoryOffset = 16;
// The mark a spanned archive's first part begins with ("PK" 7 8).
constexpr uint32_t kSpannedSignature = 0x08074B50;
// Data descriptor after a member's data (flag bit 3): optional "PK" 7 8, CRC.
constexpr uint32_t kDescriptorSignature = 0x08074B50;

constexpr uint16_t kFlagEncrypted = 1;
constexpr uint16_t kFlagDescriptor = 8;
constexpr uint16_t kFlagUtf8 = 0x800;
constexpr uint32_t kSupportedMethods = 323;  // bits 0, 1, 6 and 8
constexpr size_t kSearchWindow = 4096;
// A directory larger than this is not a directory of a real archive.
constexpr uint64_t kDirectoryMax = uint64_t{256} << 20;
// No method expands data by more than deflate's 1,032 to 1: the ceiling for
// members whose sizes follow their data.
constexpr uint64_t kMaxRatio = 1032;

// The walk and the extraction of the current instance. The open archive and
// the directory image are owned here and released by Zip_Close_Archive.
struct ZipState {
  bool walk_open = false;
  bool walk_failed = false;
  int status = 0;
  ShortString archive;
  std::shared_ptr<plat::File> file;
  std::shared_ptr<std::vector<uint8_t>> directory;
  size_t cursor = 0;
  TZipMemberInfo current;
  uint32_t current_offset = 0;
  TZipCentralSizes current_sizes;
  std::string current_name;  // at most 259, "/" turned into "\"
  bool busy = false;
  ZipProgressHook progress = Msg_Send_Busy;
};
ZipState& St() { return State<ZipState>(); }

int Read_Entry() {
  ZipState& z = St();
  const std::vector<uint8_t>& d = *z.directory;
  const size_t left = d.size() - std::min(z.cursor, d.size());
  const uint8_t* p = d.data() + z.cursor;
  if (left < kCentralHeaderBytes || LoadLe32(p) == kEndSignature) return kZipNoEntry;
  const size_t name_len = LoadLe16(p + kCentralNameLength);
  const size_t whole =
      kCentralHeaderBytes + name_len + LoadLe16(p + kCentralExtraLength) + LoadLe16(p + kCentralCommentLength);
  if (whole > left || LoadLe32(p) != kCentralSignature) return kZipNoEntry;
  z.current.dos_time = static_cast<int32_t>(LoadLe32(p + kCentralTime));
  z.current.uncompressed_size = LoadLe32(p + kCentralUncompressed);
  z.current_offset = LoadLe32(p + kCentralLocalOffset);
  z.current.local_offset = z.current_offset;
  z.current_sizes = {LoadLe32(p + kCentralCompressed), z.current.uncompressed_size, LoadLe32(p + kCentralCrc), true};
  const std::string_view raw(reinterpret_cast<const char*>(p + kCentralHeaderBytes), name_len);
  z.current_name = Zip_Member_Name(raw, (LoadLe16(p + kCentralFlags) & kFlagUtf8) != 0);
  if (z.current_name.size() > kZipNameMax) z.current_name.resize(kZipNameMax);
  std::replace(z.current_name.begin(), z.current_name.end(), '/', '\\');
  z.cursor += whole;
  return kZipOk;
}

// The end record: searched backwards over the whole file, a window at a time.
int Read_Directory(plat::File& f, int64_t size) {
  ZipState& z = St();
  std::vector<uint8_t> window(kSearchWindow);
  int64_t start = std::max<int64_t>(0, size - static_cast<int64_t>(kSearchWindow));
  int64_t found = -1;
  for (;;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(kSearchWindow, size - start));
    size_t got = 0;
    if (f.ReadAt(start, window.data(), want, &got) != 0 || got != want) return kZipUnreadable;
    for (int64_t i = static_cast<int64_t>(got) - static_cast<int64_t>(kEndRecordBytes); i >= 0; --i)
      if (LoadLe32(window.data() + i) == kEndSignature) {
        found = start + i;
        break;
      }
    if (found >= 0 || start == 0) break;
    start = std::max<int64_t>(0, start - static_cast<int64_t>(kSearchWindow - kEndRecordBytes));
  }
  if (found < 0) return kZipUnreadable;
  uint8_t end[kEndRecordBytes];
  size_t got = 0;
  if (f.ReadAt(found, end, sizeof end, &got) != 0 || got != sizeof end) return kZipUnreadable;
  if (found < static_cast<int64_t>(kCentralHeaderBytes)) return kZipEndTooEarly;
  // A part of a spanned archive: the members' offsets are in other parts.
  if (LoadLe16(end + kEndDiskNumber) != 0 || LoadLe16(end + kEndDirectoryDisk) != 0) return kZipSpanned;
  const int64_t dir = LoadLe32(end + kEndDirectoryOffset);
  const int64_t length = found + 4 - dir;
  if (dir > found || static_cast<uint64_t>(length) > kDirectoryMax) return kZipUnreadable;
  auto image = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(length));
  if (f.ReadAt(dir, image->data(), image->size(), &got) != 0 || got != image->size()) return kZipUnreadable;
  z.directory = std::move(image);
  z.cursor = 0;
  return kZipOk;
}

void Set_Member_Time(const ShortString& path, int32_t dos_time) {
  plat::File f;
  plat::FileOptions o;
  o.access = plat::FileAccess::kWrite;
  if (f.Open(path.view(), o) == 0) f.SetDosTime(static_cast<uint32_t>(dos_time));
}

// Makes the folders of `path` that are missing (no current-folder changes).
void Make_Folders(std::string_view path) {
  for (size_t i = path.find('\\', 3); i != std::string_view::npos; i = path.find('\\', i + 1)) {
    const std::string_view folder = path.substr(0, i);
    if (!plat::DirectoryExists(folder)) plat::CreateDirectory(folder);
  }
}

TZipCentralSizes Central_Sizes_At(const ShortString& archive, uint32_t local_offset);

int Open_Output(const ShortString& output, plat::File& out, bool* folder_only) {
  plat::FileOptions o;
  o.access = plat::FileAccess::kWrite;
  o.share = plat::FileShare::kDenyWrite;
  o.create = plat::FileCreate::kCreateAlways;
  const bool folder = output.back() == '\\';
  *folder_only = false;
  if (!folder && out.Open(output.view(), o) == 0) return kZipOk;
  Make_Folders(output.view());
  if (folder) {
    *folder_only = true;
    return kZipOk;
  }
  return out.Open(output.view(), o) == 0 ? kZipOk : kZipCannotWrite;
}

// The extraction proper; peek mode when `peek` is set (no output file):
// *peek_count in, its room; out, the bytes given (none when it fails early).
int Extract(const ShortString& archive, const ShortString& output_in, uint32_t local_offset, uint8_t* peek,
            int* peek_count, TZipCentralSizes central) {
  const int room = peek ? std::max(0, *peek_count) : 0;
  if (peek) *peek_count = 0;
  ZipState& z = St();
  if (z.busy) return kZipBusy;
  z.busy = true;
  struct Unbusy {
    ~Unbusy() { St().busy = false; }
  } unbusy;

  plat::File in;
  plat::FileOptions ro;
  if (in.Open(archive.view(), ro) != 0) return kZipCannotOpen;
  int64_t archive_size = 0;
  in.Size(&archive_size);
  uint8_t h[kLocalHeaderBytes];
  size_t got = 0;
  if (in.Seek(local_offset, 0) != 0) return kZipShortData;
  if (in.Read(h, sizeof h, &got) != 0 || got != sizeof h || LoadLe32(h) != kLocalSignature) return kZipCorrupt;
  const uint16_t flags = LoadLe16(h + kLocalFlags);
  const uint16_t method = LoadLe16(h + kLocalMethod);
  uint64_t compressed = LoadLe32(h + kLocalCompressed);
  uint64_t size = LoadLe32(h + kLocalUncompressed);
  uint32_t expected_crc = LoadLe32(h + kLocalCrc);
  // Sizes left to a descriptor are the central directory's: a stored
  // member has no other end, and the directory is what lists it.
  if ((flags & kFlagDescriptor) && !central.known) central = Central_Sizes_At(archive, local_offset);
  if ((flags & kFlagDescriptor) && central.known) {
    compressed = central.compressed;
    size = central.uncompressed;
    expected_crc = central.crc;
  }
  const bool descriptor = (flags & kFlagDescriptor) && compressed == 0 && !central.known;
  uint64_t limit = size;
  if (!peek && size > Zip_Member_Limit()) return kZipTooLarge;
  if (descriptor) {
    compressed = size = 0xFFFFFFFFu;
    expected_crc = 0;
    limit = std::min(kMaxRatio * static_cast<uint64_t>(archive_size) + ZipOutput::kWindow, Zip_Member_Limit());
  }
  if (method > 8 || !((kSupportedMethods >> method) & 1) || (method == 1 && (flags & kFlagDescriptor))) return kZipUnsupported;
  if (flags & kFlagEncrypted) return kZipEncrypted;
  const int64_t data_start =
      static_cast<int64_t>(local_offset) + kLocalHeaderBytes + LoadLe16(h + kLocalNameLength) + LoadLe16(h + kLocalExtraLength);
  if (in.Seek(data_start, 0) != 0) return kZipShortData;

  ShortString output = output_in;
  std::replace(output.data(), output.data() + output.size(), '/', '\\');
  plat::File out;
  if (!peek) {
    bool folder_only = false;
    const int rc = Open_Output(output, out, &folder_only);
    if (rc != kZipOk || folder_only) return rc;
  }
  ZipInput input(in, compressed, z.progress);
  ZipOutput sink(peek ? nullptr : &out, limit, method == 1 ? kZipShrinkBlock : ZipOutput::kWindow);
  if (peek) sink.Set_Peek(peek, std::min(room, kZipPeekMax));
  int rc = kZipOk;
  switch (method) {
    case 0: rc = Zip_Copy_Stored(input, sink, compressed); break;
    case 1: rc = Zip_Unshrink(input, sink, size); break;
    case 6: rc = Zip_Explode(input, sink, flags, size); break;
    default: rc = Zip_Inflate(input, sink); break;
  }
  if (rc == kZipOk && descriptor) {
    // The sizes and CRC follow the data, with or without their signature.
    uint8_t d[8];
    if (in.ReadAt(data_start + static_cast<int64_t>(input.Consumed()), d, sizeof d, &got) == 0 && got == sizeof d)
      expected_crc = LoadLe32(d) == kDescriptorSignature ? LoadLe32(d + 4) : LoadLe32(d);
  }
  in.Close();
  if (peek) {
    *peek_count = sink.Peeked();
    return rc;
  }
  const bool wrote = out.is_open();
  if (wrote && out.Close() != 0 && rc == kZipOk) rc = kZipCannotWrite;
  if (rc == kZipOk && sink.Crc() != expected_crc) rc = kZipBadCrc;
  if (rc != kZipOk) {
    plat::DeleteFile(output.view());
    return rc;
  }
  Set_Member_Time(output, static_cast<int32_t>(LoadLe32(h + kLocalTime)));
  return kZipOk;
}

}  // namespace

std::string Zip_Member_Name(std::string_view raw, bool utf8_flag) {
  const bool beyond_ascii = std::any_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (!beyond_ascii || !(utf8_flag || Charset_Is_Utf8(raw))) return std::string(raw);
  const int oem_code_page = Sys_Code_Pages().oem;
  std::string oem;
  if (!Charset_Convert("utf-8", raw, &oem, oem_code_page > 0 ? oem_code_page : kCp437)) return std::string(raw);
  return oem;
}

uint64_t Zip_Member_Limit() { return static_cast<uint64_t>(std::max(1, Cfg().zip_member_mb)) << 20; }
uint64_t Zip_Container_Limit() { return static_cast<uint64_t>(std::max(1, Cfg().zip_container_mb)) << 20; }

void Zip_Set_Progress_Hook(ZipProgressHook hook) { St().progress = hook ? hook : Msg_Send_Busy; }

void Zip_Fix_Slashes(char* name) {
  for (; name && *name; ++name)
    if (*name == '/') *name = '\\';
}

void Zip_Close_Archive() {
  ZipState& z = St();
  z.file.reset();  // closed with its last reference
  z.directory.reset();
  z.cursor = 0;
  z.walk_open = false;
}

bool Zip_Walk_Failed() { return St().walk_failed; }
int Zip_Walk_Status() { return St().status; }

int Zip_Open_Archive(const ShortString& archive) {
  Zip_Close_Archive();
  ZipState& z = St();
  z.archive = archive;
  z.walk_failed = true;
  auto f = std::make_shared<plat::File>();
  plat::FileOptions ro;
  int64_t size = 0;
  int rc = kZipUnreadable;
  if (f->Open(archive.view(), ro) == 0 && f->Size(&size) == 0 && size > 0) {
    z.file = f;
    rc = Read_Directory(*f, size);
    uint8_t head[4];
    size_t got = 0;
    if (rc != kZipOk && f->ReadAt(0, head, sizeof head, &got) == 0 && got == 4 && LoadLe32(head) == kSpannedSignature)
      rc = kZipSpanned;
    if (rc == kZipOk) rc = Read_Entry();
  }
  z.status = rc;
  if (rc != kZipOk) {
    Zip_Close_Archive();
    return rc;
  }
  z.walk_open = true;
  z.walk_failed = false;
  return rc;
}

namespace {
// The entry after the one just delivered: true unless the walk broke.
bool Step_After_Delivery() {
  ZipState& z = St();
  z.status = Read_Entry();
  if (z.status == kZipNoEntry) {
    Zip_Close_Archive();
    return true;
  }
  return z.status == kZipOk;
}

bool At_Walk_End() {
  ZipState& z = St();
  if (!z.walk_open && z.status != kZipNoEntry) return true;
  if (z.status != kZipNoEntry) return false;
  Zip_Close_Archive();
  z.status = 0;
  return true;
}

void Give_Current(ShortString& name, TZipMemberInfo& info) {
  const ZipState& z = St();
  name = ShortString(std::string_view(z.current_name).substr(0, ShortString::kMax));
  info = z.current;
}
}  // namespace

bool Zip_Next_Member(ShortString& name, TZipMemberInfo& info) {
  if (At_Walk_End()) return false;
  Give_Current(name, info);
  return Step_After_Delivery();
}

bool Zip_Extract_Current_Member(ShortString& name, TZipMemberInfo& info, const ShortString& output) {
  if (At_Walk_End()) return false;
  ZipState& z = St();
  uint8_t sample[1024];
  int count = sizeof sample;
  if (const int rc = Extract(z.archive, {}, z.current_offset, sample, &count, z.current_sizes);
      rc != kZipOk && rc != kZipCannotWrite)
    return false;
  Give_Current(name, info);
  static constexpr uint8_t kOle[4] = {0xD0, 0xCF, 0x11, 0xE0};
  if (count >= 4 && std::memcmp(sample, kOle, 4) == 0) {
    if (Extract(z.archive, output, z.current_offset, nullptr, nullptr, z.current_sizes) == kZipOk) {
      plat::SetAttributes(output.view(), 0);
      Set_Member_Time(output, info.dos_time);
    }
  } else {
    plat::File out;
    plat::FileOptions o;
    o.access = plat::FileAccess::kWrite;
    o.create = plat::FileCreate::kCreateAlways;
    if (out.Open(output.view(), o) == 0) {
      size_t done = 0;
      const bool ok = count == 0 || (out.Write(sample, static_cast<size_t>(count), &done) == 0 &&
                                     done == static_cast<size_t>(count));
      out.Close();
      if (ok)
        Set_Member_Time(output, info.dos_time);
      else
        plat::DeleteFile(output.view());
    }
  }
  return Step_After_Delivery();
}

int Zip_Extract_Member(const ShortString& archive, const ShortString& output, uint32_t local_offset,
                       int /*abort_key*/) {
  return Extract(archive, output, local_offset, nullptr, nullptr, {});
}

int Zip_Peek_Member(const ShortString& archive, uint8_t* target, int& count, int /*abort_key*/,
                    uint32_t local_offset) {
  const int rc = Extract(archive, {}, local_offset, target, &count, {});
  return rc == kZipCannotWrite ? kZipOk : rc;
}

namespace {

// The names of the archive last searched by member, so that reading every
// member of a large archive finds each at once rather than by a walk of the
// whole directory (and a read of it) per member. Apart from the walk's
// state, which a search saves and restores whole; kept while the archive is
// the same file, unchanged, and shared by the copies of the instance's state.
struct ZipListing {
  std::string archive;
  plat::FileInfo file;
  std::shared_ptr<std::vector<uint8_t>> directory;
  // (hash of the upper-cased name, the entry's place in the directory),
  // sorted: entries of one name keep the directory's order.
  std::vector<std::pair<size_t, size_t>> names;
  // (local-header offset, the entry's place), sorted.
  std::vector<std::pair<uint32_t, size_t>> offsets;
};
struct ZipMemberIndex {
  std::shared_ptr<const ZipListing> last;
};

size_t Name_Hash(std::string_view upper) { return std::hash<std::string_view>{}(upper); }

ShortString Current_Upper_Name() {
  return Str_Upper(std::string_view(St().current_name).substr(0, ShortString::kMax));
}

// The walk's directory := `archive`'s, listed anew unless the last listing
// is of that archive unchanged.
const ZipListing* Open_Indexed(const ShortString& archive) {
  std::shared_ptr<const ZipListing>& last = State<ZipMemberIndex>().last;
  ZipState& z = St();
  plat::FileInfo file;
  if (plat::GetFileInfo(archive.view(), &file) != 0) return nullptr;
  if (!last || last->archive != archive.view() || !plat::SameFileUnchanged(last->file, file)) {
    last.reset();
    if (Zip_Open_Archive(archive) != kZipOk) return nullptr;
    auto x = std::make_shared<ZipListing>();
    for (z.cursor = 0;;) {
      const size_t at = z.cursor;
      if (Read_Entry() != kZipOk) break;
      x->names.emplace_back(Name_Hash(Current_Upper_Name().view()), at);
      x->offsets.emplace_back(z.current_offset, at);
    }
    std::sort(x->names.begin(), x->names.end());
    std::sort(x->offsets.begin(), x->offsets.end());
    x->archive = archive.str();
    x->file = file;
    x->directory = z.directory;
    last = std::move(x);
  }
  z.directory = last->directory;
  return last.get();
}

// The local-header offset of the first entry named `member` (upper case).
bool Find_Member(const ShortString& archive, std::string_view member, uint32_t* offset) {
  const ZipListing* listing = Open_Indexed(archive);
  if (!listing) return false;
  ZipState& z = St();
  const auto& names = listing->names;
  const size_t hash = Name_Hash(member);
  auto it = std::lower_bound(names.begin(), names.end(), std::make_pair(hash, size_t{0}));
  for (; it != names.end() && it->first == hash; ++it) {
    z.cursor = it->second;
    if (Read_Entry() == kZipOk && Current_Upper_Name().view() == member) {
      *offset = z.current_offset;
      return true;
    }
  }
  // Upper-casing that changed with the index's language since the names
  // were listed: the walk as it always was.
  for (z.cursor = 0; Read_Entry() == kZipOk;)
    if (Current_Upper_Name().view() == member) {
      *offset = z.current_offset;
      return true;
    }
  return false;
}

TZipCentralSizes Central_Sizes_At(const ShortString& archive, uint32_t local_offset) {
  ZipState& z = St();
  const ZipState saved = z;
  TZipCentralSizes sizes;
  if (const ZipListing* listing = Open_Indexed(archive)) {
    const auto& offsets = listing->offsets;
    auto it = std::lower_bound(offsets.begin(), offsets.end(), std::make_pair(local_offset, size_t{0}));
    if (it != offsets.end() && it->first == local_offset) {
      z.cursor = it->second;
      if (Read_Entry() == kZipOk) sizes = z.current_sizes;
    }
  }
  z = saved;
  return sizes;
}

}  // namespace

bool Zip_Find_And_Extract(const ShortString& member_path, const ShortString& output) {
  const ShortString upper = Str_Upper(member_path.view());
  const size_t at = upper.view().find(".ZIP (");
  if (at == std::string_view::npos) return false;
  // The archive path keeps its own case: file names are case-sensitive here.
  const ShortString archive(member_path.view().substr(0, at + 4));
  std::string_view member = member_path.view().substr(at + 6);
  if (!member.empty()) member.remove_suffix(1);
  // The member is sought in the whole directory of its own archive, and an
  // open walk (the scanner's, which opens members to detect them) keeps its
  // place.
  ZipState& z = St();
  const ZipState saved = z;
  const auto extract = [&](const ShortString& from, std::string_view name, const ShortString& to) {
    uint32_t offset = 0;
    if (!Find_Member(from, name, &offset)) return false;
    const TZipCentralSizes sizes = z.current_sizes;
    return Extract(from, to, offset, nullptr, nullptr, sizes) == kZipOk;
  };
  bool done = false;
  const size_t nested = Zip_Nested_Split(member);
  if (nested == std::string_view::npos) {
    done = extract(archive, member, output);
  } else {
    // A member of an archive inside the archive: the inner archive is
    // copied out for the time of the extraction.
    TempFileGuard inner(Path_Temp_File_Name());
    done = !inner.name().empty() && extract(archive, member.substr(0, nested), inner.name()) &&
           extract(inner.name(), member.substr(nested + 3), output);
  }
  z = saved;
  return done;
}

size_t Zip_Nested_Split(std::string_view member) {
  const size_t at = member.find(") (");
  if (at == std::string_view::npos || at < 4) return std::string_view::npos;
  return Str_Upper(member.substr(at - 4, 4)).view() == ".ZIP" ? at : std::string_view::npos;
}

bool Zip_Is_Archive(const ShortString& path) {
  const ShortString upper = Str_Upper(path.view());
  const size_t dot = upper.view().rfind('.');
  const size_t slash = upper.view().find_last_of("\\/");
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) return false;
  const std::string_view ext = upper.view().substr(dot + 1);
  if (ext != "ZIP" && ext != "TMP") return false;
  if (upper.view().find(".EXE") != std::string_view::npos) return false;
  ShortString p = path;
  std::replace(p.data(), p.data() + p.size(), '/', '\\');
  if (p.back() == '\\') p = ShortString(p.view().substr(0, p.size() - 1));
  if (plat::DirectoryExists(p.view())) return false;
  plat::File f;
  plat::FileOptions ro;
  if (f.Open(p.view(), ro) != 0) return false;
  uint8_t head[4];
  size_t got = 0;
  // The first part of a spanned archive counts, so that its walk can say
  // why it gives nothing.
  return f.Read(head, sizeof head, &got) == 0 && got == 4 &&
         (LoadLe32(head) == kLocalSignature || LoadLe32(head) == kSpannedSignature);
}

}  // namespace kelm
