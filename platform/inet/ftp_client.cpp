/*
 * Carries out FTP logins, time look-ups, listings and downloads over one libcurl handle per
 * connection object. Each operation resets the options, adds its own and goes through Perform,
 * which builds the URL and blocks until the transfer ends. Meanwhile the callbacks, given the
 * object as their user pointer, put server replies in last_response_, listing text in body_ and
 * file bytes into fd_. Since these members and the handle are shared, operations on one object
 * must not overlap.
 */
#include "platform/inet/ftp_client.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sstream>

#include "platform/inet/curl_global.h"

namespace kelm::plat {

namespace {

size_t On_Header(char* data, size_t size, size_t count, void* user) {
  static_cast<FtpConnection*>(user)->Note_Response(data, size * count);
  return size * count;
}

size_t On_Listing(char* data, size_t size, size_t count, void* user) {
  auto* c = static_cast<FtpConnection*>(user);
  const size_t n = size * count;
  c->body_.append(data, n);
  return n;
}

// write may take only part of a block, so it is repeated until all is out. Returning 0 for a block
// that holds data makes libcurl stop the transfer; write_failed_ records why.
size_t On_File(char* data, size_t size, size_t count, void* user) {
  auto* c = static_cast<FtpConnection*>(user);
  const size_t n = size * count;
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(c->fd_, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      c->write_failed_ = true;
      return 0;
    }
    done += static_cast<size_t>(w);
  }
  c->written_ += static_cast<int64_t>(n);
  return n;
}

bool Is_Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Counts from 0 as tm_mon does, in any letter case; -1 for anything else. The length check keeps
// "June" from passing as "jun".
int Month_Of(const std::string& m) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  if (m.size() != 3) return -1;
  for (int i = 0; i < 12; ++i)
    if (strncasecmp(m.c_str(), kMonths[i], 3) == 0) return i;
  return -1;
}

}  // namespace

// Percent-encodes a remote name for the URL. "/pub/a b" becomes "%2Fpub/a%20b": the encoded first
// slash makes the path start at the server's root, where a plain one would only separate it from
// the host, leaving it relative to the login folder. Line breaks are refused since they end an FTP
// command.
bool FtpEncodePath(const std::string& remote, std::string* encoded) {
  static const char kHex[] = "0123456789ABCDEF";
  encoded->clear();
  for (size_t i = 0; i < remote.size(); ++i) {
    const auto c = static_cast<unsigned char>(remote[i]);
    if (c == '\r' || c == '\n' || c == '\0') return false;
    if (c == '/' && i > 0) {
      *encoded += '/';
    } else if (Is_Unreserved(c)) {
      *encoded += static_cast<char>(c);
    } else {
      *encoded += '%';
      *encoded += kHex[c >> 4];
      *encoded += kHex[c & 15];
    }
  }
  return true;
}

// Reads a Unix-style line such as "-rw-r--r-- 1 u g 1234 Jan 5 10:20 my file.txt": field 4 is the
// size, 5 to 7 the date, the rest the name. Links and other kinds are refused. The entry is
// written only once everything has passed, so false leaves it as it was.
bool FtpParseListLine(const std::string& raw, int64_t now, FtpEntry* entry) {
  std::string line = raw;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.size() < 10 || (line[0] != '-' && line[0] != 'd')) return false;
  // Eight blank-separated fields, then the name (which may hold blanks).
  size_t pos = 0;
  std::string field[8];
  for (int f = 0; f < 8; ++f) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    const size_t start = pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
    if (start == pos) return false;
    field[f] = line.substr(start, pos - start);
  }
  if (pos >= line.size()) return false;
  // Skips just one blank, so further ones stay part of the name.
  ++pos;
  std::string name = line.substr(pos);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
  char* end = nullptr;
  const long long size = std::strtoll(field[4].c_str(), &end, 10);
  if (*end != '\0' || size < 0) return false;
  const int month = Month_Of(field[5]);
  const int day = std::atoi(field[6].c_str());
  if (month < 0 || day < 1 || day > 31) return false;
  std::tm t{};
  t.tm_mon = month;
  t.tm_mday = day;
  const std::string& when = field[7];
  time_t now_t = static_cast<time_t>(now);
  std::tm now_tm{};
  gmtime_r(&now_t, &now_tm);
  if (when.find(':') != std::string::npos) {
    t.tm_hour = std::atoi(when.c_str());
    t.tm_min = std::atoi(when.c_str() + when.find(':') + 1);
    // With now at 5 January 2006, "Dec 30 10:20" first becomes 30 December 2006 and is then put
    // back to 2005. The day of slack (86400 seconds) lets a server whose clock or zone runs ahead
    // keep this year.
    t.tm_year = now_tm.tm_year;
    // A clock time names the last twelve months: a date ahead of now is last year's.
    if (timegm(&t) > now + 86400) --t.tm_year;
  } else {
    t.tm_year = std::atoi(when.c_str()) - 1900;
    // Also catches a year that is no number: atoi gives 0, hence -1900.
    if (t.tm_year < 70) return false;
  }
  entry->name = std::move(name);
  entry->is_folder = line[0] == 'd';
  entry->size = size;
  entry->write_time = static_cast<int64_t>(timegm(&t));
  return true;
}

