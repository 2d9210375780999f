// ZIP archives: the walk over an archive's central directory that lists its
// members for the update scan, and the extraction of one member (stored,
// shrunk, imploded or deflated) to a file, with its CRC check.
//
// Archives are outside input: every record is bounds-checked against the
// directory image or the file, and a member never produces more than its
// declared size (descriptor members: more than any real compression ratio
// allows), so a corrupt archive or a zip bomb ends with a result code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

// Result codes of the walk and the extraction.
constexpr int kZipOk = 0;
constexpr int kZipBadCrc = -1;
constexpr int kZipCannotWrite = -2;
constexpr int kZipShortData = -3;
constexpr int kZipCorrupt = -4;
constexpr int kZipAborted = -5;
constexpr int kZipUnsupported = -6;
constexpr int kZipEncrypted = -7;
constexpr int kZipBusy = -8;
constexpr int kZipEndTooEarly = -9;
constexpr int kZipNoEntry = -10;
constexpr int kZipUnreadable = -11;
constexpr int kZipCannotOpen = -14;
constexpr int kZipTooLarge = -15;     // beyond the expansion bound of a member
constexpr int kZipSpanned = -16;      // one part of an archive spanned over several

// Expansion bounds: a member larger than the first is not extracted, and an
// archive's members are taken while their sizes add up to at most the second
// (the ZIPLIMITS line of the configuration, in MB).

constexpr int kZipNameMax = 259;      // member names as the walk keeps them
constexpr int kZipPeekMax = 1023;     // bytes a detection sample holds
constexpr int kZipAbortKey = 27;      // Escape: the key all callers pass

struct TZipMemberInfo {
  uint32_t uncompressed_size = 0;
  int32_t dos_time = 0;
  uint32_t local_offset = 0;
};

// What the central directory says of a member; the local header may leave
// these to a descriptor after the data (flag bit 3).
struct TZipCentralSizes {
  uint32_t compressed = 0;
  uint32_t uncompressed = 0;
  uint32_t crc = 0;
  bool known = false;
};

// A member name as the engine keeps it: OEM bytes, as DOS tools wrote them.
// A name flagged UTF-8 (bit 11), or one that is well-formed UTF-8 beyond
// ASCII (as tools on Linux write them unflagged), is converted to the
// system's OEM code page.
std::string Zip_Member_Name(std::string_view raw, bool utf8_flag);

// The bounds of the index configuration, in bytes.
uint64_t Zip_Member_Limit();
uint64_t Zip_Container_Limit();

// The walk of the current instance.
int Zip_Open_Archive(const ShortString& archive);
void Zip_Close_Archive();
inline bool Zip_Walk_Supported() { return true; }
bool Zip_Walk_Failed();
int Zip_Walk_Status();
bool Zip_Next_Member(ShortString& name, TZipMemberInfo& info);
// The detection sample of the current member goes to `output` (the whole
// member when it is a compound file, else its first 1,023 bytes).
bool Zip_Extract_Current_Member(ShortString& name, TZipMemberInfo& info, const ShortString& output);

// One member by its local-header offset. Output paths are the caller's,
// never a member's name.
int Zip_Extract_Member(const ShortString& archive, const ShortString& output, uint32_t local_offset,
                       int abort_key = kZipAbortKey);
// The first bytes of a member into `target`; `count` in: its room, out: the
// bytes given (at most 1,023).
int Zip_Peek_Member(const ShortString& archive, uint8_t* target, int& count, int abort_key,
                    uint32_t local_offset);
// A member document path ("ARCHIVE.ZIP (MEMBER)") extracted to `output`.
// A member of an archive that is itself a member ("ARCHIVE.ZIP (INNER.ZIP)
// (MEMBER)") is extracted from a copy of the inner archive.
bool Zip_Find_And_Extract(const ShortString& member_path, const ShortString& output);
// Where a member part ("INNER.ZIP) (MEMBER") splits into the inner archive
// and its member: the position of ") (", npos for a plain member.
size_t Zip_Nested_Split(std::string_view member);
bool Zip_Is_Archive(const ShortString& path);
void Zip_Fix_Slashes(char* name);

// Called at every progress step of an extraction, where the user may stop
// it (the busy ping by default; an interrupt sets the error flag).
using ZipProgressHook = void (*)();
void Zip_Set_Progress_Hook(ZipProgressHook hook);

}  // namespace kelm
