// Opens a pair of block files made from the input and reads every block, then
// updates a copy: damaged files must give engine errors (2029 and the like),
// never a crash, a hang or a fatal internal error.
//
// Input: uint16 length of the .IXA image, the .IXA bytes, then the .IXB bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "engine/core/error.h"
#include "engine/index/store/block_store.h"
#include "engine/index/store/index_header.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelm-blkfuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl;
  }();
  return folder;
}

void Put(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

void Clear() { kelm::Err_Set_Flag(false); }

// Reads every block the files name: entries 1.. of .IXA, or the chain of
// {int16 length, bytes} records of a packed .IXB.
void ReadAll(size_t ixa_size, size_t ixb_size) {
  using namespace kelm;
  int16_t len = 0;
  if (Blk_Header().bytes[TIndexHeader::kPacked] == 1) {
    for (int c = 1; c <= 3; ++c) {
      Clear();
      if (int32_t first = Blk_Header().ClassFirst(c); first > 0) Blk_Read_Block(first, len);
    }
    int64_t pos = kIndexHeaderSlot;
    for (int i = 0; i < 4000 && pos < static_cast<int64_t>(ixb_size); ++i) {
      Clear();
      const uint8_t* p = Blk_Read_Block(static_cast<int32_t>(pos), len);
      if (!p || len <= 0) break;
      pos += 2 + len;  // coded blocks step wrongly, which is fine for a fuzzer
    }
    return;
  }
  const int32_t entries = static_cast<int32_t>(ixa_size / 6);
  for (int32_t n = 1; n <= entries && n < 4000; ++n) {
    Clear();
    Blk_Read_Block(n, len);
  }
}

void Update(size_t ixa_size) {
  using namespace kelm;
  const int32_t entries = static_cast<int32_t>(ixa_size / 6);
  int16_t len = 0;
  int32_t n = 0;
  for (int32_t k = 1; k < entries && k < 40; k += 3) {
    Clear();
    if (k % 2) Blk_Free_Block(k);
    else if (uint8_t* p = Blk_Write_Block(k, static_cast<int16_t>(1 + k * 53 % kBlkMaxLength))) p[0] = 1;
  }
  for (int i = 0; i < 6; ++i) {
    Clear();
    if (uint8_t* p = Blk_New_Block(static_cast<int16_t>(6 + i * 6), n)) p[0] = 2;
  }
  Clear();
  Blk_Flush_All();
  Clear();
  Blk_Begin_Update();
  Clear();
  Blk_Read_Block(1, len);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelm;
  if (size < 2) return 0;
  size_t ixa_size = static_cast<size_t>(data[0] | (data[1] << 8));
  if (ixa_size > size - 2) ixa_size = size - 2;
  const uint8_t* ixa = data + 2;
  const uint8_t* ixb = ixa + ixa_size;
  const size_t ixb_size = size - 2 - ixa_size;
  const std::string base = Folder() + "/KELM";
  try {
    for (const bool shared : {false, true}) {
      Put(base + ".IXA", ixa, ixa_size);
      Put(base + ".IXB", ixb, ixb_size);
      Blk_Set_Shared(shared);
      Clear();
      Blk_Open_Files(base, false, kShareReaders);
      if (!Err_Flag()) ReadAll(ixa_size, ixb_size);
      Clear();
      Blk_Close_Files();
      if (shared) break;
      Clear();
      Blk_Open_Files(base, true, kShareUpdate);
      if (!Err_Flag() && Blk_Header().bytes[TIndexHeader::kPacked] != 1) Update(ixa_size);
      Clear();
      Blk_Close_Files();
    }
  } catch (const FatalError& e) {
    // Damaged files must never reach an internal error.
    std::fprintf(stderr, "fatal error on damaged files: %s\n", e.what());
    std::abort();
  }
  Clear();
  Blk_Set_Shared(false);
  return 0;
}
