/*
 * Lets processes of one user find each other's windows and pass them messages over local sockets.
 * Publish binds a socket, writes an entry file that names it and starts a thread;
 * FindRemoteWindows reads the entries, and Exchange connects to the socket, sends one fixed-size
 * record and reads one answer. On the serving side Serve accepts a connection and Answer checks
 * the sender and the message before handing it to the window layer. Each connection carries a
 * single exchange, and connections to a window are served one after another. Stale entries are
 * removed both by lookups and by refused connections.
 */
#include "platform/ipc/process_windows.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/byte_order.h"
#include "platform/ipc/runtime_dir.h"
#include "platform/registry/atomic_write.h"
#include "platform/win/message_queue.h"

namespace kelm::plat {

namespace {

constexpr size_t kMaxNamePart = 40;     // program or class, in names of entries and sockets
constexpr size_t kMaxCaption = 256;
constexpr size_t kMaxEntryBytes = 1024;
constexpr unsigned kPostAnswerMs = 5000;
constexpr int kRequestReadMs = 2000;    // a peer that connects and says nothing is dropped
constexpr char kEntrySeparator = '~';   // never produced by the name encoding

// Tells apart the windows one process publishes, even with the same program and class, and gives
// lookups their order within a process.
std::atomic<unsigned> g_serial{0};

// The cut comes before the encoding, so an escape such as "%3A" is never split. FindRemoteWindows
// cuts the names it looks for at the same length, or long names would never match.
std::string EncodePart(std::string_view text) { return EncodeRuntimeName(text.substr(0, kMaxNamePart)); }

// Folds ASCII letters only, independent of the locale; other bytes pass unchanged.
std::string FoldUpper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// Creates the folder when needed, for lookups as well as for publishing. An empty result means
// failure.
std::string WindowsFolder() {
  std::string dir = RuntimeDir();
  if (dir.empty()) return {};
  dir += "/windows";
  return MakeFolders(dir) == 0 ? dir : std::string();
}

// Address of an abstract socket name; its length for bind/connect.
socklen_t AbstractAddress(const std::string& name, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // Byte 0 of sun_path stays NUL, which marks the name as abstract, so 107 of its 108 bytes are
  // left. Publisher and sender both come through here and so cut a long name alike.
  const size_t n = std::min(name.size(), sizeof addr->sun_path - 1);
  std::memcpy(addr->sun_path + 1, name.data(), n);
  // The length must cover only the bytes in use: in an abstract name trailing NULs count as part
  // of the name. A 20-byte name gives the offset of sun_path plus 21.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

// Fills in the credentials the kernel recorded for the other end, not anything the peer claims in
// its data.
bool PeerOf(int fd, ucred* cred) {
  socklen_t len = sizeof *cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, cred, &len) == 0 && len == sizeof *cred;
}

// Reads or writes exactly n bytes before the deadline (steady milliseconds).
bool Transfer(int fd, uint8_t* buf, size_t n, bool reading, int64_t deadline_ms) {
  size_t done = 0;
  // The deadline covers the whole transfer, so a peer that sends a byte at a time cannot stretch
  // it.
  while (done < n) {
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    if (now >= deadline_ms) return false;
    pollfd p = {fd, static_cast<short>(reading ? POLLIN : POLLOUT), 0};
    int r = poll(&p, 1, static_cast<int>(std::min<int64_t>(deadline_ms - now, 1 << 30)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the process.
    ssize_t k = reading ? recv(fd, buf + done, n - done, 0) : send(fd, buf + done, n - done, MSG_NOSIGNAL);
    if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // A return of 0 while reading means the peer closed before all n bytes came; a partial record
    // is a failure.
    if (k <= 0) return false;
    done += static_cast<size_t>(k);
  }
  return true;
}

int64_t DeadlineAfter(unsigned ms) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
             .count() +
         ms;
}

// Signal 0 only tests for existence, and EPERM still means the process is there. Values of 0 and
// below are excluded because kill would address process groups with them.
bool ProcessAlive(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

std::string CanonicalProgramName(std::string_view program) {
  std::string up = FoldUpper(program);
  // "KELMemail.exe" becomes "KELMEMAIL", while a name that is just ".exe" is kept, as cutting it
  // would leave nothing.
  if (up.size() > 4 && up.compare(up.size() - 4, 4, ".EXE") == 0) up.resize(up.size() - 4);
  return up;
}

bool PeerIsSameUser(const struct ucred& peer) { return peer.uid == geteuid(); }

// ---- Publisher ------------------------------------------------------------

struct WindowPublisher::State {
  std::mutex mu;
  int listen_fd = -1;
  int stop_fd = -1;
  std::thread thread;
  HWND hwnd = 0;
  std::vector<MSGID> accepted;
  std::string entry_file;
  std::atomic<unsigned> send_limit_ms{30000};

  void Serve();
  void Answer(int fd);
};

void WindowPublisher::State::Answer(int fd) {
  ucred peer{};
  if (!PeerOf(fd, &peer) || !PeerIsSameUser(peer)) return;  // another user: not a word
  uint8_t req[kWindowMessageSize];
  if (!Transfer(fd, req, sizeof req, true, DeadlineAfter(kRequestReadMs))) return;
  uint8_t ans[kWindowAnswerSize] = {};
  // Stays in force for a wrong magic, an unlisted message or an unknown delivery kind, so a
  // complete but unacceptable record still gets an answer, with result 0.
  uint32_t status = kAnswerRefused;
  LRESULT result = 0;
  const uint32_t delivery = LoadLe32(req + 4);
  const MSGID msg = static_cast<MSGID>(LoadLeI64(req + 8));
  const WPARAM wparam = static_cast<WPARAM>(LoadLeI64(req + 16));
  const LPARAM lparam = static_cast<LPARAM>(LoadLeI64(req + 24));
  const bool known = std::find(accepted.begin(), accepted.end(), msg) != accepted.end();
  if (LoadLe32(req) == kWindowMessageMagic && known) {
    // A post is answered as soon as it is queued. A send keeps this thread busy until the window's
    // procedure returns or the limit passes, and later connections wait meanwhile.
    if (delivery == kDeliverPost) {
      status = PostMessage(hwnd, msg, wparam, lparam) ? kAnswerDelivered : kAnswerFailed;
    } else if (delivery == kDeliverSend) {
      status = SendMessageTimeout(hwnd, msg, wparam, lparam, send_limit_ms.load(), &result) ? kAnswerDelivered
                                                                                          : kAnswerFailed;
    }
  }
  StoreLe32(ans, status);
  StoreLe64(ans + 4, result);
  Transfer(fd, ans, sizeof ans, false, DeadlineAfter(kRequestReadMs));
}

void WindowPublisher::State::Serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    int r = poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the listening socket, so a stop request wins over connections still waiting.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Answer(fd);
    close(fd);
  }
}

WindowPublisher::WindowPublisher() : state_(std::make_shared<State>()) {}

WindowPublisher::~WindowPublisher() { Withdraw(); }

bool WindowPublisher::IsPublished() const { return state_->thread.joinable(); }

void WindowPublisher::SetSendLimit(unsigned ms) { state_->send_limit_ms = ms; }

bool WindowPublisher::Publish(HWND hwnd, std::string_view program, std::string_view window_class,
                              std::string_view caption, std::vector<MSGID> accepted) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mu);
  // A joinable thread is what marks the object as published; Withdraw joins it, after which
  // Publish can be used again.
  if (s.thread.joinable() || hwnd == 0) return false;
  const std::string dir = WindowsFolder();
  if (dir.empty()) return false;
  const std::string prog = EncodePart(CanonicalProgramName(program));
  const std::string cls = EncodePart(window_class);
  const std::string tail = std::to_string(getpid()) + kEntrySeparator + std::to_string(g_serial.fetch_add(1));
  // Process and serial first: an abstract name is cut at 107 bytes, and what
  // makes it unique must survive the cut.
  const std::string socket_name = "quorvel-" + std::to_string(geteuid()) + "-" + tail + "-" + prog + "-" + cls;

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr;
  socklen_t len = AbstractAddress(socket_name, &addr);
  // Listening starts before the entry is written, so a peer that finds the entry can already
  // connect; it waits in the backlog until the thread runs.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return false;
  }
  std::string cap(caption.substr(0, kMaxCaption));
  // The entry is split at line breaks, so one inside the caption would cut it short for readers.
  for (char& c : cap)
    if (c == '\n' || c == '\r' || c == '\0') c = ' ';
  // Gives names such as "KELMEMAIL~Main~1234~7": program, class, process id, serial.
  // FindRemoteWindows takes them apart in this order.
  const std::string entry = dir + "/" + prog + kEntrySeparator + cls + kEntrySeparator + tail;
  if (ReplaceFileAtomically(entry, socket_name + "\n" + cap + "\n", 0600, false) != 0) {
    close(fd);
    return false;
  }
  s.stop_fd = eventfd(0, EFD_CLOEXEC);
  if (s.stop_fd < 0) {
    close(fd);
    unlink(entry.c_str());
    return false;
  }
  s.listen_fd = fd;
  s.hwnd = hwnd;
  s.accepted = std::move(accepted);
  s.entry_file = entry;
  // Started last, once the fields it reads are set. The thread holds its own reference to the
  // state.
  s.thread = std::thread([st = state_] { st->Serve(); });
  return true;
}

