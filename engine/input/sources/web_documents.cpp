/*
 * Turns a web address into a local page file that the rest of the engine opens like any other
 * document. Web_Pre_Open_Step leads to Http_Fetch_Document, which checks the address and picks one
 * of two routes: the loaded module or the built-in client. Both routes write the body to a file
 * from Create_Page_File and end in Adopt_Page_File on success or Discard_Page_File on failure, so
 * a failed fetch leaves path unchanged. The module's pointers live in the instance state from the
 * first successful load until Http_Unload_Spider.
 */
#include "engine/input/sources/web_documents.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "engine/core/strings/base64.h"
#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/core/files/temp_files.h"
#include "engine/input/input_settings.h"
#include "engine/input/reader_state.h"
#include "kelm_modules.h"
#include "platform/fs/dos_time.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"
#include "platform/inet/http_transfer.h"
#include "platform/win/module_loader.h"

namespace kelm {
namespace {

constexpr char kSpiderModuleName[] = "KELMPDR.DLL";
constexpr int32_t kSpiderTimeoutSeconds = 60;

// The web-fetch module of the instance (loaded at the first web document
// that finds it, freed at Close_Instance).
struct SpiderState {
  // Set last, after all four functions are found, so a non-null module means that the pointers
  // below can be called.
  plat::HMODULE module = nullptr;
  KelmSpdInitialize initialize = nullptr;
  KelmSpdOpenHttp open_http = nullptr;
  KelmSpdCloseHttp close_http = nullptr;
  KelmSpdFinalize finalize = nullptr;
};

// These values serve normal runs too: both routes read the limits, which keep the defaults of
// HttpLimits until a test setter changes them.
struct WebTestSeams {
  plat::HttpLimits limits;
  std::string ca_file;
};
WebTestSeams& Seams() {
  static WebTestSeams s;
  return s;
}

// Folds ASCII letters only and ignores the locale; other bytes pass unchanged.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Only s is folded, so the prefix must be given in upper case.
bool Starts_With_Upper(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Upper(s[i]) != prefix[i]) return false;
  return true;
}

std::string_view Skip_Blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// The "\r" is stripped too, because lines are split at "\n" and those of a CRLF file still end in
// it.
std::string Trim_Right(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// The whole text must be a number: "12a" fails and leaves *out untouched.
bool Read_Number(std::string_view s, long* out) {
  s = Skip_Blanks(s);
  const std::string t = Trim_Right(s);
  if (t.empty()) return false;
  size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i == t.size()) return false;
  long v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    // Digits stop being added once v reaches 100000000, so v stays below 1000000000 and cannot
    // overflow: "1234567890" gives 123456789. The remaining characters are still checked.
    if (v < 100000000) v = v * 10 + (t[i] - '0');
  }
  *out = t[0] == '-' ? -v : v;
  return true;
}

// The address as our client takes it: "SHTTP:" and an http address on port
// 443 become https; the scheme in lower case. Empty when it is no web
// address we fetch.
std::string Web_Address(std::string_view path) {
  std::string rest;
  bool secure = false;
  if (Starts_With_Upper(path, "HTTPS:")) {
    rest = path.substr(6);
    secure = true;
  } else if (Starts_With_Upper(path, "SHTTP:")) {
    rest = path.substr(6);
    secure = true;
  } else if (Starts_With_Upper(path, "HTTP:")) {
    rest = path.substr(5);
  } else {
    return {};
  }
  if (!rest.starts_with("//")) return {};
  if (!secure) {
    // The authority's port: the text after the last ":" before the path.
    const size_t end = rest.find_first_of("/?#", 2);
    // For "//host:443/x" the "/" is found at 10, and substr(2, 8) gives "host:443".
    const std::string_view authority = std::string_view(rest).substr(2, end == std::string::npos ? end : end - 2);
    // Anything before "@" is user information. Without this cut, the 443 in "me:443@host" could be
    // taken for a port.
    const size_t at = authority.rfind('@');
    const std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
    const size_t colon = host_port.rfind(':');
    if (colon != std::string_view::npos && host_port.substr(colon + 1) == "443") secure = true;
  }
  std::string url = (secure ? "https:" : "http:") + rest;
  return plat::Http_Address_Allowed(url) ? url : std::string();
}

