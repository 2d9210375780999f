#include "engine/input/sources/ftp_documents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/instance_state.h"
#include "engine/core/files/temp_files.h"
#include "engine/input/input_settings.h"
#include "engine/input/reader_state.h"
#include "engine/shared/wildcard.h"
#include "platform/fs/dos_time.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/path_resolve.h"
#include "platform/ini/profile.h"

namespace kelm {

namespace {

constexpr char kNotConnected[] = "not connected";

// Instance state. The connection is a plain pointer (state structs are copied
// between instances): it is made and freed here only.
struct FtpState {
  bool bound = false;
  bool sites_loaded = false;
  std::vector<FtpSite> sites;
  ShortString site_folder;
  plat::FtpConnection* connection = nullptr;
  bool session_open = false;
  std::string session_proxy = kNotConnected;
  std::string proxy;  // configured
  std::string server, user, password;  // of the open connection
  uint16_t port = 0;
  // True when Ftp_Connect_Site handed back the connection already open, false when it had to log
  // in. Only a reused connection may have gone stale, so Ftp_Download_Copy retries in that case
  // alone.
  bool reuse = false;
  bool scan_running = false;
  long logins = 0;
  std::string last_response;
  // Listings of the find exports, by handle.
  struct Listing {
    std::vector<plat::FtpEntry> entries;
    size_t next = 0;
  };
  std::map<intptr_t, Listing> listings;
  // Raised by 2 before each use, so the first listing gets handle 3, then 5, 7 and so on.
  intptr_t next_listing = 1;
};
FtpState& St() { return State<FtpState>(); }

std::string Cut(std::string s, size_t width) {
  if (s.size() > width) s.resize(width);
  return s;
}

// Saves the server's reply before the delete, so Ftp_Last_Response can still report it after a
// failed login. Calling it with no connection open changes nothing.
void Close_Connection(FtpState& f) {
  if (f.connection) f.last_response = f.connection->LastResponse();
  delete f.connection;
  f.connection = nullptr;
}

bool Starts_Ftp(std::string_view path) {
  return path.size() >= 6 && Str_Upper(path.substr(0, 6)).view() == "FTP://";
}

// Opens a new connection object for the remembered server and logs in.
bool Open_Connection(FtpState& f, std::string_view server, std::string_view user, const std::string& password,
                     uint16_t port) {
  Close_Connection(f);
  f.connection = new plat::FtpConnection(f.proxy, std::string(server), port, std::string(user), password);
  const bool ok = f.connection->Login();
  f.logins = f.connection->Logins();
  f.last_response = f.connection->LastResponse();
  if (!ok) {
    Close_Connection(f);
    // An empty server name marks that no login stands; the fields below are written only after a
    // successful login.
    f.server.clear();
    return false;
  }
  f.server = server;
  f.port = port;
  f.user = user;
  f.password = password;
  return true;
}

}  // namespace

bool Ftp_Bind_WinInet() {
  St().bound = true;
  return true;
}
bool Ftp_Bound() { return St().bound; }
void Ftp_Set_Scan_Running(bool on) { St().scan_running = on; }
bool Ftp_Scan_Running() { return St().scan_running; }

bool Ftp_Read_Site_File(std::string_view path) {
  Ftp_Free_Sites();
  FtpState& f = St();
  std::string native;
  bool exists = false;
  if (plat::ResolvePath(path, plat::ResolveMode::kExisting, &native, &exists) != 0 || !exists) return false;
  struct stat st {};
  // No permission bit may be set for group or others: mode 0600 passes, while 0644 leaves 044 and
  // does not. A failed stat counts as not private.
  const bool private_file = ::stat(native.c_str(), &st) == 0 && (st.st_mode & 077) == 0;
  f.proxy = Cut(plat::ProfileGetString(native, "Proxy", "Name"), 50);
  std::vector<FtpSite> sites;
  // Sections are numbered from 1 without gaps: the first one lacking a site name ends the table,
  // so "Source 3" is not reached when "Source 2" is missing.
  for (int n = 1; n <= kFtpMaxSites; ++n) {
    const std::string section = "Source " + std::to_string(n);
    FtpSite s;
    s.name = ShortString(Cut(plat::ProfileGetString(native, section, "Site Name"), 50));
    if (s.name.empty()) break;
    s.server = ShortString(Cut(plat::ProfileGetString(native, section, "Domain"), 50));
    s.user = ShortString(Cut(plat::ProfileGetString(native, section, "UserID"), 20));
    s.password = Cut(plat::ProfileGetString(native, section, "Password"), 20);
    s.root = ShortString(Cut(plat::ProfileGetString(native, section, "Root Directory"), 50));
    const int32_t port = plat::ProfileGetInt(native, section, "Port", 21);
    // A port outside 1 to 65535 falls back to 21, which also keeps the narrowing cast from
    // wrapping: 70000 would otherwise become 4464.
    s.port = static_cast<uint16_t>(port > 0 && port < 65536 ? port : 21);
    for (int r = 1; r <= 99; ++r) {
      char key[16];
      std::snprintf(key, sizeof key, "Rule %02d", r);
      std::string rule = plat::ProfileGetString(native, section, key);
      if (rule.empty()) break;
      s.rules.push_back(std::move(rule));
    }
    if (!s.password.empty() && !private_file) return false;  // a secret others can read is refused
    sites.push_back(std::move(s));
  }
  // The table is built in a local vector and stored only here, so a refused file leaves no partial
  // list of sites behind.
  f.sites = std::move(sites);
  f.sites_loaded = true;
  const size_t cut = path.find_last_of('\\');
  f.site_folder = ShortString(cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1));
  return true;
}

