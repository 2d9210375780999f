// Provisional: the reader lands next; until then every open fails.
#include "platform/ole/compound_file.h"

namespace kelm::plat::ole {

const char* StatusText(Status) { return "compound-file reader not built yet"; }
bool NamesEqual(std::u16string_view a, std::u16string_view b) { return a == b; }
std::u16string Utf8ToUtf16(std::string_view) { return {}; }
std::string Utf16ToUtf8(std::u16string_view) { return {}; }
Element Stream::Stat() const { return {}; }
Status Stream::Read(void*, size_t, size_t* got) { if (got) *got = 0; return Status::kInvalidArgument; }
Status Stream::Seek(int64_t, Origin, uint64_t*) { return Status::kInvalidArgument; }
Status Storage::OpenFile(const std::string&, Storage*) { return Status::kNotFound; }
Status Storage::OpenMemory(const void*, size_t, Storage*) { return Status::kNotCompoundFile; }
Element Storage::Stat() const { return {}; }
std::vector<Element> Storage::List() const { return {}; }
Status Storage::OpenStorage(std::u16string_view, Storage*) const { return Status::kNotFound; }
Status Storage::OpenStream(std::u16string_view, Stream*) const { return Status::kNotFound; }
Status Storage::OpenStorage(std::string_view, Storage*) const { return Status::kNotFound; }
Status Storage::OpenStream(std::string_view, Stream*) const { return Status::kNotFound; }
Status ProbeFile(const std::string&) { return Status::kNotFound; }
Status ProbeMemory(const void*, size_t) { return Status::kNotCompoundFile; }

}  // namespace kelm::plat::ole
