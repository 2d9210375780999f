// FTP client: the few operations the engine asks of the Internet library
// (log in, a file's time, a folder listing, a binary download), over libcurl.
//
// A connection keeps one libcurl handle, so transfers to the same server reuse
// the logged-in control connection. The password is held only in memory: it
// never appears in a URL, a log line or an error text. Every transfer is
// bounded in time and size; only the FTP protocol is spoken, and no redirect
// is followed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelm::plat {

struct FtpEntry {
  std::string name;
  bool is_folder = false;
  int64_t size = 0;
  int64_t write_time = 0;  // Unix seconds (UTC); 0 when the listing gave none
};

struct FtpLimits {
  int64_t max_file_bytes = int64_t{512} << 20;
  int64_t max_listing_bytes = int64_t{16} << 20;
  long connect_seconds = 30;
  long stall_seconds = 60;  // a transfer that moves nothing this long fails
};

class FtpConnection {
 public:
  // proxy: empty for a direct connection, "AUTO" (any case) for the proxy of
  // the environment, else the proxy server.
  FtpConnection(std::string proxy, std::string server, uint16_t port, std::string user, std::string password,
                FtpLimits limits = {});
  ~FtpConnection();
  FtpConnection(const FtpConnection&) = delete;
  FtpConnection& operator=(const FtpConnection&) = delete;

  bool ok() const { return curl_ != nullptr; }
  // Logs in (or checks the open login).
  bool Login();
  // The last-write time of a remote file (paths absolute, "/" separated).
  bool FileTime(const std::string& remote, int64_t* unix_seconds);
  // The entries of a remote folder ("." and ".." left out).
  bool List(const std::string& folder, std::vector<FtpEntry>* entries);
  // Downloads a remote file into the open descriptor (written from its
  // current offset); false on any failure or when it exceeds the size limit.
  bool Download(const std::string& remote, int fd);
  // The server's last response line (at most 255 characters), else the
  // library's error text.
  const std::string& LastResponse() const { return last_response_; }
  // The logins the last operation made (0: the open control connection served).
  long Logins() const { return logins_; }

 private:
  bool Perform(const std::string& remote, bool folder);
  void ResetOptions();

  void* curl_ = nullptr;
  std::string proxy_, server_, user_, password_;
  uint16_t port_ = 21;
  FtpLimits limits_;
  std::string last_response_;
  long logins_ = 0;
 public:
  // Internal to the transfer callbacks.
  std::string body_;
  int fd_ = -1;
  int64_t written_ = 0;
  bool write_failed_ = false;
  void Note_Response(const char* data, size_t n);
};

// Parses one line of a Unix-style LIST answer; false for lines that are not
// entries (totals, blank lines). `now` (Unix seconds) gives the year of
// recent entries, which carry a clock time instead.
bool FtpParseListLine(const std::string& line, int64_t now, FtpEntry* entry);

// Percent-encodes a remote path for an FTP URL: a leading "/" names the root
// (not the login folder). False for text an FTP command cannot carry (CR, LF,
// NUL).
bool FtpEncodePath(const std::string& remote, std::string* encoded);

}  // namespace kelm::plat
