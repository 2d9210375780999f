// Little-endian reads and writes of the fixed-width integers that lie in
// files, records and messages. Every part of the tree uses these; none keeps
// a copy of its own.
//
// LoadLe16/32/64 read unsigned values, LoadLeI16/32/64 signed ones (two's
// complement of the same bytes). StoreLe* write the low bytes of the value,
// so a signed or wider argument is truncated the way a cast would. AppendLe*
// add the bytes at the end of a byte string or vector. They belong to the
// platform layer (kelm::plat) and are named in kelm too, where most callers are.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kelm::plat {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "mixed-endian hosts are not supported");

namespace byte_order_detail {

template <class T>
inline T FromLe(T v) {
  if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) {
    return v;
  } else if constexpr (sizeof(T) == 2) {
    return static_cast<T>(__builtin_bswap16(v));
  } else if constexpr (sizeof(T) == 4) {
    return static_cast<T>(__builtin_bswap32(v));
  } else {
    return static_cast<T>(__builtin_bswap64(v));
  }
}

template <class T>
inline T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return FromLe(v);
}

template <class T>
inline void Store(void* p, T v) {
  v = FromLe(v);  // the swap is its own inverse
  std::memcpy(p, &v, sizeof v);
}

template <class T, class Bytes>
inline void Append(Bytes& out, T v) {
  unsigned char b[sizeof(T)];
  Store<T>(b, v);
  out.insert(out.end(), b, b + sizeof b);
}

}  // namespace byte_order_detail

inline uint16_t LoadLe16(const void* p) { return byte_order_detail::Load<uint16_t>(p); }
inline uint32_t LoadLe32(const void* p) { return byte_order_detail::Load<uint32_t>(p); }
inline uint64_t LoadLe64(const void* p) { return byte_order_detail::Load<uint64_t>(p); }

inline int16_t LoadLeI16(const void* p) { return static_cast<int16_t>(LoadLe16(p)); }
inline int32_t LoadLeI32(const void* p) { return static_cast<int32_t>(LoadLe32(p)); }
inline int64_t LoadLeI64(const void* p) { return static_cast<int64_t>(LoadLe64(p)); }

inline void StoreLe16(void* p, uint16_t v) { byte_order_detail::Store<uint16_t>(p, v); }
inline void StoreLe32(void* p, uint32_t v) { byte_order_detail::Store<uint32_t>(p, v); }
inline void StoreLe64(void* p, uint64_t v) { byte_order_detail::Store<uint64_t>(p, v); }

// Bytes: std::string, std::vector<uint8_t> or any container with insert(end, first, last).
template <class Bytes>
inline void AppendLe16(Bytes& out, uint16_t v) { byte_order_detail::Append<uint16_t>(out, v); }
template <class Bytes>
inline void AppendLe32(Bytes& out, uint32_t v) { byte_order_detail::Append<uint32_t>(out, v); }
template <class Bytes>
inline void AppendLe64(Bytes& out, uint64_t v) { byte_order_detail::Append<uint64_t>(out, v); }

}  // namespace kelm::plat

namespace kelm {
using plat::LoadLe16;
using plat::LoadLe32;
using plat::LoadLe64;
using plat::LoadLeI16;
using plat::LoadLeI32;
using plat::LoadLeI64;
using plat::StoreLe16;
using plat::StoreLe32;
using plat::StoreLe64;
using plat::AppendLe16;
using plat::AppendLe32;
using plat::AppendLe64;
}  // namespace kelm