// The temporary file's extension: the one of the address's last path
// segment when it is one to three letters or digits, else none.
std::string Web_Extension(std::string_view url) {
  const size_t scheme = url.find("//");
  std::string_view p = url.substr(scheme == std::string_view::npos ? 0 : scheme + 2);
  // The query goes first, so a name inside it gives no extension: "/get?f=a.doc" yields none.
  const size_t stop = p.find_first_of("?#");
  if (stop != std::string_view::npos) p = p.substr(0, stop);
  const size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return {};
  p = p.substr(slash + 1);
  const size_t dot = p.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view ext = p.substr(dot + 1);
  if (ext.empty() || ext.size() > 3) return {};
  std::string out = ".";
  for (char c : ext) {
    c = Upper(c);
    // The extension comes from the address and goes into a file name, so one other character drops
    // it all. "page.htm" gives ".HTM"; "Index.HTML" has four letters and gives none.
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return {};
    out += c;
  }
  return out;
}

// A new temporary file for the page, open for writing; its name in `name`.
bool Create_Page_File(std::string_view url, plat::File& f, ShortString& name) {
  const std::string ext = Web_Extension(url);
  name = ext.empty() ? Path_Temp_File_Name() : Path_Temp_File_With_Ext(ext);
  if (name.empty()) return false;
  plat::FileOptions o;
  o.access = plat::FileAccess::kWrite;
  // A name with an extension must not exist yet, while a plain temporary name must already exist
  // and is emptied. The file is readable by its owner only, and a symbolic link in its place is
  // not followed.
  o.create = ext.empty() ? plat::FileCreate::kTruncateExisting : plat::FileCreate::kCreateNew;
  o.mode = 0600;
  o.no_follow = true;
  if (f.Open(name.view(), o) != 0) {
    // The name is given up here, so a caller that gets false has nothing to discard.
    Path_Temp_File_Remove(name.view());
    name.clear();
    return false;
  }
  return true;
}

// Fits every failure point: the file may be open or already closed, and an empty name means that
// none was created.
void Discard_Page_File(plat::File& f, ShortString& name) {
  if (f.is_open()) f.Close();
  if (name.empty()) return;
  plat::DeleteFile(name.view());
  Path_Temp_File_Remove(name.view());
  name.clear();
}

// The page file becomes the document.
void Adopt_Page_File(ShortString& path, const ShortString& name) {
  // Called only after the file has been closed without error. From here delete_at_close, not the
  // fetch, is responsible for removing it.
  ReaderState& r = Rdr();
  path = name;
  r.DocumentPath = name;
  r.delete_at_close = name;
}

// Writes the body in reads of kWebReadBytes while the checksum is summed.
struct PageWriter {
  plat::File* file = nullptr;
  const WebSettings* settings = nullptr;
  PageChecksum checksum;
  // Body bytes waiting for a full block. Fixed blocks keep the checksum independent of how the
  // network splits the data, since ignored regions are looked for within one block.
  std::vector<unsigned char> pending;
  bool failed = false;

  bool Flush() {
    if (pending.empty()) return true;
    Http_Page_Checksum(checksum, pending.data(), pending.size(), *settings);
    size_t done = 0;
    // A short write counts as a failure, as on a full disk.
    if (file->Write(pending.data(), pending.size(), &done) != 0 || done != pending.size()) failed = true;
    pending.clear();
    return !failed;
  }
  static bool Sink(void* context, const unsigned char* data, size_t length) {
    auto* w = static_cast<PageWriter*>(context);
    while (length > 0) {
      // Fills the block only up to kWebReadBytes. With 31000 bytes pending and 2500 arriving, 1000
      // complete the block and are flushed, and 1500 stay pending. The last partial block needs a
      // Flush by the caller.
      const size_t n = std::min(length, kWebReadBytes - w->pending.size());
      w->pending.insert(w->pending.end(), data, data + n);
      data += n;
      length -= n;
      if (w->pending.size() == kWebReadBytes && !w->Flush()) return false;
    }
    return true;
  }
};

