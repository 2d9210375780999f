// The PDF filter module (libKELMPDF3.so): the text of a PDF document as
// Debian's pdftotext (poppler-utils) gives it, its title as pdfinfo gives it.
// Each tool runs in a child process of its own, started with an argument
// vector (no shell) from its fixed Debian path, with a CPU limit and a cap
// on what is read back, so a hostile document can neither take the engine
// down nor hold it. Paths arrive in the engine's Windows form and are
// resolved through the platform layer.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kelm_modules.h"
#include "platform/fs/dos_time.h"
#include "platform/fs/path_resolve.h"

#define KELM_PDF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr char kTextTool[] = "/usr/bin/pdftotext";
constexpr char kInfoTool[] = "/usr/bin/pdfinfo";
constexpr rlim_t kCpuSeconds = 60;
constexpr size_t kTextCap = size_t{64} << 20;  // a longer text is cut
constexpr size_t kInfoCap = size_t{64} << 10;
constexpr int kMaxOpen = 256;
constexpr uint8_t kEnd = 26;

struct OpenPdf {
  bool used = false;
  std::string native;
  std::string text;
  uint32_t stamp = 0;
};

std::mutex g_mu;
OpenPdf g_open[kMaxOpen];

std::string From_Short(const unsigned char* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// The native path of an existing plain file named in Windows form.
bool Native_File(const std::string& win_path, std::string* native) {
  bool exists = false;
  if (kelm::plat::ResolvePath(win_path, kelm::plat::ResolveMode::kExisting, native, &exists) != 0 || !exists)
    return false;
  struct stat st {};
  return stat(native->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Runs the tool with argv and collects its standard output up to `cap`
// bytes; false when it cannot be started or does not end well.
bool Run_Tool(const std::vector<std::string>& args, size_t cap, std::string* out) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipe_fd[2];
  if (pipe2(pipe_fd, O_CLOEXEC) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipe_fd[0]);
    close(pipe_fd[1]);
    return false;
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    const rlimit cpu{kCpuSeconds, kCpuSeconds};
    setrlimit(RLIMIT_CPU, &cpu);
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, STDIN_FILENO);
      dup2(null_fd, STDERR_FILENO);
    }
    dup2(pipe_fd[1], STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_fd[1]);
  out->clear();
  char buf[65536];
  bool cut = false;
  for (;;) {
    const ssize_t n = read(pipe_fd[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const size_t room = cap - out->size();
    out->append(buf, std::min(static_cast<size_t>(n), room));
    if (static_cast<size_t>(n) > room) {
      cut = true;
      kill(pid, SIGKILL);
      break;
    }
  }
  close(pipe_fd[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return cut || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

OpenPdf* Slot(int16_t h) { return h >= 0 && h < kMaxOpen && g_open[h].used ? &g_open[h] : nullptr; }

// A byte of the text as a reader code: line and page ends, tabs, a blank
// line as the end of a paragraph; other control bytes (among them the
// engine's own codes) as blanks.
uint8_t Code_At(const std::string& text, int32_t& pos) {
  if (pos < 0 || static_cast<size_t>(pos) >= text.size()) return kEnd;
  const auto c = static_cast<uint8_t>(text[pos++]);
  switch (c) {
    case '\n':
      if (static_cast<size_t>(pos) < text.size() && text[pos] == '\n') {
        while (static_cast<size_t>(pos) < text.size() && text[pos] == '\n') ++pos;
        return 14;
      }
      return 13;
    case '\f': return 12;
    case '\t': return 9;
    default: return c < 32 ? ' ' : c;
  }
}

}  // namespace

KELM_PDF_EXPORT int32_t PDF_Multiplex(int32_t code, intptr_t* p, intptr_t* q, char* err) {
  if (err) err[0] = 0;
  if (code == KELM_PDF_MUX_TAKES_PATH && p && q && *p) {
    // A plain file is read where it is; anything else (an archive member)
    // the engine copies out first.
    std::string native;
    if (Native_File(reinterpret_cast<const char*>(*p), &native)) *q = 1;
  }
  return 0;
}

KELM_PDF_EXPORT int16_t Ext_Open_Document(const unsigned char* path) {
  std::string native;
  if (!path || !Native_File(From_Short(path), &native)) return -1;
  std::string text;
  if (!Run_Tool({kTextTool, "-q", "-enc", "Latin1", "-eol", "unix", native, "-"}, kTextCap, &text)) return -1;
  struct stat st {};
  const uint32_t stamp = stat(native.c_str(), &st) == 0 ? kelm::plat::DosTimeFromUnix(st.st_mtime) : 0;
  std::lock_guard<std::mutex> lock(g_mu);
  for (int16_t h = 0; h < kMaxOpen; ++h) {
    if (g_open[h].used) continue;
    g_open[h].used = true;
    g_open[h].native = native;
    g_open[h].text = std::move(text);
    g_open[h].stamp = stamp;
    return h;
  }
  return -1;
}

KELM_PDF_EXPORT uint32_t Ext_Get_Time_Stamp(int16_t h) {
  std::lock_guard<std::mutex> lock(g_mu);
  const OpenPdf* d = Slot(h);
  return d ? d->stamp : 0;
}

KELM_PDF_EXPORT int32_t Ext_Get_File_Size(int16_t h) {
  std::lock_guard<std::mutex> lock(g_mu);
  const OpenPdf* d = Slot(h);
  return d ? static_cast<int32_t>(d->text.size()) : 0;
}

KELM_PDF_EXPORT uint8_t Ext_Read_Character(int16_t h, KelmPosTriple* position) {
  std::lock_guard<std::mutex> lock(g_mu);
  const OpenPdf* d = Slot(h);
  if (!d || !position) return kEnd;
  return Code_At(d->text, position->absolute_position);
}

// The position lives in the triple: nothing to move.
KELM_PDF_EXPORT void Ext_Seek(int16_t, const KelmPosTriple*) {}

KELM_PDF_EXPORT void Ext_Close_Document(int16_t h) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (OpenPdf* d = Slot(h)) *d = OpenPdf();
}

KELM_PDF_EXPORT int32_t Ext_Get_Document_Meta(int16_t h, const char* item, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  if (!item || std::strcmp(item, "TITLE") != 0) return 0;
  std::string native;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    const OpenPdf* d = Slot(h);
    if (!d) return 0;
    native = d->native;
  }
  std::string info;
  if (!Run_Tool({kInfoTool, "-enc", "Latin1", native}, kInfoCap, &info)) return 0;
  for (size_t at = 0; at < info.size();) {
    size_t end = info.find('\n', at);
    if (end == std::string::npos) end = info.size();
    const std::string line = info.substr(at, end - at);
    at = end + 1;
    if (line.rfind("Title:", 0) != 0) continue;
    size_t from = 6;
    while (from < line.size() && line[from] == ' ') ++from;
    std::string title = line.substr(from);
    for (char& c : title)
      if (static_cast<unsigned char>(c) < 32) c = ' ';
    const size_t n = std::min(title.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, title.data(), n);
    buffer[n] = 0;
    return static_cast<int32_t>(n);
  }
  return 0;
}
