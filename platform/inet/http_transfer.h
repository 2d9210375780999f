// HTTP and HTTPS requests, standing in for the web functions of the system's
// internet library. Only http: and https: addresses are taken, also after a
// redirect; certificates and host names are verified; credentials are sent
// only to the host they were given for; every transfer is bounded in size and
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelm::plat {

struct HttpLimits {
  long connect_seconds = 20;      // to reach the server
  long stall_seconds = 60;        // a transfer without a byte for this long fails
  long total_seconds = 600;       // the whole request
  int64_t max_bytes = 256 << 20;  // a longer body fails the request
  long max_redirects = 5;
};

struct HttpRequest {
  std::string url;           // http:// or https://
  bool post = false;         // POST with a form body, else GET
  std::string form_body;     // sent as application/x-www-form-urlencoded
  std::string user_agent;
  std::string user, password;  // for the server's authentication (none when user is empty)
  std::string proxy;           // empty: none
  std::string ca_file;         // certificates trusted in place of the system's (empty: the system's)
  // Called while the transfer runs; false ends it as failed.
  bool (*keep_going)(void* context) = nullptr;
  void* keep_going_context = nullptr;
};

struct HttpResult {
  long status = 0;                 // the last response's HTTP status
  bool has_last_modified = false;  // the response carried Last-Modified
  int64_t last_modified_unix = 0;  // seconds since 1970 (UTC)
  int64_t bytes = 0;               // body bytes received
  std::string error;               // why the request failed (never holds credentials)
};

// Receives the body in order; false ends the transfer as failed.
using HttpSink = bool (*)(void* context, const unsigned char* data, size_t length);

// Whether the address may be fetched: http:// or https:// (any case), a host,
// and no blank or control character.
bool Http_Address_Allowed(std::string_view url);

// One client: requests made through the same session share its cookies when
// they are allowed.
class HttpSession {
 public:
  explicit HttpSession(bool cookies_allowed);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Sends the request and hands the body to sink. True when the exchange
  // completed with a status below 400.
  bool Transfer(const HttpRequest& request, const HttpLimits& limits, HttpSink sink, void* context,
                HttpResult* result);

 private:
  void* handle_;  // the library's handle
  bool cookies_;
  bool cookie_store_on_ = false;
};

}  // namespace kelm::plat
