/*
 * Builds the list of exported disk shares from two sources: the text of a Samba configuration file
 * and the output of a program run as a child process. ExportedShares copies the settings, reads
 * the file, finds the program, parses the configuration and then adds the usershares whose names
 * are new. Both parsers split their text with LogicalLines and collect one share at a time, adding
 * it when the next header or the end of the text arrives. The two settings are the only state kept
 * between calls; the file and the program are read afresh each time.
 */
#include "platform/fs/exported_shares.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

extern char** environ;

namespace kelm::plat {

namespace {

// Guards g_conf and g_net, which SetSambaConfig writes and ExportedShares reads.
std::mutex g_mutex;
std::string g_conf, g_net;  // set for this process; empty: the default

// The value set for this process wins, then the environment, then the fallback. An environment
// variable that is set but empty counts as not set.
std::string Setting(const std::string& set, const char* env, const char* fallback) {
  if (!set.empty()) return set;
  const char* e = std::getenv(env);
  return e && *e ? std::string(e) : std::string(fallback);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Samba compares parameter names without case, spaces and underscores.
std::string KeyOf(std::string_view s) {
  // "NetBIOS_Name" and "netbios name" both become "netbiosname", so the parser compares with one
  // spelling.
  std::string k;
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '_') k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return k;
}

std::string Lower(std::string_view s) {
  std::string l(s);
  for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return l;
}

// Any other word, an empty value included, counts as false.
bool IsTrue(std::string_view v) {
  const std::string l = Lower(Trim(v));
  return l == "yes" || l == "true" || l == "1" || l == "on";
}

// The logical lines of a configuration text: a line ending in "\" goes on in
// the next one.
std::vector<std::string> LogicalLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string cur;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // The "\r" has to go before the test for "\", or a continued line in a file with CRLF line
    // ends would not be recognised.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\\') {
      line.remove_suffix(1);
      cur += line;
    } else {
      cur += line;
      lines.push_back(cur);
      cur.clear();
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  // Text that ends in "\" leaves its last line unfinished in cur; it is kept as a line here.
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

struct Section {
  std::string name;
  std::string path;
  bool printable = false, browseable = true, available = true;
};

bool Wanted(const Section& s) {
  const std::string l = Lower(s.name);
  // The test for an empty name comes first, since back() below needs at least one character.
  if (l.empty() || l == "global" || l == "homes" || l == "printers") return false;
  if (s.name.back() == '$' || s.printable || !s.browseable || !s.available) return false;
  return !s.path.empty() && s.path[0] == '/';
}

// %S in a share's path stands for the share's name.
std::string ExpandPath(std::string_view path, const std::string& name) {
  // With the name "byname", "/export/%S" becomes "/export/byname". Other "%" sequences are copied
  // unchanged, as is a "%" at the very end.
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 1 < path.size() && path[i + 1] == 'S') {
      out += name;
      ++i;
    } else {
      out += path[i];
    }
  }
  return out;
}

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// The program's path: as given when it holds a "/", else sought on PATH.
std::string FindProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0 ? program : "";
  const char* path = std::getenv("PATH");
  std::string_view all = path ? path : "/usr/bin:/bin";
  while (true) {
    const size_t colon = all.find(':');
    std::string dir(all.substr(0, colon));
    // An empty PATH entry means the current folder, as it does in a shell.
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + program;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return "";
    all.remove_prefix(colon + 1);
  }
}

// Runs `program args...` with its output read (at most 1 MiB, at most 10
// seconds: a program that hangs is ended); false when it cannot start or does
// not end with status 0.
bool RunForOutput(const std::string& program, const std::vector<std::string>& args, std::string* out) {
  int fds[2];
  // Close-on-exec keeps both pipe ends from leaking into the program; the copy that adddup2 makes
  // as its standard output stays open there.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  // The pointers borrow the text of program and args, which both outlive the spawn call.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end, or read below would never report the end of the output.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return false;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool killed = false;
  char buf[4096];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // Tested before each read, so the output can pass 1 MiB by up to one buffer before the program
    // is killed.
    if (left.count() <= 0 || out->size() > (1u << 20)) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    // A poll that timed out goes back to the deadline test above, which then ends the program.
    if (n <= 0) continue;
    const ssize_t got = read(fds[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out->append(buf, static_cast<size_t>(got));
  }
  // Closed before the wait, so that a program still writing gets an error instead of blocking on a
  // full pipe.
  close(fds[0]);
  int status = 0;
  // The wait is needed after a kill too, or the ended child would stay behind as a zombie.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string HostServerName() {
  // The zeroed buffer and the size one short keep the name terminated even when it is cut off.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return "LOCALHOST";
  std::string name(host);
  // "filebox.example.org" gives "filebox"; without a dot, find returns npos and the whole name
  // stays.
  name = name.substr(0, name.find('.'));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name.size() > 15) name.resize(15);
  return name.empty() ? "LOCALHOST" : name;
}

}  // namespace