// The refusal text is set before the checks and cleared after them, so a refused name leaves its
// reason in last_response_ and no handle is made.
FtpConnection::FtpConnection(std::string proxy, std::string server, uint16_t port, std::string user,
                             std::string password, FtpLimits limits)
    : proxy_(std::move(proxy)),
      server_(std::move(server)),
      user_(std::move(user)),
      password_(std::move(password)),
      port_(port),
      limits_(limits) {
  Curl_Global_Ready();
  // A server name is a host name: nothing that could reshape the URL.
  last_response_ = "The server name is not a host name";
  for (char c : server_)
    if (c == '/' || c == '@' || c == '?' || c == '#' || c == ' ' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
      return;
  if (server_.empty()) return;
  curl_ = curl_easy_init();
  last_response_.clear();
}

FtpConnection::~FtpConnection() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
  // The secret does not outlive the connection in freed memory.
  volatile char* p = password_.data();
  // Writes through a volatile pointer must be carried out; plain ones could be dropped, as the
  // string is never read again.
  for (size_t i = 0; i < password_.size(); ++i) p[i] = 0;
}

// The data is not null-terminated, hence the length. Blank lines are ignored, and each later line
// replaces the one before.
void FtpConnection::Note_Response(const char* data, size_t n) {
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
  if (line.empty()) return;
  if (line.size() > 255) line.resize(255);
  if (line.rfind("230", 0) == 0) ++logins_;  // logged in: a new control connection
  last_response_ = line;
}

// Must come before an operation's own options, as it clears them all: a NOBODY left from Login
// would otherwise empty the next download. The reset keeps open connections, so they can be
// reused.
void FtpConnection::ResetOptions() {
  CURL* c = static_cast<CURL*>(curl_);
  curl_easy_reset(c);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PORT, static_cast<long>(port_));
  curl_easy_setopt(c, CURLOPT_USERNAME, user_.empty() ? "anonymous" : user_.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, password_.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits_.connect_seconds);
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, limits_.stall_seconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits_.stall_seconds);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, On_Header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
  // What a look-up without a body gives as text (time, size) is dropped.
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
  // An empty string turns proxies off even if the environment names one; for AUTO the option stays
  // unset, so libcurl consults the environment.
  if (proxy_.empty()) {
    curl_easy_setopt(c, CURLOPT_PROXY, "");
  } else if (strcasecmp(proxy_.c_str(), "AUTO") != 0) {
    curl_easy_setopt(c, CURLOPT_PROXY, proxy_.c_str());
  }
}

bool FtpConnection::Perform(const std::string& remote, bool folder) {
  CURL* c = static_cast<CURL*>(curl_);
  std::string path;
  if (!FtpEncodePath(remote, &path)) {
    last_response_ = "The remote name holds a line break";
    return false;
  }
  // The closing slash tells libcurl that the URL names a folder. Login's "/" thus ends up as
  // "%2F/".
  if (folder && (path.empty() || path.back() != '/')) path += '/';
  const std::string url = "ftp://" + server_ + "/" + path;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  logins_ = 0;
  const CURLcode rc = curl_easy_perform(c);
  // The buffer is a local, while the handle lives on: it must be unhooked before returning.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  if (rc != CURLE_OK) {
    // FTP failure replies begin with 4 or 5. "550 No such file" is kept as the better explanation,
    // while "226 Done" gives way to libcurl's own text.
    if (last_response_.empty() || last_response_[0] < '4') last_response_ = error[0] ? error : curl_easy_strerror(rc);
    return false;
  }
  return true;
}

bool FtpConnection::Login() {
  if (!curl_) return false;
  ResetOptions();
  curl_easy_setopt(static_cast<CURL*>(curl_), CURLOPT_NOBODY, 1L);
  return Perform("/", true);
}

bool FtpConnection::FileTime(const std::string& remote, int64_t* unix_seconds) {
  if (!curl_) return false;
  ResetOptions();
  CURL* c = static_cast<CURL*>(curl_);
  curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c, CURLOPT_FILETIME, 1L);
  if (!Perform(remote, false)) return false;
  curl_off_t t = -1;
  // The time stays -1 when the server gives none; the caller's value is then untouched.
  if (curl_easy_getinfo(c, CURLINFO_FILETIME_T, &t) != CURLE_OK || t < 0) return false;
  *unix_seconds = static_cast<int64_t>(t);
  return true;
}

bool FtpConnection::List(const std::string& folder, std::vector<FtpEntry>* entries) {
  entries->clear();
  if (!curl_) return false;
  ResetOptions();
  CURL* c = static_cast<CURL*>(curl_);
  body_.clear();
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, On_Listing);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.max_listing_bytes));
  // A listing often comes without an announced size, so its length is checked again afterwards.
  const bool ok = Perform(folder, true) && static_cast<int64_t>(body_.size()) <= limits_.max_listing_bytes;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  std::istringstream in(body_);
  std::string line;
  FtpEntry e;
  // A failed listing yields no entries, not a partial set. Lines that do not parse, such as "total
  // 12", are skipped.
  while (ok && std::getline(in, line))
    if (FtpParseListLine(line, now, &e)) entries->push_back(e);
  body_.clear();
  return ok;
}

// Writes at the descriptor's current position and leaves it open for the caller. After a false
// return it may already hold part of the file.
bool FtpConnection::Download(const std::string& remote, int fd) {
  if (!curl_ || fd < 0) return false;
  ResetOptions();
  CURL* c = static_cast<CURL*>(curl_);
  fd_ = fd;
  written_ = 0;
  write_failed_ = false;
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, On_File);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.max_file_bytes));
  // The size limit also holds when the server announces no size.
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION,
                   +[](void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) -> int {
                     auto* self = static_cast<FtpConnection*>(user);
                     // A non-zero return aborts the transfer; exactly max_file_bytes still passes.
                     return now > self->limits_.max_file_bytes ? 1 : 0;
                   });
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
  // libcurl calls the progress function only with NOPROGRESS off.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  const bool ok = Perform(remote, false) && !write_failed_;
  fd_ = -1;
  return ok;
}

}  // namespace kelm::plat
