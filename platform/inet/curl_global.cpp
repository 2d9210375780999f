/*
 * Runs libcurl's global set-up once, even with racing threads, and remembers a failure.
 */
#include "platform/inet/curl_global.h"

#include <curl/curl.h>

#include <mutex>

namespace kelm::plat {

bool Curl_Global_Ready() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

}  // namespace kelm::plat
