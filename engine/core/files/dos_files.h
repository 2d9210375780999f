// The engine's file-system calls: directory searches with the engine's rule
// for names, DOS date-time stamps of files, today's date and time, free disk
// space and full-path expansion. Paths are in Windows form; platform/fs alone
// translates them. Each call keeps a fixed answer on failure, so callers stay
// simple: searches report through the DOS error value, dates give zeros.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/dos_date.h"
#include "engine/core/strings/short_string.h"
#include "platform/fs/file.h"
#include "platform/fs/find.h"

namespace kelm {

// Attribute bits of a search mask and of found entries.
constexpr uint8_t kDosReadOnly = 0x01;
constexpr uint8_t kDosHidden = 0x02;
constexpr uint8_t kDosSysFile = 0x04;
constexpr uint8_t kDosVolumeId = 0x08;
constexpr uint8_t kDosDirectory = 0x10;
constexpr uint8_t kDosArchive = 0x20;
constexpr uint8_t kDosAnyFile = 0x3F;

// The state of one directory search, held by the caller.
struct TDosSearchRec {
  plat::FindEntry find_data;  // of the last entry found
  int32_t find_handle = 0;    // of the open search; 0 when none
  int32_t exclude_attributes = 0;
  uint8_t attribute = 0;
  int32_t time = 0;           // DOS date-time stamp
  int32_t size = 0;           // bytes (at most 2147483647)
  // The name by the long-name rule. Linux names run to 255 bytes, so the
  // name is kept whole rather than cut at 128: a cut name opens nothing.
  ShortString name;
};

// Per-instance state of the file layer.
struct DosFilesState {
  int16_t dos_error = 0;       // result of the last search step, 0 = found
  bool long_names = true;      // NATIVELONGFILENAMES / NATIVESHORTFILENAMES
  uint8_t file_mode = 2;       // open mode of plain whole-file reads (0 read-only)
};

// The result of the last search step: 0 when an entry was found, else the
// system code (2 nothing matches, 3 no such folder, 18 no more entries).
int16_t Dos_Error();
bool Dos_Long_Names();
void Dos_Set_Long_Names(bool on);
uint8_t Dos_File_Mode();
void Dos_Set_File_Mode(uint8_t mode);

// Starts a search for a pattern (wildcards in the last component) with an
// attribute mask: read-only and archive entries always qualify; hidden,
// system, volume and folder entries only when their bit is in the mask.
void Dos_Find_First(std::string_view pattern, int32_t attributes, TDosSearchRec& rec);
// The next entry; closes the search itself when nothing more is found.
void Dos_Find_Next(TDosSearchRec& rec);
void Dos_Find_Close(TDosSearchRec& rec);

// Today's local date and the time of day.
void Dos_Get_Date(uint16_t* year, uint16_t* month, uint16_t* day);
void Dos_Get_Time(uint16_t* hour, uint16_t* minute, uint16_t* second, uint16_t* millisecond);

// Free bytes of a drive (0 the current drive, 1 A:, 2 B:, 3 C: ...): at most
// 2147483647; -1 when the system cannot tell (an unmapped letter).
int32_t Dos_Disk_Free(int drive);

// The last-write stamp of an open file; 0 or the system code.
int Dos_Get_FTime(const plat::File& file, int32_t* stamp);
int Dos_Set_FTime(plat::File& file, int32_t stamp);

// The full Windows-form path of a name against the current folder, at most
// 255 characters; the name as given when it cannot be expanded.
ShortString Dos_FExpand(std::string_view path);

}  // namespace kelm
