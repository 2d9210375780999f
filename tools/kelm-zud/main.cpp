// Index utility (first form, over the engine's core until the administration
// commands exist): creates an empty block store in a folder and dumps its
// header and blocks.
//
//   kelm-zud create FOLDER         new, empty KELM.IXA and KELM.IXB
//   kelm-zud header FOLDER         the index header and address entry 0
//   kelm-zud block FOLDER N        block N: address, size and its bytes in hex
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/error.h"
#include "engine/index/block_store.h"
#include "engine/index/index_header.h"
#include "platform/fs/dos_time.h"

namespace {

using namespace kelm;

int Usage() {
  std::fprintf(stderr,
               "usage: kelm-zud create FOLDER\n"
               "       kelm-zud header FOLDER\n"
               "       kelm-zud block FOLDER N\n");
  return 2;
}

bool Failed() {
  if (!Err_Flag()) return false;
  std::fprintf(stderr, "%s\n", Err_Text_String().c_str());
  return true;
}

std::string Stamp(uint32_t stamp) {
  plat::DosDateTime t;
  if (!plat::UnpackDosTime(stamp, &t)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

void DumpHeader() {
  const TIndexHeader& h = Blk_Header();
  using H = TIndexHeader;
  std::printf("Banner=\"%.30s\" Magic=%04X Version=%d\n", reinterpret_cast<const char*>(h.bytes),
              static_cast<uint16_t>(h.I16(H::kMagic)), h.I16(H::kVersion));
  std::printf("Created=%s LastUpdate=%s\n", Stamp(h.I32(H::kCreated)).c_str(), Stamp(h.I32(H::kLastUpdate)).c_str());
  std::printf("Updating=%d UpdateCount=%d\n", h.bytes[H::kUpdating], h.I16(H::kUpdateCount));
  for (int t = 1; t <= 2; ++t)
    std::printf("Vtree #%d occs=%d root=%d splits=%d\n", t, Blk_Get_Key_Count(t), Blk_Get_Tree_Root(t),
                Blk_Get_Tree_Change(t));
  std::printf("Documents=%d TotalWords=%d IndexedWords=%d CommonWords=%u\n", h.I32(H::kDocumentCount),
              h.I32(H::kTotalWords), h.I32(H::kIndexedWords), LoadU16(h.bytes + H::kCommonWords));
  std::printf("Drive=%c Packed=%d Compressed=%d\n", h.bytes[H::kDrive] ? h.bytes[H::kDrive] : '-', h.bytes[H::kPacked],
              h.bytes[H::kCompressed]);
  for (int c = 1; c <= 3; ++c)
    if (h.ClassFirst(c) || h.ClassLast(c) || h.ClassProfile(c))
      std::printf("Class %d first=%d last=%d profile=%d\n", c, h.ClassFirst(c), h.ClassLast(c), h.ClassProfile(c));
  std::printf("TitleChecksum=%d Dates=%d Dots=%d FileNames=%d Numbers=%d Summaries=%d Language=%d CodePage=%d\n",
              h.I16(H::kTitleChecksum), h.bytes[H::kDateRecognition], h.bytes[H::kDotHandling],
              h.bytes[H::kFileNameIndexing], h.bytes[H::kNumberRecognition], h.bytes[H::kSummaryIndexing],
              h.bytes[H::kLanguage], h.I16(H::kCodePage));
  for (int k = 1; k <= kBlkClassCount; ++k)
    if (h.FreeHead(k) || h.FreeCount(k))
      std::printf("Free %d bytes: first=%d count=%d\n", k * kBlkUnit, h.FreeHead(k), h.FreeCount(k));
  std::printf("IXA=%lld bytes IXB=%lld bytes\n", static_cast<long long>(Blk_File_Size('A')),
              static_cast<long long>(Blk_File_Size('B')));
}

void DumpBlock(int32_t n, const std::string& base) {
  std::printf("Block %d\n", n);
  if (Blk_Header().bytes[TIndexHeader::kPacked] != 1) {
    // The address entry as stored, in units of 6 bytes.
    if (FILE* f = std::fopen((base + ".IXA").c_str(), "rb")) {
      uint8_t raw[TBlockAddress::kSize];
      if (std::fseek(f, long{n} * TBlockAddress::kSize, SEEK_SET) == 0 && std::fread(raw, 1, sizeof raw, f) == sizeof raw)
        std::printf("Actual RBA=%d\n", TBlockAddress::Decode(raw).address);
      std::fclose(f);
    }
  }
  int16_t length = 0;
  const uint8_t* p = Blk_Read_Block(n, length);
  if (!p) return;
  std::printf("Size=%d\nData=", length);
  for (int i = 0; i < length; ++i) std::printf("%s%02X", i % 30 == 0 && i ? "\n     " : " ", p[i]);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  std::string folder = argv[2];
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  const std::string base = folder + "KELM";
  try {
    if (command == "create") {
      Blk_Create_Files(base);
      return Failed() ? 1 : 0;
    }
    if (command != "header" && !(command == "block" && argc >= 4)) return Usage();
    Blk_Open_Files(base, false, kShareReaders);
    if (Failed()) {
      Blk_Close_Files();
      return 1;
    }
    if (command == "header") DumpHeader();
    else DumpBlock(static_cast<int32_t>(std::strtol(argv[3], nullptr, 10)), base);
    const bool failed = Failed();
    Blk_Close_Files();
    return failed ? 1 : 0;
  } catch (const FatalError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