void SetSambaConfig(std::string_view smb_conf, std::string_view net_program) {
  // Both settings change under one lock, so ExportedShares cannot pair a new file with an old
  // program.
  std::lock_guard<std::mutex> lock(g_mutex);
  g_conf = std::string(smb_conf);
  g_net = std::string(net_program);
}

std::vector<ExportedShare> ParseSambaConfig(std::string_view text, std::string* server) {
  std::vector<ExportedShare> shares;
  if (server) server->clear();
  Section cur;
  bool in_section = false;
  // A section can be judged only once its parameters are all read, so this runs at the next header
  // and once more after the loop. Sections that repeat a name are not merged.
  auto flush = [&] {
    if (in_section && Wanted(cur)) shares.push_back({cur.name, cur.path});
  };
  for (const std::string& raw : LogicalLines(text)) {
    const std::string_view line = Trim(raw);
    // Continued lines are already joined here, so a comment that ends in "\" takes the following
    // line with it.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      // A header without "]" is skipped, and the parameters after it still go to the section
      // before it.
      if (close == std::string_view::npos) continue;
      flush();
      cur = Section{};
      cur.name = std::string(Trim(line.substr(1, close - 1)));
      in_section = true;
      continue;
    }
    // The first "=" splits the line, so a value may contain more of them.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || !in_section) continue;
    const std::string key = KeyOf(line.substr(0, eq));
    const std::string_view value = Trim(line.substr(eq + 1));
    // Settings in [global] are not taken as defaults for the shares; only the server name is read
    // from it.
    if (Lower(cur.name) == "global") {
      if (key == "netbiosname" && server) *server = std::string(value);
      continue;
    }
    if (key == "path" || key == "directory")
      cur.path = ExpandPath(value, cur.name);
    else if (key == "printable" || key == "printok")
      cur.printable = IsTrue(value);
    else if (key == "browseable" || key == "browsable")
      cur.browseable = IsTrue(value);
    else if (key == "available")
      cur.available = IsTrue(value);
  }
  flush();
  return shares;
}

std::vector<ExportedShare> ParseUsershareInfo(std::string_view text) {
  std::vector<ExportedShare> shares;
  ExportedShare cur;
  bool in_share = false;
  // A share without an absolute path is dropped; the name filters of Wanted do not apply to
  // usershares.
  auto flush = [&] {
    if (in_share && !cur.name.empty() && !cur.path.empty() && cur.path[0] == '/') shares.push_back(cur);
  };
  for (const std::string& raw : LogicalLines(text)) {
    const std::string_view line = Trim(raw);
    if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
      flush();
      cur = ExportedShare{std::string(line.substr(1, line.size() - 2)), ""};
      in_share = true;
    } else if (in_share && line.rfind("path=", 0) == 0) {
      cur.path = std::string(line.substr(5));
    }
  }
  flush();
  return shares;
}

std::optional<SambaShares> ExportedShares() {
  std::string conf, net;
  {
    // The lock covers only the copying, so a program that runs for seconds does not hold up
    // SetSambaConfig.
    std::lock_guard<std::mutex> lock(g_mutex);
    conf = Setting(g_conf, "KELM_SMB_CONF", "/etc/samba/smb.conf");
    net = Setting(g_net, "KELM_SMB_NET", "net");
  }
  std::string text;
  const bool have_conf = ReadFile(conf, &text);
  const std::string program = FindProgram(net);
  if (!have_conf && program.empty()) return std::nullopt;
  SambaShares result;
  if (have_conf) result.shares = ParseSambaConfig(text, &result.server);
  if (result.server.empty()) result.server = HostServerName();
  std::string info;
  std::vector<std::string> args;
  // Points the program at the same configuration file that was parsed above.
  if (have_conf) args = {"-s", conf};
  args.push_back("usershare");
  args.push_back("info");
  // A program that fails or is ended only costs the usershares; the configuration's shares are
  // still returned.
  if (!program.empty() && RunForOutput(program, args, &info)) {
    for (auto& s : ParseUsershareInfo(info)) {
      bool known = false;
      // Earlier entries win: with "docs" in the configuration, a usershare "DOCS" is left out,
      // whatever its path.
      for (const auto& k : result.shares) known = known || Lower(k.name) == Lower(s.name);
      if (!known) result.shares.push_back(std::move(s));
    }
  }
  return result;
}

}  // namespace kelm::plat
