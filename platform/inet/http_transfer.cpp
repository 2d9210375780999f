/*
 * Runs one HTTP or HTTPS request at a time on a libcurl handle that its session keeps, so
 * connections and cookies carry over between requests. Transfer checks the address, sets the
 * options on the handle and lets libcurl drive two callbacks, one that counts and forwards the
 * body and one that asks the caller whether to go on. Both share a Transfer_Context on Transfer's
 * stack, whose flags later tell which error text to report. Options persist on the handle, so a
 * new per-request option must also be set when a request leaves it empty.
 */
#include "platform/inet/http_transfer.h"

#include <curl/curl.h>

#include <mutex>

#include "platform/inet/curl_global.h"

namespace kelm::plat {
namespace {

// Only s is folded, so prefix must be given in lower case: 'H' (72) becomes 'h' (104) before the
// comparison.
bool Starts_With_No_Case(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

struct Transfer_Context {
  HttpSink sink;
  void* context;
  const HttpRequest* request;
  int64_t max_bytes;
  int64_t bytes = 0;
  bool sink_refused = false;
  bool too_large = false;
};

// Returning anything but the number of bytes offered makes libcurl stop with a write error; the
// two flags let Transfer tell its own stops from other failures.
size_t On_Body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer_Context*>(user);
  const size_t n = size * count;
  // Counted before the checks, so on a refusal the total includes the piece that was not kept. The
  // bytes are those after content decoding, which can far exceed a declared compressed size.
  t->bytes += static_cast<int64_t>(n);
  // The declared size is checked before the body; a body of no declared
  // size is checked here.
  if (t->bytes > t->max_bytes) {
    t->too_large = true;
    return 0;
  }
  // Without a sink the body is still counted and limited, then dropped.
  if (t->sink && !t->sink(t->context, reinterpret_cast<const unsigned char*>(data), n)) {
    t->sink_refused = true;
    return 0;  // ends the transfer
  }
  return n;
}

// A nonzero return makes libcurl abort the transfer; a request without keep_going runs on.
int On_Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* t = static_cast<Transfer_Context*>(user);
  const HttpRequest& r = *t->request;
  return (r.keep_going && !r.keep_going(r.keep_going_context)) ? 1 : 0;
}

}  // namespace

bool Http_Address_Allowed(std::string_view url) {
  size_t host = 0;
  if (Starts_With_No_Case(url, "http://")) host = 7;
  else if (Starts_With_No_Case(url, "https://")) host = 8;
  else return false;
  if (url.size() <= host || url[host] == '/') return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 32 || c == 127) return false;
  return true;
}

HttpSession::HttpSession(bool cookies_allowed) : handle_(nullptr), cookies_(cookies_allowed) {
  // A failed start leaves the handle null, which Transfer reports as an error.
  if (Curl_Global_Ready()) handle_ = curl_easy_init();
}

HttpSession::~HttpSession() {
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

bool HttpSession::Transfer(const HttpRequest& request, const HttpLimits& limits, HttpSink sink, void* context,
                           HttpResult* result) {
  HttpResult local;
  HttpResult& out = result ? *result : local;
  // Clears what an earlier request left in the caller's result, so even the early returns below
  // leave no old status or size.
  out = HttpResult{};
  CURL* c = static_cast<CURL*>(handle_);
  if (!c) {
    out.error = "the web library could not be started";
    return false;
  }
  if (!Http_Address_Allowed(request.url)) {
    out.error = "not an http or https address";
    return false;
  }
  // Every option a request varies is set on each request; the cookie store
  // is switched on once for the session's handle.
  Transfer_Context t{sink, context, &request, limits.max_bytes};
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, limits.max_redirects);
  curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);  // no credentials to another host
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connect_seconds);
  // Together with the next option: less than 1 byte per second for stall_seconds fails the
  // transfer.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, limits.total_seconds);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // A session's requests share their certificate file (the system's by default).
  if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_FILETIME, 1L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // whatever the library can decode
  // A null clears the value an earlier request set on the same handle; the user name and password
  // below rely on this too.
  curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.empty() ? nullptr : request.user_agent.c_str());
  // Only the configured proxy: none unless one is given.
  curl_easy_setopt(c, CURLOPT_PROXY, request.proxy.c_str());
  const bool credentials = !request.user.empty();
  curl_easy_setopt(c, CURLOPT_USERNAME, credentials ? request.user.c_str() : nullptr);
  curl_easy_setopt(c, CURLOPT_PASSWORD, credentials ? request.password.c_str() : nullptr);
  curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(credentials ? CURLAUTH_ANY : CURLAUTH_BASIC));
  if (cookies_ && !cookie_store_on_) {
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");  // the session's own cookies, kept in memory
    cookie_store_on_ = true;
  }
  curl_slist* headers = nullptr;
  if (request.post) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // The size has to be set before the body: libcurl copies the body at once and would otherwise
    // measure it up to the first NUL.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.form_body.size()));
    curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, request.form_body.c_str());
    headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, On_Body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // libcurl calls the progress function only while this is off.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, On_Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  const CURLcode rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  // Stays -1 when the server gave no time, so a time of 0 (1970) still counts as known.
  curl_off_t filetime = -1;
  if (curl_easy_getinfo(c, CURLINFO_FILETIME_T, &filetime) == CURLE_OK && filetime >= 0) {
    out.has_last_modified = true;
    out.last_modified_unix = static_cast<int64_t>(filetime);
  }
  out.bytes = t.bytes;
  // The header list is freed and error_text goes out of scope, while the handle lives on, so it
  // must let go of both first.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);
  if (rc != CURLE_OK) {
    out.error = t.too_large      ? "the page is larger than " + std::to_string(limits.max_bytes) + " bytes"
                : t.sink_refused ? "the received page could not be kept"
                                 : (error_text[0] ? error_text : curl_easy_strerror(rc));
    return false;
  }
  // An error status does not stop the transfer itself, so the sink may already have received the
  // server's error page when this returns false.
  if (out.status >= 400) {
    out.error = "the server answered " + std::to_string(out.status);
    return false;
  }
  return true;
}

}  // namespace kelm::plat