void WindowPublisher::Withdraw() {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mu);
  // Makes a repeated call harmless, such as the destructor's after an explicit Withdraw.
  if (!s.thread.joinable()) return;
  // The entry goes first, so no new peer finds a window that is closing.
  unlink(s.entry_file.c_str());
  uint64_t one = 1;
  if (write(s.stop_fd, &one, sizeof one) != sizeof one) {
    // An eventfd write fails only on overflow, which one write cannot cause.
  }
  // The descriptors and hwnd stay valid until the thread is done with them. The join also waits
  // for an exchange in progress, which for a send can last up to the send limit.
  s.thread.join();
  close(s.listen_fd);
  close(s.stop_fd);
  s.listen_fd = s.stop_fd = -1;
  s.hwnd = 0;
  s.entry_file.clear();
}

// ---- Peers ----------------------------------------------------------------

std::vector<RemoteWindow> FindRemoteWindows(std::string_view program, std::string_view window_class) {
  std::vector<RemoteWindow> found;
  const std::string dir = WindowsFolder();
  if (dir.empty()) return found;
  // Entries keep the names' first kMaxNamePart bytes.
  const std::string want_prog = CanonicalProgramName(program).substr(0, kMaxNamePart);
  const std::string want_cls = FoldUpper(window_class.substr(0, kMaxNamePart));
  DIR* d = opendir(dir.c_str());
  if (!d) return found;
  // Each window is paired with process id and serial as numbers, since the directory gives no
  // useful order and text order would put serial 10 before 9.
  std::vector<std::pair<std::pair<long, long>, RemoteWindow>> listed;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // In "KELMEMAIL~Main~1234~7" the separators are at a = 9, b = 14 and c = 19, so the process id
    // is read from 15, stopping at the next separator, and the serial from 20.
    const size_t a = name.find(kEntrySeparator);
    const size_t b = a == std::string::npos ? a : name.find(kEntrySeparator, a + 1);
    const size_t c = b == std::string::npos ? b : name.find(kEntrySeparator, b + 1);
    if (c == std::string::npos) continue;  // ".", "..", temporary files of a writer
    RemoteWindow w;
    w.program = DecodeRuntimeName(name.substr(0, a));
    w.window_class = DecodeRuntimeName(name.substr(a + 1, b - a - 1));
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + b + 1, &end, 10);
    const long serial = std::strtol(name.c_str() + c + 1, nullptr, 10);
    w.pid = static_cast<int>(pid);
    w.entry_file = dir + "/" + name;
    // An empty wanted name matches everything. Entries filtered out here are not examined further,
    // so the removal below reaches only entries that match.
    if (!want_prog.empty() && w.program != want_prog) continue;
    if (!want_cls.empty() && FoldUpper(w.window_class) != want_cls) continue;
    struct stat st;
    // lstat looks at the entry itself, so a link is skipped, as is a file owned by another user.
    if (lstat(w.entry_file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    // A process id that has been reused still looks alive here; Exchange removes such an entry
    // when its socket refuses the connection.
    if (!ProcessAlive(w.pid)) {
      unlink(w.entry_file.c_str());  // its process ended without withdrawing it
      continue;
    }
    int fd = open(w.entry_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    std::string bytes;
    int rc = ReadWholeFile(fd, kMaxEntryBytes, &bytes);
    close(fd);
    if (rc != 0) continue;
    const size_t nl = bytes.find('\n');
    // The first line is the socket name; without a complete, nonempty one there is nothing to
    // connect to.
    if (nl == std::string::npos || nl == 0) continue;
    w.socket_name = bytes.substr(0, nl);
    const size_t nl2 = bytes.find('\n', nl + 1);
    w.caption = bytes.substr(nl + 1, nl2 == std::string::npos ? std::string::npos : nl2 - nl - 1);
    listed.push_back({{pid, serial}, std::move(w)});
  }
  closedir(d);
  std::sort(listed.begin(), listed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (auto& entry : listed) found.push_back(std::move(entry.second));
  return found;
}

namespace {

// One exchange with a window: the record out, the answer back.
bool Exchange(const RemoteWindow& window, uint32_t delivery, MSGID msg, WPARAM wparam, LPARAM lparam,
              unsigned timeout_ms, LRESULT* result) {
  // Cleared first, so every failure below leaves 0 for the caller.
  if (result) *result = 0;
  if (window.socket_name.empty()) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr;
  socklen_t len = AbstractAddress(window.socket_name, &addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    // Saved because close may overwrite errno. Only a refused connection removes the entry; other
    // errors say nothing about whether the window is gone.
    const int err = errno;
    close(fd);
    // Nobody listens: the process ended without withdrawing its entry.
    if (err == ECONNREFUSED && !window.entry_file.empty()) unlink(window.entry_file.c_str());
    return false;
  }
  ucred peer{};
  if (!PeerOf(fd, &peer) || !PeerIsSameUser(peer)) {
    close(fd);  // a socket of that name held by another user is not our window
    return false;
  }
  uint8_t req[kWindowMessageSize];
  StoreLe32(req, kWindowMessageMagic);
  StoreLe32(req + 4, delivery);
  StoreLe64(req + 8, msg);
  StoreLe64(req + 16, wparam);
  StoreLe64(req + 24, lparam);
  // One deadline covers both the request and the answer, so time spent writing shortens the wait
  // for the reply.
  const int64_t deadline = DeadlineAfter(timeout_ms);
  uint8_t ans[kWindowAnswerSize];
  const bool ok = Transfer(fd, req, sizeof req, false, deadline) && Transfer(fd, ans, sizeof ans, true, deadline);
  close(fd);
  // Refused, failed and late all look the same to the caller. A late send may still run in the
  // window, as the serving side applies its own limit.
  if (!ok || LoadLe32(ans) != kAnswerDelivered) return false;
  if (result) *result = static_cast<LRESULT>(LoadLeI64(ans + 4));
  return true;
}

}  // namespace

// The wait covers only the queueing on the other side; true does not mean the message has been
// handled.
bool PostRemoteMessage(const RemoteWindow& window, MSGID msg, WPARAM wparam, LPARAM lparam) {
  return Exchange(window, kDeliverPost, msg, wparam, lparam, kPostAnswerMs, nullptr);
}

bool SendRemoteMessageTimeout(const RemoteWindow& window, MSGID msg, WPARAM wparam, LPARAM lparam,
                              unsigned timeout_ms, LRESULT* result) {
  LRESULT ignored;
  return Exchange(window, kDeliverSend, msg, wparam, lparam, timeout_ms, result ? result : &ignored);
}

int BroadcastRemoteMessage(std::string_view program, std::string_view window_class, MSGID msg, WPARAM wparam,
                           LPARAM lparam) {
  int delivered = 0;
  // Windows are tried in turn, each with its own time limit, and a failure does not stop the rest:
  // three windows with one refusal give 2. Matching windows of this process are included.
  for (const RemoteWindow& w : FindRemoteWindows(program, window_class))
    if (PostRemoteMessage(w, msg, wparam, lparam)) ++delivered;
  return delivered;
}

}  // namespace kelm::plat
