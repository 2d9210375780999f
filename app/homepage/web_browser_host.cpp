#include "app/homepage/web_browser_host.h"

#include <QDesktopServices>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "app/homepage/kelm_scheme.h"

namespace kelm {
namespace {

// The host-information bit of each flag, in the order of TWebBrowserFlag.
constexpr uint32_t kHostBits[] = {0,      0x1,    0x2,    0x4,    0x8,    0x10,    0x20,    0x40,   0x80,
                                  0x100,  0x200,  0x400,  0x800,  0x1000, 0x2000,  0x4000,  0x10000, 0x20000};
static_assert(sizeof(kHostBits) / sizeof(kHostBits[0]) == wfIMEConv + 1);

}  // namespace

uint32_t HostInfoFlags(TWebBrowserFlags options) {
  uint32_t bits = 0;
  for (int f = 0; f <= wfIMEConv; ++f)
    if (options & (1u << f)) bits |= kHostBits[f];
  return bits;
}

bool SuppressesContextMenu(TWebBrowserFlags options) { return options & WebBrowserFlag(wfNoPopup); }

void OwnSchemeOnly::interceptRequest(QWebEngineUrlRequestInfo& info) {
  if (info.requestUrl().scheme().toLatin1().toLower() != scheme_) info.block(true);
}

TWebBrowserPage::TWebBrowserPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent), openExternal([](const QUrl& url) { QDesktopServices::openUrl(url); }) {}

bool TWebBrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String(kKelmScheme)) return true;
  // Our pages link the web and mail; those open outside, and only on a click
  // of the main page (never from a frame or a redirect).
  if (isMainFrame && (scheme == "http" || scheme == "https" || scheme == "mailto") && openExternal) openExternal(url);
  return false;
}

TWebBrowserEx::TWebBrowserEx(QWebEngineProfile* profile, TWebBrowserFlags options, QWidget* parent)
    : QWebEngineView(parent), options_(options), page_(new TWebBrowserPage(profile, this)) {
  setPage(page_);
  QWebEngineSettings* s = page_->settings();
  // Our pages need no script; a page from mail or the network gets none.
  s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
  s->setAttribute(QWebEngineSettings::ShowScrollBars, !(options & WebBrowserFlag(wfNoScroll)));
  s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
  if (SuppressesContextMenu(options)) setContextMenuPolicy(Qt::NoContextMenu);
}

}  // namespace kelm
