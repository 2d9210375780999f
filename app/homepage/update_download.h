// The notices download: one GET over libcurl on a thread of its own, without
// caches; its callback runs on the main thread (through the Qt event loop).
// Only http and https are fetched, redirects included; a status of 400 or
// above, a transport error or a body beyond the cap is a failed fetch.
#pragma once

#include <functional>
#include <string>

namespace kelm {

constexpr size_t kMaxDownloadSize = 1 << 20;

struct DownloadResult {
  std::string body;
  long status = 0;  // 0 until known
  bool ok = false;
};

// Runs on the calling thread.
DownloadResult DownloadUrl(const std::string& url);

// Starts a detached download; done runs on the main thread with the URL and
// the result (a failed fetch beeps first).
void StartUpdateThread(const std::string& url, std::function<void(const std::string&, const DownloadResult&)> done);

}  // namespace kelm
