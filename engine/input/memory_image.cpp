/*
 * Holds a converted document as one malloc'd block that the appends extend and MemImage_Next_Char
 * reads back a byte at a time, using the reader state's AbsolutePosition as its cursor. Appending
 * leaves the valid flag alone, so Reset or Set_Valid must set it before MemImage_Head_Text gives
 * text.
 */
#include "engine/input/memory_image.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/error.h"

namespace kelm {

namespace {
// Grows the array to `capacity`, keeping its content; allocation failure is
// the fatal memory error.
void Grow(TMemoryImageOfDocument& image, int64_t capacity) {
  if (capacity > INT32_MAX) Err_Report(kErrMemory, "memory image");
  void* p = std::realloc(image.bytes, static_cast<size_t>(capacity));
  if (!p) Err_Report(kErrMemory, "memory image");
  // The block may have moved, so copies of the descriptor made earlier must not be used for its
  // bytes any more.
  image.bytes = static_cast<uint8_t*>(p);
  image.capacity = static_cast<int32_t>(capacity);
}
}  // namespace

void MemImage_Init(TMemoryImageOfDocument& image) {
  std::free(image.bytes);
  image = TMemoryImageOfDocument{};
}

// Keeps the block and its capacity for the next document; only the length goes back to 0.
void MemImage_Reset(TMemoryImageOfDocument& image) {
  image.length = 0;
  image.valid = true;
}

void MemImage_Clear(TMemoryImageOfDocument& image) {
  std::free(image.bytes);
  image = TMemoryImageOfDocument{};
}

void MemImage_Set_Valid(TMemoryImageOfDocument& image) { image.valid = true; }

int32_t MemImage_Length(const TMemoryImageOfDocument& image) { return image.length; }

ShortString MemImage_Head_Text(const TMemoryImageOfDocument& image) {
  if (!image.valid || !image.bytes) return {};
  const size_t n = image.length < 255 ? static_cast<size_t>(image.length) : 255;
  return ShortString(std::string_view(reinterpret_cast<const char*>(image.bytes), n));
}

void MemImage_Append_String(TMemoryImageOfDocument& image, std::string_view s) {
  if (s.empty()) return;
  const int64_t n = static_cast<int64_t>(s.size());
  // Grows by at least 4096 bytes: with capacity 4096 and length 4000, adding 200 gives 8192. The
  // text must not lie in the image itself, as growing can free it.
  if (image.capacity < image.length + n) Grow(image, int64_t{image.capacity} + (n > 4096 ? n : 4096));
  std::memcpy(image.bytes + image.length, s.data(), s.size());
  image.length += static_cast<int32_t>(n);
}

void MemImage_Append_Short(TMemoryImageOfDocument& image, const ShortString& s) {
  MemImage_Append_String(image, s.view());
}

void MemImage_Append_PChar(TMemoryImageOfDocument& image, const char* p) {
  if (p) MemImage_Append_String(image, std::string_view(p));
}

void MemImage_Push_Byte(TMemoryImageOfDocument& image, uint8_t b) {
  if (image.capacity < image.length + 1) Grow(image, int64_t{image.capacity} + 4096);
  image.bytes[image.length++] = b;
}

void MemImage_Next_Char() {
  ReaderState& r = Rdr();
  const TMemoryImageOfDocument& im = r.image;
  // The position stays put at the end, so further calls give 26 again.
  if (r.AbsolutePosition < 0 || r.AbsolutePosition >= im.length || !im.bytes) {
    r.CurrentChar = 26;
    return;
  }
  r.CurrentChar = im.bytes[r.AbsolutePosition++];
}

}  // namespace kelm
