/*
 * Offers DOS-style file searches, clock reads, free space, file stamps and path expansion on top
 * of the platform layer. A search runs from Dos_Find_First through Dos_Find_Next on one record,
 * which holds the open handle; zero means no search is open. Only these two calls store their
 * result in dos_error; the others report through return values or fall back to a default.
 */
#include "engine/core/files/dos_files.h"

#include <algorithm>
#include <ctime>
#include <string>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/code_pages/system_code_pages.h"
#include "engine/core/instance_state.h"
#include "platform/fs/disk.h"
#include "platform/fs/errors.h"
#include "platform/fs/path_resolve.h"

namespace kelm {

namespace {

DosFilesState& St() { return State<DosFilesState>(); }

// Masks keep only the bits that decide which entries are excluded.
constexpr int32_t kSpecialBits = kDosHidden | kDosSysFile | kDosVolumeId | kDosDirectory;

// Copies the entry last found into the caller's fields. Sizes stop at INT32_MAX, so a 3 GB file
// shows 2147483647 and not a negative number.
void Fill(TDosSearchRec& rec) {
  const plat::FindEntry& e = rec.find_data;
  rec.attribute = static_cast<uint8_t>(e.attributes & 0xFF);
  rec.time = static_cast<int32_t>(e.dos_time);
  rec.size = static_cast<int32_t>(std::min<int64_t>(e.size, INT32_MAX));
  // There are no 8.3 alternate names here: with the long-name switch off the
  // entry's own name is taken, upper-cased.
  if (St().long_names)
    rec.name = ShortString(e.name);
  else
    rec.name = Cp_Upper_String(Sys_Code_Pages().ansi, e.name);
}

}  // namespace

int16_t Dos_Error() { return St().dos_error; }
bool Dos_Long_Names() { return St().long_names; }
void Dos_Set_Long_Names(bool on) { St().long_names = on; }
uint8_t Dos_File_Mode() { return St().file_mode; }
void Dos_Set_File_Mode(uint8_t mode) { St().file_mode = mode; }

void Dos_Find_First(std::string_view pattern, int32_t attributes, TDosSearchRec& rec) {
  // Holds the special kinds the caller did not ask for: with only kDosDirectory given, the hidden,
  // system and volume bits are set.
  rec.exclude_attributes = ~attributes & kSpecialBits;
  rec.find_handle = 0;
  rec.find_data = plat::FindEntry{};
  const int rc = plat::FindFirst(pattern, static_cast<uint32_t>(attributes) & kDosAnyFile,
                                 &rec.find_data, &rec.find_handle);
  St().dos_error = static_cast<int16_t>(rc);
  if (rc == 0) Fill(rec);
  else rec.find_handle = 0;
}

void Dos_Find_Next(TDosSearchRec& rec) {
  // Covers a failed first search and one already run to its end; the platform is not called
  // without a handle.
  if (rec.find_handle == 0) {
    St().dos_error = plat::kFsNoMoreFiles;
    return;
  }
  const int rc = plat::FindNext(rec.find_handle, &rec.find_data);
  St().dos_error = static_cast<int16_t>(rc);
  if (rc == 0) {
    Fill(rec);
  } else {
    // Any failure, the normal end included, closes the search here, so a caller needs
    // Dos_Find_Close only when stopping early.
    plat::FindClose(rec.find_handle);
    rec.find_handle = 0;
  }
}

void Dos_Find_Close(TDosSearchRec& rec) {
  if (rec.find_handle != 0) plat::FindClose(rec.find_handle);
  // Zeroing the handle makes a second close harmless.
  rec.find_handle = 0;
}

void Dos_Get_Date(uint16_t* year, uint16_t* month, uint16_t* day) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  if (year) *year = static_cast<uint16_t>(tm.tm_year + 1900);
  if (month) *month = static_cast<uint16_t>(tm.tm_mon + 1);
  if (day) *day = static_cast<uint16_t>(tm.tm_mday);
}

// All fields come from one clock reading, so the milliseconds belong to the second returned. Null
// pointers are skipped.
void Dos_Get_Time(uint16_t* hour, uint16_t* minute, uint16_t* second, uint16_t* millisecond) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  if (hour) *hour = static_cast<uint16_t>(tm.tm_hour);
  if (minute) *minute = static_cast<uint16_t>(tm.tm_min);
  if (second) *second = static_cast<uint16_t>(tm.tm_sec);
  if (millisecond) *millisecond = static_cast<uint16_t>(ts.tv_nsec / 1000000);
}

int32_t Dos_Disk_Free(int drive) {
  plat::DiskSpace space;
  // -1 means the space could not be read; larger volumes are reported as INT32_MAX.
  if (plat::GetDriveSpace(drive, &space) != 0) return -1;
  return static_cast<int32_t>(std::min<uint64_t>(space.free_bytes, INT32_MAX));
}

int Dos_Get_FTime(const plat::File& file, int32_t* stamp) {
  uint32_t s = 0;
  const int rc = file.GetDosTime(&s);
  // On failure the stamp is set to 0, so the return code must be checked to tell that from a
  // stored value.
  if (stamp) *stamp = rc == 0 ? static_cast<int32_t>(s) : 0;
  return rc;
}

int Dos_Set_FTime(plat::File& file, int32_t stamp) {
  return file.SetDosTime(static_cast<uint32_t>(stamp));
}

ShortString Dos_FExpand(std::string_view path) {
  std::string full;
  // A path that cannot be expanded comes back as given, without an error.
  if (plat::FullWinPath(path, &full) != 0) return ShortString(path);
  return ShortString(full);
}

}  // namespace kelm
