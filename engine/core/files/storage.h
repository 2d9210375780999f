// The engine's calls on OLE structured storage, over our own compound-file
// reader (platform/ole). They keep the COM calls' shape: results are OLE
// result codes, a failed open leaves a nil reference, and reading, seeking or
// releasing a nil reference does nothing. The storage is read-only: modes
// that ask for writing are refused. The result codes are those of
// platform/ole/hresult.h.
//
// A reference (TStgStorage / TStgStream) is owned by the variable it was
// opened into and is freed by Stg_Release; each open gives a new reference.
// A sub-storage or stream keeps its file open after its parent is released.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/strings/short_string.h"
#include "platform/ole/compound_file.h"
#include "platform/ole/hresult.h"

namespace kelm {

// Storage modes (STGM_*) the callers pass.
constexpr uint32_t kStgmRead = 0x00000000;
constexpr uint32_t kStgmWrite = 0x00000001;
constexpr uint32_t kStgmReadWrite = 0x00000002;
constexpr uint32_t kStgmShareDenyNone = 0x00000040;
constexpr uint32_t kStgmShareDenyRead = 0x00000030;
constexpr uint32_t kStgmShareDenyWrite = 0x00000020;
constexpr uint32_t kStgmShareExclusive = 0x00000010;
constexpr uint32_t kStgmTransacted = 0x00010000;
constexpr uint32_t kStgmCreate = 0x00001000;

// Seek origins (STREAM_SEEK_*).
constexpr uint32_t kStreamSeekSet = 0;
constexpr uint32_t kStreamSeekCur = 1;
constexpr uint32_t kStreamSeekEnd = 2;

// Element types of TStgElement::type (STGTY_*).
constexpr uint32_t kStgtyStorage = 1;
constexpr uint32_t kStgtyStream = 2;

// Names handed to the OLE calls are cut to this many wide characters.
constexpr size_t kStgMaxNameChars = 200;

struct TStgStorageObj;
struct TStgStreamObj;
using TStgStorage = TStgStorageObj*;
using TStgStream = TStgStreamObj*;

// One element of a storage (the fields of STATSTG the readers use).
struct TStgElement {
  ShortString name;          // engine text (code page 1252 bytes; '?' for others)
  std::u16string wide_name;  // as stored
  uint32_t type = 0;         // kStgtyStorage, kStgtyStream
  uint64_t size = 0;
  uint8_t clsid[16] = {};
  uint64_t modified = 0;     // FILETIME
};

// S_OK when the file is a compound file, S_FALSE when it is not,
// STG_E_FILENOTFOUND when it cannot be found, STG_E_READFAULT when unreadable.
// File names are the engine's Windows-form paths (platform/fs translates).
int32_t Stg_Is_Storage_File(const char* file_name);

// Opens the root storage; `storage` is nil unless the result is S_OK.
// `priority` and `exclusions` must be nil, `reserved` 0 (as for the COM call).
// The share bits of `mode` become the file's share mode; modes that write or
// create are STG_E_INVALIDFLAG. A damaged file is STG_E_DOCFILECORRUPT, a file
// that is not a compound file STG_E_FILEALREADYEXISTS (as OLE answers).
int32_t Stg_Open_Storage(const char* file_name, TStgStorage priority, uint32_t mode, TStgStorage& storage,
                         uint32_t reserved, const void* exclusions);
int32_t Stg_Open_Storage(const char* file_name, uint32_t mode, TStgStorage& storage);

// A stream of the storage, opened for reading; nil on failure.
void Stg_Open_Stream(TStgStorage storage, TStgStream& stream, const ShortString& name);
// A sub-storage; nil on failure.
void Stg_Open_Sub_Storage(const ShortString& name, TStgStorage parent, TStgStorage& storage);
void Stg_Open_Sub_Storage(TStgStorage parent, const ShortString& name, TStgStorage& storage);

// Reads up to `count` bytes; `count_read` is what was read (0 on nil).
int32_t Stg_Stream_Read(TStgStream stream, void* buffer, uint32_t count, uint32_t& count_read);
// Seeks; the new position comes back in 32 bits. Nil: STG_E_INVALIDPOINTER,
// position untouched.
int32_t Stg_Stream_Seek(TStgStream stream, int32_t offset, uint32_t origin, uint32_t& new_position);

// Releases the reference and sets the variable to nil; nil does nothing.
void Stg_Release(TStgStorage& storage);
void Stg_Release(TStgStream& stream);
template <class Ref, class T>
T Stg_Release_Pass(Ref& ref, T value) {
  Stg_Release(ref);
  return value;
}

// The elements of the storage in OLE's enumeration order, at most `max`.
// False for nil or a damaged storage.
bool Stg_Enum_Elements(TStgStorage storage, std::vector<TStgElement>& out, size_t max);
// The stream's size in bytes (0 for nil).
uint64_t Stg_Stream_Size(TStgStream stream);

// Copies the stream from its current position into the new file `path` in
// 4096-byte pieces and dates the file with `date` (DOS date-time) when not 0.
// False when the file cannot be made or written; the partial file is then
// deleted.
bool Stg_Stream_To_File(TStgStream stream, const ShortString& path, int32_t date);

}  // namespace kelm