void Ftp_Free_Sites() {
  FtpState& f = St();
  f.sites.clear();
  f.sites_loaded = false;
  f.site_folder.clear();
}

bool Ftp_Sites_Loaded() { return St().sites_loaded; }
const std::vector<FtpSite>& Ftp_Sites() { return St().sites; }

int Ftp_Site_Index(std::string_view path) {
  if (!Starts_Ftp(path)) return 0;
  const std::string_view rest = path.substr(6);
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return 0;
  const ShortString site = Str_Upper(rest.substr(0, slash));
  int found = 0;
  const std::vector<FtpSite>& sites = St().sites;
  // The loop runs on after a match, so of two sites with the same name the later one is returned.
  for (size_t i = 0; i < sites.size(); ++i)
    if (Str_Upper(sites[i].name.view()).view() == site.view()) found = static_cast<int>(i) + 1;
  return found;
}

// Returns with a connection logged in to exactly this server, port and user, or false with none
// open. It works in two steps: a changed proxy, user or password ends the whole session, while a
// change of server or port alone only replaces the connection.
bool Ftp_Connect_Site(std::string_view server, std::string_view user, const std::string& password, uint16_t port) {
  FtpState& f = St();
  if (!f.bound) return false;
  f.reuse = true;
  // Reset first, so the count stays 0 when the open connection is good enough.
  f.logins = 0;
  if (!f.session_open || f.session_proxy != f.proxy || f.user != user || f.password != password) {
    // A new session: the connection of the old one goes with it.
    Close_Connection(f);
    f.server.clear();
    f.session_open = true;
    f.session_proxy = f.proxy;
    f.reuse = false;
  }
  // Two sites on one host with different ports are different servers.
  if (f.connection && f.server == server && f.port == port && f.user == user && f.password == password) return true;
  f.reuse = false;
  return Open_Connection(f, server, user, password, port);
}

// Ends the session as well as the connection and drops the listings, so find handles given out
// earlier are unknown afterwards. The next Ftp_Connect_Site has to log in.
void Ftp_Disconnect() {
  FtpState& f = St();
  Close_Connection(f);
  f.listings.clear();
  f.session_open = false;
  f.server.clear();
  f.user.clear();
  f.password.clear();
  f.session_proxy = kNotConnected;
}

std::string Ftp_Last_Response() {
  const FtpState& f = St();
  return Cut(f.connection ? f.connection->LastResponse() : f.last_response, 255);
}

intptr_t Ftp_Find_Open(intptr_t connection, std::string_view pattern) {
  FtpState& f = St();
  if (!f.connection || connection == 0 || connection != Ftp_Connection_Handle()) return 0;
  const size_t slash = pattern.find_last_of('/');
  const std::string folder(slash == std::string_view::npos ? std::string_view("/") : pattern.substr(0, slash + 1));
  std::string mask(slash == std::string_view::npos ? pattern : pattern.substr(slash + 1));
  if (mask.empty() || mask == "*.*") mask = "*";
  std::vector<plat::FtpEntry> all;
  if (!Ftp_List_Folder(folder, &all)) return 0;
  FtpState::Listing listing;
  const ShortString upper_mask = Str_Upper(mask);
  for (plat::FtpEntry& e : all)
    if (Rule_Match_Wildcard(Str_Upper(e.name).view(), upper_mask.view())) listing.entries.push_back(std::move(e));
  // Listing handles are small odd numbers: never the address of a connection.
  const intptr_t h = (f.next_listing += 2);
  f.listings[h] = std::move(listing);
  return h;
}

bool Ftp_Find_Next(intptr_t find, plat::FtpEntry* entry) {
  FtpState& f = St();
  auto it = f.listings.find(find);
  if (it == f.listings.end() || it->second.next >= it->second.entries.size()) return false;
  *entry = it->second.entries[it->second.next++];
  return true;
}

// Closing the connection this way keeps the listings and the session, unlike Ftp_Disconnect:
// entries already fetched can still be read.
bool Ftp_Close_Handle(intptr_t handle) {
  FtpState& f = St();
  if (f.listings.erase(handle) > 0) return true;
  if (handle != 0 && handle == Ftp_Connection_Handle()) {
    Close_Connection(f);
    f.server.clear();
    return true;
  }
  return false;
}

intptr_t Ftp_Connection_Handle() { return reinterpret_cast<intptr_t>(St().connection); }

long Ftp_Logins() { return St().logins; }

