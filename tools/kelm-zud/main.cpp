// Index utility: runs an administration command (ZUD_Function) on the index
// of a folder and prints what the engine reports, and dumps block files.
//
//   kelm-zud FOLDER COMMAND [WORDS...]   e.g. kelm-zud ~/idx CREATE, ~/idx UPDATE,
//                                        ~/idx LIST ALPHA; messages on stdout,
//                                        the error text on stderr (exit code 1)
//   kelm-zud init FOLDER DOCS           writes KELM.CFG (every file under DOCS,
//                                        format detected among text, HTML, RTF,
//                                        XML, EML and MHT) and an empty KELM.CWD,
//                                        unless they exist
//   kelm-zud create FOLDER              new, empty KELM.IXA and KELM.IXB
//   kelm-zud header FOLDER              the index header and address entry 0
//   kelm-zud block FOLDER N             block N: address, size and its bytes in hex
//
// Stage messages of an update run are printed decoded, one line each:
//   [A] scan  [B] kind=N value=V  [C] deindex  [D] removed=N time  [E] read
//   [F] indexed=N words=N remaining=N failed=N  [G] merge  [H] percent=N added=N
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/error.h"
#include "engine/index/block_store.h"
#include "engine/index/index_header.h"
#include "kelm632.h"
#include "platform/fs/dos_time.h"
#include "platform/win/window.h"
#include "tools/tool_paths.h"

namespace {

using namespace kelm;

int Usage() {
  std::fprintf(stderr,
               "usage: kelm-zud FOLDER COMMAND [WORDS...]\n"
               "       kelm-zud init FOLDER DOCS\n"
               "       kelm-zud create FOLDER\n"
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

int32_t I32(const unsigned char* p) {
  return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

std::string TrimRight(const char* text) {
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The host window: every engine message printed as it arrives.
plat::LRESULT HostProc(void*, plat::HWND, plat::MSGID, plat::WPARAM, plat::LPARAM l) {
  const auto* b = reinterpret_cast<const unsigned char*>(l);
  const char kind = static_cast<char>(b[0]);
  const unsigned char* d = b + 1;
  switch (kind) {
    case 'M':
    case 'R':
      std::printf("%s\n", TrimRight(reinterpret_cast<const char*>(d)).c_str());
      break;
    case 'S': {
      const std::string s = TrimRight(reinterpret_cast<const char*>(d));
      if (!s.empty()) std::printf("%s\n", s.c_str());
      break;
    }
    case 'A': std::printf("[A] scan\n"); break;
    case 'B': std::printf("[B] kind=%d value=%d\n", d[0] | (d[1] << 8), I32(d + 4)); break;
    case 'C': std::printf("[C] deindex\n"); break;
    case 'D': std::printf("[D] removed=%d %.8s\n", I32(d), reinterpret_cast<const char*>(d + 4)); break;
    case 'E': std::printf("[E] read\n"); break;
    case 'F':
      std::printf("[F] indexed=%d words=%d remaining=%d failed=%d\n", I32(d), I32(d + 4), I32(d + 8), I32(d + 52));
      break;
    case 'G': std::printf("[G] merge\n"); break;
    case 'H': std::printf("[H] percent=%d added=%d toadd=%d new=%d\n", I32(d), I32(d + 4), I32(d + 8), I32(d + 52)); break;
    default: break;
  }
  std::fflush(stdout);
  return 0;
}

using kelm::tools::Absolute;
using kelm::tools::ProgramFolder;
using kelm::tools::WinPath;

bool WriteIfMissing(const std::string& path, const std::string& text) {
  if (access(path.c_str(), F_OK) == 0) return true;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

int Init(const std::string& folder, const std::string& docs) {
  const std::string idx = Absolute(folder);
  const std::string cfg = "Version 6\r\nNAME " + idx.substr(idx.rfind('/') + 1) + "\r\nFORMATS ASCII HTML RTF XML EML MHT\r\nUNDER C\r\nAUTO " +
                          WinPath(Absolute(docs)) + "\\**\\*.*\r\n";
  if (!WriteIfMissing(idx + "/KELM.CFG", cfg) || !WriteIfMissing(idx + "/KELM.CWD", "")) {
    std::fprintf(stderr, "cannot write the configuration in %s\n", idx.c_str());
    return 1;
  }
  return 0;
}

// One administration command in the folder, through the exported interface.
int RunCommand(const std::string& folder, int argc, char** argv) {
  if (chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "cannot enter %s\n", folder.c_str());
    return 1;
  }
  std::string command;
  for (int i = 0; i < argc; ++i) {
    if (i) command += ' ';
    command += argv[i];
  }
  const plat::HWND window = plat::CreateWindow(&HostProc, nullptr);
  char err[KELM_ERROR_TEXT_SIZE + 1] = {};
  TInstanceInfo info{};
  int16_t handle = 0;
  // The engine folder is this program's: the engine's data files are built beside it.
  const std::string home = WinPath(ProgramFolder());
  Init_Instance(window, home.c_str(), &info, &handle, err);
  if (err[0]) {
    std::fprintf(stderr, "%s\n", TrimRight(err).c_str());
    return 1;
  }
  ZUD_Function(command.c_str(), err);
  const std::string failure = TrimRight(err);
  char close_err[KELM_ERROR_TEXT_SIZE + 1] = {};
  Close_Instance(close_err);
  plat::DestroyWindow(window);
  // Every engine error fails the command, the instance's close included.
  const std::string close_failure = TrimRight(close_err);
  if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  if (!close_failure.empty()) std::fprintf(stderr, "close: %s\n", close_failure.c_str());
  return failure.empty() && close_failure.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  if (command == "init") return argc == 4 ? Init(argv[2], argv[3]) : Usage();
  if (command != "create" && command != "header" && command != "block") return RunCommand(argv[1], argc - 2, argv + 2);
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
