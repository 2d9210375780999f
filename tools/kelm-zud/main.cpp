// Index utility: runs an administration command (ZUD_Function) on the index
// of a folder and prints what the engine reports.
//
//   kelm-zud FOLDER COMMAND [WORDS...]   e.g. kelm-zud ~/idx CREATE, ~/idx UPDATE,
//                                        ~/idx LIST ALPHA; messages on stdout,
//                                        the error text on stderr (exit code 1);
//                                        exit code 3: the run ended, but could not
//                                        read every source (its last line names
//                                        the first; their indexed documents are kept)
//   kelm-zud init FOLDER DOCS           writes KELM.CFG (every file under DOCS,
//                                        format detected among text, HTML, RTF,
//                                        XML, EML and MHT; the language of a
//                                        Japanese, Chinese or Korean locale) and
//                                        an empty KELM.CWD, unless they exist
//
// The index itself is shown by the SUPPORT commands, e.g. FOLDER SUPPORT
// SHOWROOTS (trees), SHOWFREE (free lists), STATS, BLOCK N (block N in hex).
// Everything goes through the exported interface: the tool holds no engine
// code of its own.
//
// Words of the command are taken in UTF-8 (file names as they are) and the
// engine's messages are printed in UTF-8, both converted by the code page of
// the folder's index (the system's for an index yet to be made).
//
// Stage messages of an update run are printed decoded, one line each:
//   [A] scan  [B] kind=N value=V  [C] deindex  [D] removed=N time  [E] read
//   [F] indexed=N words=N remaining=N failed=N  [G] merge  [H] percent=N added=N
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kelm632.h"
#include "platform/byte_order.h"
#include "platform/win/code_pages.h"
#include "platform/win/window.h"
#include "tools/engine_text.h"
#include "tools/tool_paths.h"

namespace {

namespace plat = kelm::plat;
using kelm::tools::Trimmed;

int Usage() {
  std::fprintf(stderr,
               "usage: kelm-zud FOLDER COMMAND [WORDS...]\n"
               "       kelm-zud init FOLDER DOCS\n"
               "       (the index: FOLDER SUPPORT SHOWROOTS|SHOWFREE|STATS|BLOCK N)\n");
  return 2;
}

// Exit codes: 0 done, 1 failed, 2 usage, 3 done without every source read.
constexpr int kExitSourcesNotRead = 3;

// The sources the run could not read, as its last count said.
int g_sources_not_read = 0;

// The host window: every engine message printed as it arrives.
plat::LRESULT HostProc(void*, plat::HWND, plat::MSGID, plat::WPARAM, plat::LPARAM l) {
  const auto* b = reinterpret_cast<const unsigned char*>(l);
  const char kind = static_cast<char>(b[0]);
  const unsigned char* d = b + 1;
  switch (kind) {
    case 'M':
    case 'R':
      std::printf("%s\n", kelm::tools::Display(Trimmed(reinterpret_cast<const char*>(d), KELM_HOST_MESSAGE_SIZE - 1)).c_str());
      break;
    case 'S': {
      const std::string s = Trimmed(reinterpret_cast<const char*>(d), KELM_HOST_MESSAGE_SIZE - 1);
      if (!s.empty()) std::printf("%s\n", kelm::tools::Display(s).c_str());
      break;
    }
    case 'A': std::printf("[A] scan\n"); break;
    case 'B':
      if ((d[0] | (d[1] << 8)) == KELM_SCAN_SOURCES_NOT_READ) g_sources_not_read = kelm::LoadLeI32(d + 4);
      std::printf("[B] kind=%d value=%d\n", d[0] | (d[1] << 8), kelm::LoadLeI32(d + 4));
      break;
    case 'C': std::printf("[C] deindex\n"); break;
    case 'D': std::printf("[D] removed=%d %.8s\n", kelm::LoadLeI32(d), reinterpret_cast<const char*>(d + 4)); break;
    case 'E': std::printf("[E] read\n"); break;
    case 'F':
      std::printf("[F] indexed=%d words=%d remaining=%d failed=%d\n", kelm::LoadLeI32(d), kelm::LoadLeI32(d + 4), kelm::LoadLeI32(d + 8), kelm::LoadLeI32(d + 52));
      break;
    case 'G': std::printf("[G] merge\n"); break;
    case 'H': std::printf("[H] percent=%d added=%d toadd=%d new=%d\n", kelm::LoadLeI32(d), kelm::LoadLeI32(d + 4), kelm::LoadLeI32(d + 8), kelm::LoadLeI32(d + 52)); break;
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
  // Under a Japanese, Chinese or Korean locale the index is made in its
  // language, as the engine's default for a missing file would make it.
  std::string language;
  switch (plat::AnsiCodePage()) {
    case 932: language = "Language Japanese\r\n"; break;
    case 936: case 950: language = "Language Chinese\r\n"; break;
    case 949: language = "Language Korean\r\n"; break;
    default: break;
  }
  const std::string cfg = "Version 6\r\nNAME " + idx.substr(idx.rfind('/') + 1) + "\r\nFORMATS ASCII HTML RTF XML EML MHT\r\n" +
                          language + "UNDER C\r\nAUTO " + WinPath(Absolute(docs)) + "\\**\\*.*\r\n";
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
  const plat::HWND window = plat::CreateWindow(&HostProc, nullptr);
  char err[KELM_ERROR_TEXT_SIZE + 1] = {};
  TInstanceInfo info{};
  int16_t handle = 0;
  // The engine folder is this program's: the engine's data files are built beside it.
  const std::string home = WinPath(ProgramFolder());
  Init_Instance(window, home.c_str(), &info, &handle, err);
  if (err[0]) {
    std::fprintf(stderr, "%s\n", kelm::tools::Display(Trimmed(err)).c_str());
    return 1;
  }
  // The words are the index's text, in its code page (the system's for an
  // index yet to be made).
  int code_page = KELM_Dev_Index_Code_Page((WinPath(Absolute(".")) + "\\").c_str());
  if (code_page == 0) code_page = KELM_Dev_Code_Page();
  std::string command;
  for (int i = 0; i < argc; ++i) {
    if (i) command += ' ';
    // A file's name keeps its bytes; other words become the engine's text.
    const bool names_file = access(argv[i], F_OK) == 0 || std::strchr(argv[i], '/') || std::strchr(argv[i], '\\');
    command += names_file ? std::string(argv[i]) : kelm::tools::FromUtf8(argv[i], code_page);
  }
  ZUD_Function(command.c_str(), err);
  const std::string failure = Trimmed(err);
  char close_err[KELM_ERROR_TEXT_SIZE + 1] = {};
  Close_Instance(close_err);
  plat::DestroyWindow(window);
  // Every engine error fails the command, the instance's close included.
  const std::string close_failure = Trimmed(close_err);
  if (!failure.empty()) std::fprintf(stderr, "%s\n", kelm::tools::Display(failure).c_str());
  if (!close_failure.empty()) std::fprintf(stderr, "close: %s\n", kelm::tools::Display(close_failure).c_str());
  if (!failure.empty() || !close_failure.empty()) return 1;
  return g_sources_not_read > 0 ? kExitSourcesNotRead : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  if (command == "init") return argc == 4 ? Init(argv[2], argv[3]) : Usage();
  return RunCommand(argv[1], argc - 2, argv + 2);
}
