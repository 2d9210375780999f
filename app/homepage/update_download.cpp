/*
 * Fetches a URL over libcurl on a detached thread and hands the result to the main thread through
 * Qt's event queue. StartUpdateThread first asks CanReachUpdateLocation, which may open a trial
 * connection, and then runs DownloadUrl, whose body Append gathers. The connection state is passed
 * in by the caller and not queried on the download thread.
 */
#include "app/homepage/update_download.h"

#include <curl/curl.h>
#include <pthread.h>

#include <QApplication>
#include <QMetaObject>
#include <QNetworkInformation>
#include <QPointer>
#include <thread>

#include "platform/inet/curl_global.h"

namespace kelm {
namespace {

// libcurl's write callback: returning anything but the number of bytes offered makes
// curl_easy_perform fail. A body of exactly kMaxDownloadSize still passes.
size_t Append(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const size_t n = size * count;
  if (body->size() + n > kMaxDownloadSize) return 0;  // ends the transfer: too large
  body->append(data, n);
  return n;
}

}  // namespace

DownloadResult DownloadUrl(const std::string& url) {
  const bool init = plat::Curl_Global_Ready();
  DownloadResult r;
  // The untouched result, with ok false and status 0, is the failure answer.
  if (!init) return r;
  CURL* curl = curl_easy_init();
  if (!curl) return r;
  // libcurl reads the usual proxy variables, as a preconfigured proxy.
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals for its timeouts, which do not suit a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  // Asks caches on the way for a fresh copy. libcurl does not copy the list, so it is freed only
  // after the transfer.
  struct curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // A 204 or a redirect without a target still counts as ok here; UpdateDownloaded is what insists
  // on 200.
  r.ok = rc == CURLE_OK && r.status > 0 && r.status < 400;
  if (!r.ok) r.body.clear();
  return r;
}

TConnectionState SystemConnectionState() {
  // Static, so the backend is loaded once, at the first call.
  static const bool loaded = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
  QNetworkInformation* info = loaded ? QNetworkInformation::instance() : nullptr;
  if (!info) return TConnectionState::kModem;
  switch (info->reachability()) {
    case QNetworkInformation::Reachability::Unknown: return TConnectionState::kModem;
    case QNetworkInformation::Reachability::Disconnected: return TConnectionState::kOffline;
    // Local, Site and Online all end here, so even a network without internet access counts as LAN
    // and skips the connection check.
    default: return TConnectionState::kLan;
  }
}

bool CheckConnection(const std::string& url) {
  if (!plat::Curl_Global_Ready()) return false;
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Stops once the connection stands, before any request is sent.
  curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return rc == CURLE_OK;
}

bool CanReachUpdateLocation(const std::string& url, TConnectionState state,
                            const std::function<bool(const std::string&)>& check) {
  if (state == TConnectionState::kModem || state == TConnectionState::kOffline) return check(url);
  return true;
}

void StartUpdateThread(const std::string& url, TConnectionState state,
                       std::function<void(const std::string&, const DownloadResult&)> done) {
  QPointer<QCoreApplication> app(QCoreApplication::instance());
  std::thread([url, state, done = std::move(done), app] {
    pthread_setname_np(pthread_self(), "DownloaderThre");  // 15 characters at most
    // The connection check may wait for the network: here, not on the window's thread.
    if (!CanReachUpdateLocation(url, state)) return;
    DownloadResult r = DownloadUrl(url);
    if (!app) return;
    // The closure owns its URL, result and callback, because this thread may have ended by the
    // time the event loop runs it.
    QMetaObject::invokeMethod(
        app.data(),
        [url, r = std::move(r), done] {
          if (!r.ok) QApplication::beep();
          done(url, r);
        },
        Qt::QueuedConnection);
  }).detach();
}

}  // namespace kelm