// A stopped run (an interrupt or an error of the call) ends the transfer.
bool Keep_Going(void*) { return !Err_Flag(); }

// A missing folder or file is no error: the default settings apply.
WebSettings Read_Settings_File() {
  const ShortString folder = Input_Index_Folder();
  if (folder.empty()) return {};
  plat::File f;
  plat::FileOptions o;
  if (f.Open((folder.str() + kWebSettingsFileName), o) != 0) return {};
  struct stat st{};
  // Asked of the open file rather than its path, so the answer concerns the very file that is
  // read. Mode 0600 passes and 0644 does not; a failing fstat counts as not private.
  const bool private_file = fstat(f.fd(), &st) == 0 && (st.st_mode & 077) == 0;
  std::string text;
  // Reading stops once the text has reached 1 MiB, which bounds the memory a huge file can take.
  char buf[4096];
  size_t done = 0;
  while (text.size() < (1 << 20) && f.Read(buf, sizeof buf, &done) == 0 && done > 0) text.append(buf, done);
  return Web_Parse_Settings(text, private_file);
}

bool Spider_Present() {
  SpiderState& s = State<SpiderState>();
  if (s.module) return true;
  plat::HMODULE m = plat::LoadLibrary(kSpiderModuleName);
  // Failure is not remembered, so the next web document looks for the module again.
  if (!m) return false;
  s.initialize = reinterpret_cast<KelmSpdInitialize>(plat::GetProcAddress(m, "Initialize_Spd"));
  s.open_http = reinterpret_cast<KelmSpdOpenHttp>(plat::GetProcAddress(m, "OpenSpdHttp"));
  s.close_http = reinterpret_cast<KelmSpdCloseHttp>(plat::GetProcAddress(m, "CloseSpdHttp"));
  s.finalize = reinterpret_cast<KelmSpdFinalize>(plat::GetProcAddress(m, "Finalize_Spd"));
  if (!s.initialize || !s.open_http || !s.close_http || !s.finalize) {
    // A module without the calls the bridge needs counts as absent.
    plat::FreeLibrary(m);
    // Clears the pointers already stored, which would otherwise lead into the freed library.
    s = SpiderState{};
    return false;
  }
  s.module = m;
  return true;
}

}  // namespace

bool Cfg_Bool(std::string_view text) {
  const std::string t = Trim_Right(Skip_Blanks(text));
  if (t == "1") return true;
  // Also guards the four index accesses below.
  if (t.size() != 4) return false;
  return Upper(t[0]) == 'T' && Upper(t[1]) == 'R' && Upper(t[2]) == 'U' && Upper(t[3]) == 'E';
}

WebSettings Web_Parse_Settings(std::string_view text, bool private_file) {
  WebSettings s;
  std::string proxy;
  // The two proxy keys may come in either order, so they are combined only after the last line.
  long proxy_enabled = 0;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    line = Skip_Blanks(line);
    // The first "=" separates key and value, so a value may contain more of them, as "POST DATA =
    // u=ann&p=x" does. A repeated key overrides the earlier line.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = Trim_Right(line.substr(0, eq));
    for (char& c : key) c = Upper(c);
    const std::string value = Trim_Right(Skip_Blanks(line.substr(eq + 1)));
    const auto fits = [&](size_t max) { return value.size() <= max; };
    long number = 0;
    if (key == "USERNAME") {
      if (fits(60)) s.user = value;
    } else if (key == "PASSWORD") {
      std::string decoded;
      Base64_Decode(value, &decoded);
      // The limit applies to the decoded password, not to its longer base64 text.
      if (decoded.size() > 60) continue;
      if (!private_file) {
        // The refusal is recorded so that the fetch can fail instead of going out without the
        // password.
        s.password_refused = true;
        continue;
      }
      s.password = decoded;
    } else if (key == "PROXY SERVER") {
      if (fits(60)) proxy = value;
    } else if (key == "PROXY ENABLED") {
      if (Read_Number(value, &number)) proxy_enabled = number;
    } else if (key == "ALWAYS USE CHECKSUM") {
      s.always_checksum = Cfg_Bool(value);
    } else if (key == "IGNORE CHECKSUM REGION") {
      s.ignore_region = Cfg_Bool(value);
    } else if (key == "IGNORE CHECKSUM START") {
      s.ignore_start = value;
    } else if (key == "IGNORE CHECKSUM END") {
      s.ignore_end = value;
    } else if (key == "POST DATA") {
      s.post_data = value;
    } else if (key == "POST URL") {
      s.post_url = value;
    } else if (key == "USERAGENT") {
      if (fits(128)) s.user_agent = value;
    } else if (key == "COOKIES ALLOWED") {
      if (Read_Number(value, &number)) s.cookies_allowed = number != 0;
    }
  }
  if (proxy_enabled != 0) s.proxy = proxy;
  return s;
}

