// Opens the input as a compound file in memory and walks it all: every
// storage, every stream read to its end in uneven pieces, and seeks around.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ole/compound_file.h"

namespace ole = kelm::plat::ole;

static void Walk(const ole::Storage& st, int depth) {
  if (depth > 64) return;
  for (const ole::Element& e : st.List()) {
    if (e.type == ole::ElementType::kStorage) {
      ole::Storage sub;
      if (st.OpenStorage(e.wide_name, &sub) == ole::Status::kOk) Walk(sub, depth + 1);
    } else if (e.type == ole::ElementType::kStream) {
      ole::Stream s;
      if (st.OpenStream(e.name, &s) != ole::Status::kOk) continue;
      std::vector<uint8_t> buf(1000);
      size_t got = 0;
      uint64_t total = 0;
      while (s.Read(buf.data(), 1 + total % 997, &got) == ole::Status::kOk && got > 0) total += got;
      s.Seek(-static_cast<int64_t>(s.size() / 2), ole::Stream::kEnd);
      s.Read(buf.data(), buf.size(), &got);
      s.Seek(12345, ole::Stream::kCurrent);
      s.Read(buf.data(), buf.size(), &got);
      s.Seek(-1, ole::Stream::kSet);
      (void)s.Stat();
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ole::ProbeMemory(data, size);
  ole::Storage root;
  if (ole::Storage::OpenMemory(data, size, &root) == ole::Status::kOk) {
    (void)root.Stat();
    Walk(root, 0);
  }
  return 0;
}
