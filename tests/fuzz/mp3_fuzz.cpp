// Reads arbitrary bytes as an MP3 file: as an ID3 version 2 tag (every text
// frame read back) and through the dispatcher, which also reads a version 1
// tag at the end.
#include <cstdint>
#include <string>

#include "engine/input/readers/data/id3v2_tag.h"
#include "tests/fuzz/document_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  kelm::Tid3v2tag tag;
  tag.Load_Bytes(bytes);
  kelm::ShortString text;
  for (const char* id : {"TIT2", "TPE1", "TALB", "TYER", "TCON", "TXXX"}) tag.Get_Text(id, text);
  kelm::fuzz::ReadAs(bytes, 60, ".mp3");
  return 0;
}
