#include "engine/index/nibble_number.h"

#include "engine/core/error.h"

namespace kelm {

void Nib_Write_Number(uint8_t* data, int32_t& n, uint32_t value) {
  const int len = Nib_Length(value);
  for (int i = len - 1; i >= 0; --i) {
    uint8_t g = static_cast<uint8_t>((value >> (3 * i)) & 7);
    if (i == len - 1) g |= 8;
    Nib_Put(data, ++n, g);
  }
}

uint32_t Db_Read_Nibble_Number(const uint8_t* data, int32_t& p) {
  if (p <= 0) return 0;
  if (p > kNibMaxPosition) Err_Internal("HwDb-16");
  uint32_t value = 0;
  int shift = 0;
  while (p > 0) {
    const uint8_t nib = Nib_Get(data, p--);
    if (shift < 32) value |= static_cast<uint32_t>(nib & 7) << shift;
    shift += 3;
    if (nib > 7) break;
  }
  return value;
}

void Nib_Move(uint8_t* data, int32_t from, int32_t to, int32_t count) {
  for (int32_t i = 0; i < count; ++i) Nib_Put(data, to + i, Nib_Get(data, from + i));
}

}  // namespace kelm
