// The embedded browser of the search program: a web view whose host flags
// say how it looks and behaves (no context menu, no selection, no border...),
// that runs our pages only. Navigation to anything but the program's scheme
// opens in the desktop's browser (http, https, mailto) or not at all, and no
// page may fetch anything but the program's scheme.
#pragma once

#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <cstdint>
#include <functional>

namespace kelm {

enum TWebBrowserFlag {
  wfNoPopup, wfNoSelect, wfNoHelp, wfNoBorder, wfNoScroll, wfNoScript, wfNewWindow, wfOffscreen,
  wfFlatScroll, wfUseDiv, wfClientHitActive, wfOverrideBehaviour, wfCodePageFonts, wfDisableUTF8,
  wfEnableUTF8, wfEnableAutocomplete, wfInplaceNavigate, wfIMEConv
};
using TWebBrowserFlags = uint32_t;  // bit (1 << flag) per flag
constexpr TWebBrowserFlags WebBrowserFlag(TWebBrowserFlag f) { return 1u << f; }

// The host-information bits of a set of flags (wfNoPopup has none).
uint32_t HostInfoFlags(TWebBrowserFlags options);
// True when the browser shows no context menu of its own.
bool SuppressesContextMenu(TWebBrowserFlags options);

constexpr TWebBrowserFlags kMainWindowBrowserFlags =
    WebBrowserFlag(wfNoPopup) | WebBrowserFlag(wfNoSelect) | WebBrowserFlag(wfNoHelp) | WebBrowserFlag(wfNoBorder);

// Refuses every request whose scheme is not the program's.
class OwnSchemeOnly : public QWebEngineUrlRequestInterceptor {
 public:
  explicit OwnSchemeOnly(QByteArray scheme, QObject* parent = nullptr)
      : QWebEngineUrlRequestInterceptor(parent), scheme_(std::move(scheme)) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 private:
  QByteArray scheme_;
};

class TWebBrowserPage : public QWebEnginePage {
 public:
  TWebBrowserPage(QWebEngineProfile* profile, QObject* parent);
  // Where links that leave the program go; the desktop's browser by default.
  std::function<void(const QUrl&)> openExternal;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

class TWebBrowserEx : public QWebEngineView {
 public:
  // profile: one on which the program's scheme handler is installed.
  TWebBrowserEx(QWebEngineProfile* profile, TWebBrowserFlags options, QWidget* parent = nullptr);
  TWebBrowserFlags Options() const { return options_; }
  TWebBrowserPage* browserPage() const { return page_; }

 private:
  TWebBrowserFlags options_;
  TWebBrowserPage* page_;
};

}  // namespace kelm
