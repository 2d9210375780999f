// Provisional: every open fails until the reader lands.
#include "engine/core/storage.h"

namespace kelm {

// The parent, mode and path are ignored here, so the answer is the same for each name, real or
// not.
int32_t Stg_Is_Storage_File(const char*) { return kSTG_E_FILENOTFOUND; }
int32_t Stg_Open_Storage(const char*, TStgStorage, uint32_t, TStgStorage& storage, uint32_t, const void*) {
  // Overwrites the caller's handle before failing, so an older storage can't pass for the result.
  storage = nullptr;
  return kSTG_E_FILENOTFOUND;
}
int32_t Stg_Open_Storage(const char* f, uint32_t mode, TStgStorage& storage) {
  return Stg_Open_Storage(f, nullptr, mode, storage, 0, nullptr);
}
void Stg_Open_Stream(TStgStorage, TStgStream& stream, const ShortString&) { stream = nullptr; }
void Stg_Open_Sub_Storage(const ShortString&, TStgStorage, TStgStorage& storage) { storage = nullptr; }
void Stg_Open_Sub_Storage(TStgStorage, const ShortString&, TStgStorage& storage) { storage = nullptr; }
int32_t Stg_Stream_Read(TStgStream, void*, uint32_t, uint32_t& count_read) {
  // Reports zero bytes beside the error, for callers that look at the count.
  count_read = 0;
  return kSTG_E_INVALIDPOINTER;
}
// The last output stays unwritten, so its value means nothing after this error.
int32_t Stg_Stream_Seek(TStgStream, int32_t, uint32_t, uint32_t&) { return kSTG_E_INVALIDPOINTER; }
void Stg_Release(TStgStorage& storage) { storage = nullptr; }
void Stg_Release(TStgStream& stream) { stream = nullptr; }
bool Stg_Enum_Elements(TStgStorage, std::vector<TStgElement>& out, size_t) {
  // Drops entries left from an earlier use of the vector.
  out.clear();
  return false;
}
uint64_t Stg_Stream_Size(TStgStream) { return 0; }
bool Stg_Stream_To_File(TStgStream, const ShortString&, int32_t) { return false; }

}  // namespace kelm
