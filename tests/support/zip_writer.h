// Writes ZIP archives for the archive tests, including the damaged and
// hostile ones no tool writes: wrong CRCs, unknown methods, cut or corrupt
// data, members that inflate far beyond their declared size.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/byte_order.h"

namespace kelm::test {

struct ZipEntry {
  ZipEntry(std::string n, std::string d, int m = 0, uint16_t f = 0)
      : name(std::move(n)), data(std::move(d)), method(m), flags(f) {}
  ZipEntry& Crc(uint32_t c) { crc = c; return *this; }
  ZipEntry& Cut(size_t n) { cut = n; return *this; }
  ZipEntry& Corrupt() { corrupt = true; return *this; }
  ZipEntry& Raw(std::string r) { raw = std::move(r); return *this; }

  std::string name;
  std::string data;       // what the member holds (its declared size)
  int method = 0;         // 0 stored, 8 deflated; others store the data under that number
  uint16_t flags = 0;     // bit 3: sizes and CRC in a descriptor after the data
  uint32_t crc = 0;       // 0: the right one
  int64_t declared = -1;  // -1: the data's size
  size_t cut = 0;         // keep only this many compressed bytes (the file ends there)
  bool corrupt = false;   // the first compressed byte asks for block type 3
  std::string raw;        // compressed bytes given as they are
};

class ZipWriter {
 public:
  // 2020-05-17 10:30:00
  int32_t dos_time = static_cast<int32_t>(((((2020 - 1980) << 9) | (5 << 5) | 17) << 16) | (10 << 11) | (30 << 5));
  std::string comment;

  void Add(ZipEntry e) { entries_.push_back(std::move(e)); }
  uint32_t Offset(size_t i) const { return offsets_.at(i); }

  std::string Build() {
    std::string out, dir;
    offsets_.clear();
    for (const ZipEntry& e : entries_) {
      const uint32_t crc = e.crc ? e.crc : static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                                                        static_cast<uInt>(e.data.size())));
      std::string packed = !e.raw.empty() ? e.raw : e.method == 8 ? Deflate(e.data) : e.data;
      if (e.corrupt && !packed.empty()) packed[0] = '\xFF';
      const uint32_t size = e.declared >= 0 ? static_cast<uint32_t>(e.declared) : static_cast<uint32_t>(e.data.size());
      const bool descriptor = e.flags & 8;
      offsets_.push_back(static_cast<uint32_t>(out.size()));
      std::string h;
      U32(h, 0x04034B50);
      U16(h, 20);
      U16(h, e.flags);
      U16(h, static_cast<uint16_t>(e.method));
      U32(h, static_cast<uint32_t>(dos_time));
      U32(h, descriptor ? 0 : crc);
      U32(h, descriptor ? 0 : static_cast<uint32_t>(packed.size()));
      U32(h, descriptor ? 0 : size);
      U16(h, static_cast<uint16_t>(e.name.size()));
      U16(h, 0);
      out += h + e.name;
      if (e.cut) return out + packed.substr(0, e.cut);
      out += packed;
      if (descriptor) {
        U32(out, 0x08074B50);
        U32(out, crc);
        U32(out, static_cast<uint32_t>(packed.size()));
        U32(out, size);
      }
      U32(dir, 0x02014B50);
      U16(dir, 20);
      U16(dir, 20);
      U16(dir, e.flags);
      U16(dir, static_cast<uint16_t>(e.method));
      U32(dir, static_cast<uint32_t>(dos_time));
      U32(dir, crc);
      U32(dir, static_cast<uint32_t>(packed.size()));
      U32(dir, size);
      U16(dir, static_cast<uint16_t>(e.name.size()));
      U16(dir, 0);
      U16(dir, 0);
      U16(dir, 0);
      U16(dir, 0);
      U32(dir, 0);
      U32(dir, offsets_.back());
      dir += e.name;
    }
    const uint32_t dir_at = static_cast<uint32_t>(out.size());
    out += dir;
    U32(out, 0x06054B50);
    U16(out, 0);
    U16(out, 0);
    U16(out, static_cast<uint16_t>(entries_.size()));
    U16(out, static_cast<uint16_t>(entries_.size()));
    U32(out, static_cast<uint32_t>(dir.size()));
    U32(out, dir_at);
    U16(out, static_cast<uint16_t>(comment.size()));
    return out + comment;
  }

  static std::string Deflate(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }

 private:
  static void U16(std::string& s, uint16_t v) { AppendLe16(s, v); }
  static void U32(std::string& s, uint32_t v) { AppendLe32(s, v); }
  std::vector<ZipEntry> entries_;
  std::vector<uint32_t> offsets_;
};

}  // namespace kelm::test
