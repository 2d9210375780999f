// Takes the place of the desktop for a URL scheme in a test: what the code
// under test opens with QDesktopServices is noted here, and nothing runs.
#pragma once

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <vector>

namespace kelm::test {

class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  explicit UrlCatcher(std::vector<QString> schemes) : schemes_(std::move(schemes)) {
    for (const QString& s : schemes_) QDesktopServices::setUrlHandler(s, this, "Open");
  }
  ~UrlCatcher() override {
    for (const QString& s : schemes_) QDesktopServices::unsetUrlHandler(s);
  }
  std::vector<QUrl> urls;

 public slots:
  void Open(const QUrl& url) { urls.push_back(url); }

 private:
  std::vector<QString> schemes_;
};

}  // namespace kelm::test
