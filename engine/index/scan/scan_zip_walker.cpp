// The ZIP walker, and what the container walkers share: each member of an
// archive becomes a document named after the archive and the member. With
// automatic formats a detection sample of each member decides whether it is
// taken.
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/error.h"
#include "engine/core/config/format_registry.h"
#include "engine/core/files/paths.h"
#include "engine/core/strings/string_utils.h"
#include "engine/core/files/temp_files.h"
#include "engine/index/scan/scan_containers.h"
#include "engine/index/scan/scan_walk.h"
#include "engine/index/scan/update_scanner_state.h"
#include "engine/input/format_detect.h"
#include "engine/input/zip/zip_archive.h"

namespace kelm {

namespace {
constexpr size_t kMemberPathMax = 251;

struct ListedMember {
  ShortString name;
  TZipMemberInfo info;
};

// Why an archive or a member gives no text, for its report line.
const char* Zip_Failure_Reason(int rc) {
  switch (rc) {
    case kZipEncrypted: return "encrypted ZIP member";
    case kZipUnsupported: return "ZIP member of an unsupported method";
    case kZipTooLarge: return "ZIP member larger than the expansion bound (ZIPLIMITS)";
    case kZipSpanned: return "ZIP archive spanned over several parts";
    case kZipBadCrc: return "ZIP member damaged (CRC error)";
    default: return "damaged or unreadable ZIP data";
  }
}

std::string Member_Path(std::string_view path, const ShortString& member) {
  return std::string(path) + " (" + member.str() + ")";
}

// `detected`: the format the member's sample gave under automatic formats
// (the member is then not extracted again to be detected), else 0.
void Take_Member(std::string_view path, TDosSearchRec rec, int32_t& counter, std::string_view name,
                 const ShortString& member, const TZipMemberInfo& info, TDocumentFormat detected) {
  rec.time = info.dos_time;
  rec.size = static_cast<int32_t>(info.uncompressed_size > INT32_MAX ? INT32_MAX : info.uncompressed_size);
  ++counter;
  const ShortString document = Scan_Container_Member_Name(name, member.view());
  ScanState& s = Scan_State();
  const TDocumentFormat rule_format = s.format;
  if (detected > 1) s.format = detected;
  Scan_Add_Document(Member_Path(path, member), rec, document.view());
  s.format = rule_format;
}

// Whether a member's document name fits: a mail store's name (ending in its
// key in brackets) is laid out to the width the member leaves it.
bool Member_Name_Fits(std::string_view name, const ShortString& member) {
  const size_t bracket = name.empty() || name.back() != ']' ? std::string_view::npos : name.rfind('[');
  if (bracket != std::string_view::npos) return member.size() + (name.size() - bracket) < 247;
  return name.size() + member.size() <= kMemberPathMax;
}

bool Is_Zip_Name(const ShortString& upper) { return upper.view().ends_with(".ZIP"); }

// The members of the archive `path` (the walk's order), or a result code
// other than 0 when it cannot be listed.
int List_Members(const ShortString& archive, std::vector<ListedMember>* members) {
  const int rc = Zip_Open_Archive(archive);
  if (Zip_Walk_Failed()) return rc == kZipOk ? kZipUnreadable : rc;
  ShortString member;
  TZipMemberInfo info;
  while (!Err_Flag() && Zip_Next_Member(member, info)) members->push_back({Str_Upper(member.view()), info});
  const int status = Zip_Walk_Status();
  Zip_Close_Archive();
  return status == kZipOk || status == kZipNoEntry ? kZipOk : status;
}

void Walk_Archive(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name, int depth);

// One member: a nested archive is walked (one level deep), others are taken
// (with automatic formats only when their sample is of a known format).
void Walk_Member(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name,
                 const ListedMember& m, const TempFileGuard& sample, int depth) {
  const ShortString& member = m.name;
  if (member.empty() || member.back() == '\\') return;
  const ShortString document = Scan_Container_Member_Name(name, member.view());
  if (!Member_Name_Fits(name, member)) {
    Scan_Report_Skip(ScanSkip::kLongPath, document.view());
    return;
  }
  if (depth == 0 && Is_Zip_Name(member)) {
    // An archive inside the archive: its members are documents of their
    // own, named inside the member's name.
    TempFileGuard inner(Path_Temp_File_Name());
    const int rc = inner.name().empty() ? kZipCannotWrite
                                        : Zip_Extract_Member(ShortString(path), inner.name(), m.info.local_offset);
    if (rc != kZipOk) {
      Scan_Report_Not_Indexed(document.view(), Zip_Failure_Reason(rc));
      return;
    }
    Walk_Archive(inner.name().view(), rec, counter, document.view(), depth + 1);
    return;
  }
  if (Scan_Current_Format() != kFmtAutomatic) {
    Take_Member(path, rec, counter, name, member, m.info, 0);
    return;
  }
  uint8_t head[kZipPeekMax + 1];
  int count = static_cast<int>(sizeof head);
  const int rc = Zip_Peek_Member(ShortString(path), head, count, kZipAbortKey, m.info.local_offset);
  if (rc != kZipOk) {
    Scan_Report_Not_Indexed(document.view(), Zip_Failure_Reason(rc));
    return;
  }
  // Detection reads the sample: the whole member, copied out, when it is a
  // compound file (its streams decide), else its first bytes as they are.
  static constexpr uint8_t kOle[4] = {0xD0, 0xCF, 0x11, 0xE0};
  const ShortString ext = Path_Extension(member.view());
  Scan_Debug_Log("        AUTO " + member.str());
  TDocumentFormat detected = 0;
  bool sampled = true;
  if (count >= 4 && std::memcmp(head, kOle, 4) == 0) {
    sampled = !sample.name().empty() &&
              Zip_Extract_Member(ShortString(path), sample.name(), m.info.local_offset) == kZipOk;
    if (sampled) detected = Fmt_Detect(sample.name(), ext);
  } else {
    detected = Fmt_Detect_Block(std::string_view(reinterpret_cast<const char*>(head), static_cast<size_t>(count)), ext);
  }
  if (detected > 1) {
    Take_Member(path, rec, counter, name, member, m.info, detected);
  } else {
    Scan_Report_Not_Indexed(document.view(), sampled ? "format of the ZIP member not recognised" : "ZIP member could not be sampled");
  }
}

void Walk_Archive(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name, int depth) {
  const ShortString archive(path);
  std::vector<ListedMember> members;
  const int rc = List_Members(archive, &members);
  if (rc != kZipOk) {
    Scan_Report_Not_Indexed(name, Zip_Failure_Reason(rc));
    return;
  }
  Scan_Debug_Log("    ZIP " + std::string(path));
  // Compound-file members are sampled whole, one at a time, in a private
  // temporary file rather than the current folder.
  TempFileGuard sample(Path_Temp_File_Name());
  ScanState& s = Scan_State();
  const bool was_automatic = s.zip_automatic;
  if (Scan_Current_Format() == kFmtAutomatic) Scan_Set_Zip_Automatic(true);
  // The members' sizes add up against the archive's bound: what an archive
  // may expand to in all, whatever its members declare.
  const uint64_t member_limit = Zip_Member_Limit(), container_limit = Zip_Container_Limit();
  uint64_t expanded = 0;
  for (const ListedMember& m : members) {
    if (Err_Flag()) break;
    if (m.name.empty() || m.name.back() == '\\') continue;
    const ShortString document = Scan_Container_Member_Name(name, m.name.view());
    if (m.info.uncompressed_size > member_limit) {
      Scan_Report_Not_Indexed(document.view(), Zip_Failure_Reason(kZipTooLarge));
      continue;
    }
    if (expanded + m.info.uncompressed_size > container_limit) {
      Scan_Report_Not_Indexed(document.view(), "ZIP archive beyond its expansion bound (ZIPLIMITS)");
      continue;
    }
    expanded += m.info.uncompressed_size;
    Walk_Member(path, rec, counter, name, m, sample, depth);
  }
  Scan_Set_Zip_Automatic(was_automatic);
}

}  // namespace

ShortString Scan_Container_Member_Name(std::string_view container, std::string_view member) {
  if (container.empty() || container.back() != ']') return ShortString(std::string(container) + " (" + std::string(member) + ")");
  const size_t bracket = container.rfind('[');
  const std::string_view tail = container.substr(bracket);
  const int width = 247 - static_cast<int>(member.size()) - static_cast<int>(tail.size());
  const ShortString head = Str_Trim(container.substr(0, bracket));
  ShortString laid = width > 0 ? Str_Pad_Right(head.view(), width) : ShortString();
  laid += tail;
  laid += " (";
  laid += member;
  laid += ")";
  return laid;
}

TStgStorage Scan_Open_Storage_File(std::string_view path, std::string_view extension) {
  if (Str_Upper(Path_Extension(path).view()).view() != extension) return nullptr;
  const std::string file(path);
  TStgStorage root = nullptr;
  if (Stg_Is_Storage_File(file.c_str()) == plat::kS_OK) Stg_Open_Storage(file.c_str(), kStgmRead | kStgmShareDenyWrite, root);
  return root;
}

bool Scan_Zip_Archive(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name) {
  const ShortString archive(path);
  if (!Zip_Is_Archive(archive)) return false;
  if (!Fmt_Enabled(kFmtZip)) {
    Scan_Report_Not_Indexed(name, "ZIP archives are not among the formats of the index (FORMATS)");
    return true;
  }
  Walk_Archive(path, rec, counter, name, 0);
  return true;
}

}  // namespace kelm
