// kelm-read: shows what the line layer makes of a document.
//
//   kelm-read --format N [--options HEX] [--codes|--tokens|--keys|--lines] [--no-titles] PATH
//
// --codes prints the reader codes as numbers (ending with 26), --tokens one
// token a line (kind, tab, text), --keys the index keys of the words, --lines
// the display lines with their in-band bytes shown as {n}. Text is printed in
// UTF-8 (the engine's text is in its code page, the system's). Format 33 detects the format.
// The line layer is reached through the engine's developer interface
// (kelm632_developer.h). PATH may be a web address (http:, https:), which the
// engine fetches.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>

#include "kelm632_developer.h"
#include "platform/fs/drive_map.h"
#include "tools/engine_text.h"
#include "tools/tool_paths.h"

namespace {

using kelm::tools::Text;
using kelm::tools::Trimmed;
// In-band bytes as {n} (a tab too), the text by the engine's code page.
std::string Show(std::string_view text) {
  std::string out;
  size_t run = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && static_cast<uint8_t>(text[i]) >= 32) continue;
    out += kelm::tools::ToUtf8(text.substr(run, i - run));
    if (i < text.size()) out += "{" + std::to_string(static_cast<uint8_t>(text[i])) + "}";
    run = i + 1;
  }
  return out;
}

int Usage() {
  std::fprintf(stderr,
               "usage: kelm-read --format N [--options HEX] [--codes|--tokens|--keys|--lines] [--no-titles] PATH\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  namespace plat = kelm::plat;
  int format = -1;
  unsigned options = 0;
  std::string mode = "lines";
  std::string path;
  bool titles = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--format" && i + 1 < argc) format = std::atoi(argv[++i]);
    else if (a == "--options" && i + 1 < argc) options = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 16));
    else if (a == "--codes" || a == "--tokens" || a == "--keys" || a == "--lines") mode = a.substr(2);
    else if (a == "--no-titles") titles = false;
    else if (!a.empty() && a[0] != '-' && path.empty()) path = a;
    else return Usage();
  }
  if (format < 0 || format > 255 || path.empty()) return Usage();

  // A web address is the engine's to fetch: it is passed as it is.
  std::string lower = path.substr(0, 8);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool address = lower.starts_with("http:") || lower.starts_with("https:") ||
                       lower.starts_with("shttp:") || lower.starts_with("ftp:");

  // A member or part of a container ("pack.zip (a.txt)", "note.msg (a.txt)
  // [storage]") names its file before the first " (".
  char native[PATH_MAX];
  std::string file = path, part;
  if (!address && !realpath(file.c_str(), native) && path.find(" (") != std::string::npos) {
    file = path.substr(0, path.find(" ("));
    part = path.substr(file.size());
  }
  // A record of a table ("people.dbf      7 ") names its file before a blank.
  for (size_t at = path.find(' '); format == 23 && at != std::string::npos && !realpath(file.c_str(), native);
       at = path.find(' ', at + 1)) {
    file = path.substr(0, at);
    part = path.substr(at);
  }
  if (!address && !realpath(file.c_str(), native)) {
    std::fprintf(stderr, "kelm-read: %s: not found\n", path.c_str());
    return 1;
  }
  auto win = address ? std::optional<std::string>(path) : plat::NativeToWin(native);
  if (win && !address) *win += part;
  if (!win) {
    std::fprintf(stderr, "kelm-read: %s: outside the mapped drives\n", native);
    return 1;
  }

  // An instance of its own: it records the system's code pages, which the
  // document's text is read into (the words of a Russian document under
  // ru_RU.UTF-8 stay Cyrillic).
  char start_err[KELM_ERROR_TEXT_SIZE + 1] = {};
  TInstanceInfo info{};
  int16_t handle = 0;
  const std::string home = kelm::tools::WinPath(kelm::tools::ProgramFolder()) + "\\";
  Init_Instance(0, home.c_str(), &info, &handle, start_err);
  if (start_err[0]) {
    std::fprintf(stderr, "kelm-read: %s\n", kelm::tools::Display(Trimmed(start_err)).c_str());
    return 1;
  }
  const int16_t opened = KELM_Dev_Line_Open(win->c_str(), static_cast<int16_t>(format),
                                            static_cast<uint16_t>(options), titles ? KELM_YES : KELM_NO);
  char err[KELM_ERROR_TEXT_SIZE];
  if (opened != 0) {
    KELM_Dev_Line_Close(err);
    std::fprintf(stderr, "kelm-read: open result %d\n", opened);
    return 1;
  }
  unsigned char text[KELM_DEV_TEXT_SIZE];
  const int16_t detected = KELM_Dev_Line_Format();
  if (detected != format) std::printf("format: %d\n", detected);
  KELM_Dev_Line_Title(text);
  if (text[0]) std::printf("title: %s\n", Show(Text(text)).c_str());

  if (mode == "codes") {
    int16_t code = KELM_Dev_Line_Char();
    std::string out = std::to_string(code);
    while (code != 26) {
      code = KELM_Dev_Line_Next_Char();
      out += " " + std::to_string(code);
    }
    std::printf("%s\n", out.c_str());
  } else if (mode == "tokens" || mode == "keys") {
    static const char* kKinds[] = {"word", "other", "end", "line", "para", "page", "tab",
                                   "indent", "noop", "attr2", "attr3", "attr4", "attr5", "attr7"};
    constexpr int16_t kWord = 0, kEnd = 2;
    for (;;) {
      const int16_t k = KELM_Dev_Line_Next_Token(text, 80);
      if (mode == "tokens") {
        std::printf("%s\t%s\n", k >= 0 && k < 14 ? kKinds[k] : "?", Show(Text(text)).c_str());
      } else if (k == kWord) {
        KELM_Dev_Line_Word_To_Key(text);
        std::printf("%s\n", Show(Text(text)).c_str());
      }
      if (k == kEnd) break;
    }
  } else {
    while (KELM_Dev_Line_Read_Display_Line(text)) std::printf("%s\n", Show(Text(text)).c_str());
  }
  KELM_Dev_Line_Close(err);
  // An engine error while reading fails the run.
  if (Trimmed(err).empty()) return 0;
  std::fprintf(stderr, "kelm-read: %s\n", kelm::tools::Display(Trimmed(err)).c_str());
  return 1;
}
