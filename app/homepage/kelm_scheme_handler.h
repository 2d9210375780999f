// The program's scheme inside Qt WebEngine: registered before the
// application object exists, answered by the process's protocol components
// (pluggable_protocol.h).
#pragma once

#include <QWebEngineUrlSchemeHandler>

#include "app/homepage/kelm_scheme.h"

class QWebEngineProfile;

namespace kelm {

// Call before the QApplication is made.
void RegisterKelmScheme();

class KelmSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

// A private (off-the-record) profile that answers the program's scheme and
// fetches nothing else.
QWebEngineProfile* MakeKelmProfile(QObject* parent);

}  // namespace kelm
