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

// The system's connection state, numbered as the reachability rule knows them.
enum class TConnectionState { kModem = 1, kLan = 2, kOffline = 32 };
// From the platform's network information (main thread only); a state it
// cannot tell counts as the modem state.
TConnectionState SystemConnectionState();
// Connects to the URL's host without sending a request (http and https only).
bool CheckConnection(const std::string& url);
// The modem and offline states leave it to the connection check; every other
// state counts as reachable.
bool CanReachUpdateLocation(const std::string& url, TConnectionState state,
                            const std::function<bool(const std::string&)>& check = CheckConnection);

// Starts a detached download of a URL that CanReachUpdateLocation finds
// reachable in the state given; done runs on the main thread with the URL
// and the result (a failed fetch beeps first). An unreachable URL ends the
// thread without either.
void StartUpdateThread(const std::string& url, TConnectionState state,
                       std::function<void(const std::string&, const DownloadResult&)> done);

}  // namespace kelm