bool Ftp_List_Folder(const std::string& folder, std::vector<plat::FtpEntry>* entries) {
  FtpState& f = St();
  if (!f.connection) return false;
  const bool ok = f.connection->List(folder, entries);
  f.logins = f.connection->Logins();
  return ok;
}

std::string Ftp_Remote_Path(const FtpSite& site, std::string_view path) {
  std::string_view rest = path.size() >= 6 ? path.substr(6) : std::string_view();
  const size_t slash = rest.find('/');
  rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  std::string remote = site.root.str();
  if (remote.empty() || remote.back() != '/') remote += '/';
  return remote + std::string(rest);
}

// Changes `path` only on success, so after a failure the caller still holds the FTP name. Each
// failure after the temporary file is made also removes that file.
bool Ftp_Download_Copy(ShortString& path, int site, uint32_t stamp, size_t max_len) {
  FtpState& f = St();
  if (!f.bound) Ftp_Bind_WinInet();
  if (site < 1 || site > static_cast<int>(f.sites.size())) return false;
  const FtpSite s = f.sites[static_cast<size_t>(site) - 1];
  if (!Ftp_Connect_Site(s.server.view(), s.user.view(), s.password, s.port)) return false;
  const std::string remote = Ftp_Remote_Path(s, path.view());
  // Disconnecting first is what forces a new login; otherwise Ftp_Connect_Site would hand back the
  // same stale connection. It also clears `reuse`, so one call reconnects at most once: a retry
  // for the file time leaves none for the download.
  auto reconnect = [&] {
    Ftp_Disconnect();
    return Ftp_Connect_Site(s.server.view(), s.user.view(), s.password, s.port);
  };
  // Logins are summed here because Ftp_Connect_Site sets f.logins back to 0 on every call, a
  // reconnect included.
  long opened = f.logins;
  if (stamp == 0) {
    int64_t when = 0;
    bool ok = f.connection->FileTime(remote, &when);
    opened += f.connection->Logins();
    if (!ok && f.reuse) {
      if (!reconnect()) return false;
      opened += f.logins;
      ok = f.connection->FileTime(remote, &when);
      opened += f.connection->Logins();
    }
    if (!ok) return false;
    stamp = plat::DosTimeFromUnix(static_cast<time_t>(when));
  }
  const ShortString temp = Path_Temp_File_Name();
  // A name longer than max_len is refused, not shortened, since a cut name would no longer lead to
  // the file.
  if (temp.empty() || temp.size() > max_len) {
    if (!temp.empty()) Path_Temp_File_Remove(temp.view());
    return false;
  }
  std::string native;
  // The download goes into the file made for it, never through a new name.
  const int fd = plat::ResolvePath(temp.view(), plat::ResolveMode::kExisting, &native) == 0
                     ? ::open(native.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC)
                     : -1;
  if (fd < 0) {
    Path_Temp_File_Remove(temp.view());
    return false;
  }
  bool ok = f.connection->Download(remote, fd);
  opened += f.connection->Logins();
  if (!ok && f.reuse && !Ftp_Scan_Running()) {
    // The first try may have written part of the document, so the file is emptied and rewound
    // before the second; otherwise old bytes would stay in front of or behind the new ones.
    if (reconnect() && ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0) {
      opened += f.logins;
      ok = f.connection->Download(remote, fd);
      opened += f.connection->Logins();
    }
  }
  f.logins = opened;
  ::close(fd);
  if (!ok) {
    Path_Temp_File_Remove(temp.view());
    return false;
  }
  time_t t = 0;
  // SetWriteTime is given nanoseconds, hence the factor. A stamp that does not convert leaves the
  // time of the copy alone, and the download still counts.
  if (plat::DosTimeToUnix(stamp, &t)) plat::SetWriteTime(temp.view(), static_cast<int64_t>(t) * 1000000000);
  path = temp;
  return true;
}

bool Ftp_Fetch_Document(ShortString& path, int site, uint32_t stamp, size_t max_len) {
  if (!Ftp_Download_Copy(path, site, stamp, max_len)) return false;
  ReaderState& r = Rdr();
  // The copy belongs to the open document from here on; this field records which file has to go
  // when it is closed.
  r.delete_at_close = path;
  r.DocumentPath = path;
  return true;
}

bool Ftp_Pre_Open_Step(ShortString& path, bool* handled) {
  *handled = false;
  if (!Starts_Ftp(path.view())) return true;
  FtpState& f = St();
  // The site file is read on the first FTP path. If that fails, sites_loaded stays false and the
  // next FTP path tries again.
  if (!f.sites_loaded) {
    const ShortString folder = Input_Index_Folder();
    if (!folder.empty()) {
      std::string native;
      bool exists = false;
      const ShortString file = folder + kFtpSiteFile;
      if (plat::ResolvePath(file.view(), plat::ResolveMode::kExisting, &native, &exists) == 0 && exists)
        Ftp_Read_Site_File(file.view());
    }
  }
  const int site = Ftp_Site_Index(path.view());
  // An unknown site is not an error: true with `handled` false leaves the path unchanged for the
  // caller to go on with.
  if (site == 0) return true;
  *handled = true;
  return Ftp_Fetch_Document(path, site, 0);
}

}  // namespace kelm
