// Method 8: deflate (RFC 1951) through zlib's raw inflate with a 32 KiB window.
#include <zlib.h>

#include <new>

#include "engine/input/zip/zip_archive.h"
#include "engine/input/zip/zip_decoders.h"

namespace kelm {

namespace {
struct Inflater {
  z_stream z{};
  Inflater() {
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~Inflater() { inflateEnd(&z); }
};
}  // namespace

int Zip_Inflate(ZipInput& in, ZipOutput& out) {
  Inflater inf;
  z_stream& z = inf.z;
  uint8_t window[ZipOutput::kWindow];
  for (;;) {
    size_t n = 0;
    const uint8_t* p = in.Rest(&n);
    if (n == 0) {
      if (!in.Refill()) return in.Stop_Code();
      p = in.Rest(&n);
    }
    z.next_in = const_cast<Bytef*>(p);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = window;
    z.avail_out = sizeof window;
    const int rc = inflate(&z, Z_NO_FLUSH);
    in.Skip(n - z.avail_in);
    const size_t produced = sizeof window - z.avail_out;
    if (produced > 0 && !out.Put_Run(window, produced)) return out.Error();
    if (rc == Z_STREAM_END) return out.Flush() ? kZipOk : out.Error();
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) return kZipCorrupt;
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    // Z_OK or Z_BUF_ERROR: more input or more room; both come round again.
  }
}

}  // namespace kelm
