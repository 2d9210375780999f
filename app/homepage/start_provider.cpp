/*
 * Serves the home page, its files and its action links as URLs of the program's scheme.
 * RebuildActions turns the root URL into three masks, each with its handler: the page is an XML
 * document filled through OnRequestData and transformed with template.xsl, an action URL is split
 * and passed to OnAction, and other URLs below the root are read as files. Updates go a separate
 * way, from StartDownload through its callback to OnUpdate. The page and file handlers report
 * trouble by throwing ProtocolError.
 */
#include "app/homepage/start_provider.h"

#include <libxml/parser.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <cctype>

#include "app/homepage/update_download.h"

namespace kelm {
namespace {

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Every file, directory and network access of a transform is refused.
xsltSecurityPrefsPtr ForbidEverything() {
  // Built once on first use and kept for the process's life, since each transform's context refers
  // to it.
  static xsltSecurityPrefsPtr prefs = [] {
    xsltSecurityPrefsPtr p = xsltNewSecurityPrefs();
    for (auto option : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                        XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
      xsltSetSecurityPrefs(p, option, xsltSecurityForbid);
    return p;
  }();
  return prefs;
}

}  // namespace

std::string ContentTypeForName(const std::string& name) {
  // Only the text after the last dot counts; without a dot the empty extension matches no row.
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : Lower(name.substr(dot + 1));
  static const struct { const char* ext; const char* type; } kTypes[] = {
      {"css", "text/css"},    {"gif", "image/gif"},       {"png", "image/png"},   {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"}, {"svg", "image/svg+xml"},   {"xsl", "text/xml"},    {"xml", "text/xml"},
      {"htm", "text/html"},   {"html", "text/html"},      {"ico", "image/x-icon"}};
  for (const auto& t : kTypes)
    if (ext == t.ext) return t.type;
  return "application/octet-stream";
}

std::string TransformHomePage(xmlDocPtr data, const std::string& xsl) {
  xmlDocPtr style_doc = xmlReadMemory(xsl.data(), static_cast<int>(xsl.size()), "template.xsl", nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!style_doc) throw ProtocolError("template.xsl is not well-formed XML");
  xsltStylesheetPtr style = xsltParseStylesheetDoc(style_doc);  // owns style_doc from here
  if (!style) {
    // Parsing failed, so the document was not taken over and has to be freed here.
    xmlFreeDoc(style_doc);
    throw ProtocolError("template.xsl is not a style sheet");
  }
  xsltTransformContextPtr ctxt = xsltNewTransformContext(style, data);
  xsltSetCtxtSecurityPrefs(ForbidEverything(), ctxt);
  // The context is passed in so that the prohibitions set on it apply and its state can be read
  // afterwards; a result document can exist even when the transform ended in an error.
  xmlDocPtr result = xsltApplyStylesheetUser(style, data, nullptr, nullptr, nullptr, ctxt);
  std::string out;
  bool failed = !result || ctxt->state != XSLT_STATE_OK;
  if (!failed) {
    xmlChar* text = nullptr;
    int length = 0;
    // Saving follows the style sheet's output settings, so style has to live until here. A null
    // text counts as a failure.
    if (xsltSaveResultToString(&text, &length, result, style) == 0 && text)
      out.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    else
      failed = true;
    xmlFree(text);
  }
  // The releases come before the throw below, and the context goes before the style sheet it was
  // made from.
  if (result) xmlFreeDoc(result);
  xsltFreeTransformContext(ctxt);
  xsltFreeStylesheet(style);
  if (failed) throw ProtocolError("the home page's transform failed");
  return out;
}

// alive_ is a shared cell that holds this; the destructor empties it so that a late download
// result can tell the provider is gone.
TStartProvider::TStartProvider() : alive_(std::make_shared<TStartProvider*>(this)) { RebuildActions(); }

TStartProvider::~TStartProvider() { *alive_ = nullptr; }

void TStartProvider::SetActive(bool active) {
  RebuildActions();
  protocol_.SetActive(active);
}

void TStartProvider::SetProtocol(const std::string& p) {
  protocol_.Protocol = p;
  RebuildActions();
}

void TStartProvider::SetRoot(const std::string& r) {
  root_ = r;
  RebuildActions();
}

void TStartProvider::SetEnableUpdates(bool on) {
  // Only the change from off to on starts a check; setting it on again does nothing.
  const bool start = on && !enable_updates_;
  enable_updates_ = on;
  if (start) CheckForUpdates();
}

void TStartProvider::RebuildActions() {
  protocol_.Actions.Clear();
  const std::string root = GetRootURL();
  TProtocolAction& page = protocol_.Actions.Add();
  page.Path = root + "/";
  page.Default = true;
  page.OnAction = [this](TProtocolRequest& q, TProtocolResponse& r, bool& h) { HandlePage(q, r, h); };
  TProtocolAction& action = protocol_.Actions.Add();
  action.Path = root + "/action/*";
  action.OnAction = [this](TProtocolRequest& q, TProtocolResponse& r, bool& h) { HandleAction(q, r, h); };
  TProtocolAction& file = protocol_.Actions.Add();
  file.Path = root + "/*";
  file.OnAction = [this](TProtocolRequest& q, TProtocolResponse& r, bool& h) { HandleFile(q, r, h); };
}

std::optional<std::string> TStartProvider::FetchFile(std::string name) {
  // Turns "\styles.css" into "styles.css"; one leading separator goes, and a name that is only a
  // separator stays.
  if (name.size() > 1 && (name[0] == '/' || name[0] == '\\')) name.erase(0, 1);
  // A set OnFetchFile has the last word: the archive is not asked even when it returns nothing.
  if (OnFetchFile) return OnFetchFile(*this, name);
  if (!reader_) return std::nullopt;
  std::string bytes;
  if (!reader_->ExtractFile(name, &bytes)) return std::nullopt;
  return bytes;
}

void TStartProvider::RequestData(xmlDocPtr xml) {
  if (OnRequestData) OnRequestData(*this, xml);
}

void TStartProvider::HandlePage(TProtocolRequest&, TProtocolResponse& response, bool& handled) {
  std::optional<std::string> xsl;
  try {
    xsl = FetchFile("template.xsl");
  } catch (const ArchiveError& e) {
    // Raised again as the error type the protocol declares for OnError.
    throw ProtocolError(e.what());
  }
  if (!xsl) throw ProtocolError("template.xsl is missing");
  // The unique_ptr frees the document also when OnRequestData or the transform throws.
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> data(xmlNewDoc(BAD_CAST "1.0"), xmlFreeDoc);
  RequestData(data.get());
  response.WriteText(TransformHomePage(data.get(), *xsl));
  response.content_type = "text/html";
  handled = true;
}

void TStartProvider::HandleAction(TProtocolRequest& request, TProtocolResponse&, bool& handled) {
  const std::string prefix = GetRootURL() + "/action/";
  // Cut by the prefix's length, not its text, because masks ignore case. A rest of "open/a/b"
  // gives the action "open" with "a" and "b"; an empty rest gives an empty action name, and
  // doubled separators give empty parts. The loop stores at least one piece, so front() has
  // something to return.
  std::string rest = request.url.size() > prefix.size() ? request.url.substr(prefix.size()) : "";
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t to = rest.find_first_of("/\\", from);
    parts.push_back(rest.substr(from, to == std::string::npos ? std::string::npos : to - from));
    if (to == std::string::npos) break;
    from = to + 1;
  }
  const std::string action = parts.front();
  parts.erase(parts.begin());
  if (OnAction) OnAction(*this, action, parts);
  handled = true;
}

void TStartProvider::HandleFile(TProtocolRequest& request, TProtocolResponse& response, bool& handled) {
  std::string name = request.url.substr(std::min(request.url.size(), GetRootURL().size()));
  // From "/img/a.gif?x=1" the next steps make "\img\a.gif", and FetchFile drops the first
  // backslash.
  name = name.substr(0, name.find_first_of("?#"));
  std::replace(name.begin(), name.end(), '/', '\\');
  std::optional<std::string> bytes;
  try {
    bytes = FetchFile(name);
  } catch (const ArchiveError& e) {
    throw ProtocolError(e.what());
  }
  if (bytes) response.content = std::move(*bytes);
  response.content_type = ContentTypeForName(name);
  handled = true;
}

void TStartProvider::CheckForUpdates() { StartDownload(UpdateLocation); }

void TStartProvider::StartDownload(const std::string& url) {
  if (url.empty()) return;
  // The callback holds a weak reference, so a pending download does not keep the cell, and a
  // result that finds it gone or emptied is dropped. A failed download arrives as status 0, which
  // UpdateDownloaded ignores.
  std::weak_ptr<TStartProvider*> alive = alive_;
  StartUpdateThread(url, SystemConnectionState(), [alive](const std::string& url, const DownloadResult& r) {
    auto self = alive.lock();
    if (self && *self) (*self)->UpdateDownloaded(url, r.ok ? r.status : 0, r.body);
  });
}

void TStartProvider::UpdateDownloaded(const std::string& url, long status, const std::string& body) {
  if (status != 200) return;
  if (OnUpdate) OnUpdate(*this, url, body);
}

}  // namespace kelm
