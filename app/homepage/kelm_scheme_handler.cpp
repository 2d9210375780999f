/*
 * Connects Qt WebEngine to the protocol components. RegisterKelmScheme declares the scheme,
 * MakeKelmProfile installs a handler for it on a profile, and requestStarted turns each job into a
 * StartProtocolRequest call and its answer into a reply or a failure.
 */
#include "app/homepage/kelm_scheme_handler.h"

#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "app/homepage/pluggable_protocol.h"
#include "app/homepage/web_browser_host.h"

namespace kelm {

void RegisterKelmScheme() {
  QWebEngineUrlScheme scheme(kKelmScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                  QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void KelmSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  QUrl url = job->requestUrl();
  // The canonical form of "kelm://today" ends in "/".
  if (url.path().isEmpty()) url.setPath("/");
  const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
  int verb = job->requestMethod() == "POST" ? 1 : 0;
  ProtocolAnswer answer = StartProtocolRequest(text, verb);
  if (answer.status == ProtocolAnswer::kNotFound) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  if (answer.status == ProtocolAnswer::kFailed) {
    qWarning("kelm: %s: %s", text.c_str(), answer.error.c_str());
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  // The reply is read after this method returns, so the buffer is a child of the job and lives as
  // long as it does.
  auto* buffer = new QBuffer(job);
  buffer->setData(QByteArray::fromStdString(answer.content));
  buffer->open(QIODevice::ReadOnly);
  QByteArray type = QByteArray::fromStdString(answer.content_type);
  if (type.startsWith("text/")) type += ";charset=utf-8";
  job->reply(type, buffer);
}

QWebEngineProfile* MakeKelmProfile(QObject* parent) {
  auto* profile = new QWebEngineProfile(parent);
  profile->setHttpCacheType(QWebEngineProfile::NoCache);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  // Qt does not take ownership of the handler or the interceptor; as children of the profile they
  // are deleted with it.
  profile->installUrlSchemeHandler(kKelmScheme, new KelmSchemeHandler(profile));
  profile->setUrlRequestInterceptor(new OwnSchemeOnly(kKelmScheme, profile));
  return profile;
}

}  // namespace kelm