void Http_Page_Checksum(PageChecksum& c, const unsigned char* data, size_t length, const WebSettings& settings) {
  const std::string_view block(reinterpret_cast<const char*>(data), length);
  const std::string& start = settings.ignore_start;
  const std::string& end = settings.ignore_end;
  // Both texts must be non-empty: an empty start would match at every byte.
  const bool region = settings.ignore_region && !start.empty() && !end.empty();
  size_t i = 0;
  while (i < length) {
    if (region && block.compare(i, start.size(), start) == 0) {
      const size_t e = block.find(end, i + start.size());
      if (e != std::string_view::npos) {
        // Skipped bytes do not raise the count, so the length of an ignored region does not alter
        // the shifts of the bytes after it.
        i = e + end.size();
        continue;
      }
    }
    ++c.count;
    // The shifts run 4, 8, 12, 16, 20, 0 and repeat. "ab" gives (97 << 4) + (98 << 8) = 1552 +
    // 25088 = 26640. The sum wraps at 32 bits, which is well defined for unsigned values.
    c.sum += static_cast<uint32_t>(data[i]) << (4 * (c.count % 6));
    ++i;
  }
}

bool Http_Bind_WinInet() { return true; }  // our client is linked in
void Http_Close_WinInet() {}

bool Http_Load_Spider(ShortString& path) {
  if (!Spider_Present()) return false;
  SpiderState& s = State<SpiderState>();
  // Used for the check and the file's extension; the module itself gets the path as it was given.
  const std::string address = Web_Address(path.view());
  if (address.empty()) return false;
  const std::string folder = Input_Index_Folder().str();
  s.initialize(folder.c_str());
  const unsigned char* data = nullptr;
  uint32_t stamp = 0;
  int32_t size = 0;
  const int32_t handle = s.open_http(path.str().c_str(), kSpiderTimeoutSeconds, &data, &stamp, &size);
  if (handle < 0) return false;
  // A negative size, a missing buffer or a page over the limit is refused before a file is
  // created.
  bool ok = size >= 0 && (size == 0 || data) && size <= Seams().limits.max_bytes;
  plat::File f;
  ShortString name;
  if (ok) ok = Create_Page_File(address, f, name);
  if (ok && size > 0) {
    size_t done = 0;
    ok = f.Write(data, static_cast<size_t>(size), &done) == 0 && done == static_cast<size_t>(size);
  }
  // Runs on failure as well, so each handle obtained is given back, and only after the module's
  // data has been written out.
  s.close_http(handle);
  if (ok) f.SetDosTime(stamp);  // an invalid date leaves the file's own
  // Closing can report a late write error, so it decides success too.
  if (ok) ok = f.Close() == 0;
  if (!ok) {
    Discard_Page_File(f, name);
    return false;
  }
  Adopt_Page_File(path, name);
  ReaderState& r = Rdr();
  r.DocumentTimeStamp = static_cast<int32_t>(stamp);
  // A zero stamp leaves this false, as in the Last-Modified case of Http_Fetch_WinInet, where the
  // file's own date counts.
  r.part_time_stamp = stamp != 0;
  return true;
}

