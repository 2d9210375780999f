// The home page's provider: owns the "kelm" scheme component and gives it
// three actions, in this order (the first that handles wins):
//   kelm://today/          the page: the program's XML through template.xsl
//   kelm://today/action/*  a command of the page, handed to OnAction
//   kelm://today/*         a file of the packed archive (style sheet, pictures)
// and downloads the notices file on a thread of its own.
#pragma once

#include <libxml/tree.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/homepage/pluggable_protocol.h"
#include "app/homepage/resource_archive.h"

namespace kelm {

// Content type by a file name's extension ("text/css" for a style sheet, which
// a browser ignores when served as text/html).
std::string ContentTypeForName(const std::string& name);

// Transforms data with the XSL text; throws ProtocolError on a bad template
// or transform. The transform may read no file and reach no network.
std::string TransformHomePage(xmlDocPtr data, const std::string& xsl);

class TStartProvider {
 public:
  TStartProvider();
  virtual ~TStartProvider();
  TStartProvider(const TStartProvider&) = delete;
  TStartProvider& operator=(const TStartProvider&) = delete;

  bool Active() const { return protocol_.Active(); }
  void SetActive(bool active);
  const std::string& Protocol() const { return protocol_.Protocol; }
  void SetProtocol(const std::string& p);
  const std::string& Root() const { return root_; }
  void SetRoot(const std::string& r);
  std::string GetRootURL() const { return protocol_.Protocol + "://" + root_; }

  std::string UpdateLocation;
  bool EnableUpdates() const { return enable_updates_; }
  void SetEnableUpdates(bool on);

  std::function<void(TStartProvider&, xmlDocPtr)> OnRequestData;
  std::function<std::optional<std::string>(TStartProvider&, const std::string&)> OnFetchFile;
  std::function<void(TStartProvider&, const std::string& action, const std::vector<std::string>& params)> OnAction;
  std::function<void(TStartProvider&, const std::string& url, const std::string& info)> OnUpdate;

  void SetReader(std::unique_ptr<TResourceFileReader> reader) { reader_ = std::move(reader); }
  // The file's bytes, or none without reader or entry.
  virtual std::optional<std::string> FetchFile(std::string name);
  virtual void RequestData(xmlDocPtr xml);
  void CheckForUpdates();
  // Downloads the URL on a thread of its own when it can be reached
  // (CanReachUpdateLocation); UpdateDownloaded gets the answer.
  void StartDownload(const std::string& url);
  // Only status 200 reaches OnUpdate.
  void UpdateDownloaded(const std::string& url, long status, const std::string& body);

  TPluggableProtocol& protocol() { return protocol_; }

 private:
  void RebuildActions();
  void HandlePage(TProtocolRequest&, TProtocolResponse&, bool&);
  void HandleAction(TProtocolRequest&, TProtocolResponse&, bool&);
  void HandleFile(TProtocolRequest&, TProtocolResponse&, bool&);

  TPluggableProtocol protocol_;
  std::string root_ = "today";
  bool enable_updates_ = false;
  std::unique_ptr<TResourceFileReader> reader_;
  // Lets a download that ends after the provider is gone do nothing.
  std::shared_ptr<TStartProvider*> alive_;
};

}  // namespace kelm