bool Http_Fetch_WinInet(ShortString& path) {
  const std::string address = Web_Address(path.view());
  if (address.empty()) return false;
  // Read again for each fetch, so an edited file takes effect with the next document.
  const WebSettings settings = Read_Settings_File();
  // A password that other users could read is not sent; the fetch fails
  // rather than go on without the credentials it was configured with.
  if (settings.password_refused) return false;
  if (!Http_Bind_WinInet()) return false;
  // One session serves both the form and the page, so a cookie set by the form's answer can go
  // with the page request.
  plat::HttpSession session(settings.cookies_allowed);
  plat::HttpRequest request;
  request.user_agent = settings.user_agent;
  request.user = settings.user;
  request.password = settings.password;
  request.proxy = settings.proxy;
  request.ca_file = Seams().ca_file;
  request.keep_going = Keep_Going;
  const plat::HttpLimits& limits = Seams().limits;
  if (!settings.post_data.empty()) {
    // The form logs in or sets up the session; its answer is dropped.
    plat::HttpRequest post = request;
    post.url = Web_Address(settings.post_url);
    post.post = true;
    post.form_body = settings.post_data;
    // A missing or unusable POST URL fails the whole fetch, as does a failed post.
    if (post.url.empty() || !session.Transfer(post, limits, nullptr, nullptr, nullptr)) return false;
  }
  request.url = address;
  plat::File f;
  ShortString name;
  // Created only after the form has succeeded, so none of the returns above has a file to clean
  // up.
  if (!Create_Page_File(address, f, name)) return false;
  PageWriter writer;
  writer.file = &f;
  writer.settings = &settings;
  plat::HttpResult result;
  // The final Flush writes and sums the last partial block. Without it, pages shorter than one
  // block would come out empty.
  bool ok = session.Transfer(request, limits, PageWriter::Sink, &writer, &result) && writer.Flush();
  ReaderState& r = Rdr();
  int32_t stamp = 0;
  if (ok) {
    // The date is set before the file is closed. The stamp then stays 0 and part_time_stamp false.
    // ALWAYS USE CHECKSUM overrides the server's date.
    if (result.has_last_modified && !settings.always_checksum) {
      // Last-Modified dates the file; the document's date is the file's.
      f.SetWriteTime(result.last_modified_unix * 1000000000LL);
    } else {
      // The checksum's low 16 bits stand for the date: the same page gives
      // the same stamp. It is no valid date, so the file keeps its own.
      stamp = static_cast<int32_t>(writer.checksum.sum & 0xFFFF);
    }
    ok = f.Close() == 0;
  }
  if (!ok) {
    Discard_Page_File(f, name);
    return false;
  }
  Adopt_Page_File(path, name);
  r.DocumentTimeStamp = stamp;
  r.part_time_stamp = !(result.has_last_modified && !settings.always_checksum);
  return true;
}

bool Http_Fetch_Document(ShortString& path) {
  if (Web_Address(path.view()).empty()) return false;  // only http and https addresses are fetched
  // A present module has the last word: if it fails, the built-in client is not tried.
  if (State<SpiderState>().module || Spider_Present()) return Http_Load_Spider(path);
  return Http_Fetch_WinInet(path);
}

void Http_Unload_Spider() {
  SpiderState& s = State<SpiderState>();
  if (!s.module) return;
  // The module finishes its work before its code is unloaded. Clearing the state makes a second
  // call do nothing and lets a later document load the module again.
  s.finalize(0);
  plat::FreeLibrary(s.module);
  s = SpiderState{};
}

bool Web_Pre_Open_Step(ShortString& path) { return Http_Fetch_Document(path); }

void Web_Set_Limits_For_Testing(long stall_seconds, long total_seconds, int64_t max_bytes) {
  plat::HttpLimits& l = Seams().limits;
  // A fresh object supplies the defaults, so a zero argument undoes an earlier change to that
  // limit.
  const plat::HttpLimits defaults;
  l.stall_seconds = stall_seconds > 0 ? stall_seconds : defaults.stall_seconds;
  l.total_seconds = total_seconds > 0 ? total_seconds : defaults.total_seconds;
  l.max_bytes = max_bytes > 0 ? max_bytes : defaults.max_bytes;
}

void Web_Set_Ca_File_For_Testing(const std::string& native_path) { Seams().ca_file = native_path; }

}  // namespace kelm
