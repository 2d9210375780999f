// The program's own URL scheme: a component that answers the URLs of one
// scheme by walking a list of actions chosen by file-mask patterns over the
// decoded URL. The browser adapter (kelm_scheme_handler.h) hands each request
// to StartProtocolRequest; everything here runs without a browser.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelm {

// "+" becomes a blank and "%hh" the byte hh. A "%" not followed by two
// hexadecimal digits stays as it is, so a stray "%" never reads past the text.
std::string DecodeURLComponent(const std::string& text);

// Whole-text file-mask match without regard to ASCII case: "*" any run, "?" one
// character, "[abc]", "[a-z]" and "[!abc]" sets.
bool MatchesMask(const std::string& text, const std::string& mask);

struct TProtocolRequest {
  std::string url;      // decoded
  int verb = 0;         // 0 GET, 1 POST
  std::vector<std::string> Params;
  // From the query after the first "?", and for a POST from its body.
  void FillParams(const std::string& post_data);
};

struct TProtocolResponse {
  std::string content;
  std::string content_type = "text/html";
  void WriteText(const std::string& text) { content += text; }
};

// Errors a handler raises on purpose; they go to OnError.
class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TProtocolActionEvent = std::function<void(TProtocolRequest&, TProtocolResponse&, bool& handled)>;
using TProtocolErrorEvent =
    std::function<void(TProtocolRequest&, TProtocolResponse&, const std::exception& error, bool& handled)>;

class TProtocolActions;

class TProtocolAction {
 public:
  const std::string& Name() const { return name_; }
  // Raises "Duplicate action name" when another item has it (case ignored).
  void SetName(const std::string& name);
  std::string Path;
  bool Enabled = true;  // the designer's only
  bool Default = false;
  TProtocolActionEvent OnAction;

 private:
  friend class TProtocolActions;
  TProtocolAction(TProtocolActions* owner, std::string name) : owner_(owner), name_(std::move(name)) {}
  TProtocolActions* owner_;
  std::string name_;
};

class TProtocolActions {
 public:
  // Named "ProtocoActionItem<n>" with the smallest free n.
  TProtocolAction& Add();
  void Clear() { items_.clear(); }
  size_t Count() const { return items_.size(); }
  TProtocolAction& operator[](size_t i) { return *items_[i]; }
  bool NameTaken(const std::string& name, const TProtocolAction* except) const;

 private:
  std::vector<std::unique_ptr<TProtocolAction>> items_;
};

enum class TProtocolTheading { ptSynchronous, ptAsynchronous };

class TPluggableProtocol {
 public:
  TPluggableProtocol();
  ~TPluggableProtocol();
  TPluggableProtocol(const TPluggableProtocol&) = delete;
  TPluggableProtocol& operator=(const TPluggableProtocol&) = delete;

  std::string Protocol = "kelm";
  TProtocolActions Actions;
  TProtocolTheading ThreadingType = TProtocolTheading::ptSynchronous;
  TProtocolErrorEvent OnError;
  // Registration with the browser: the scheme handler answers only the
  // schemes of active components.
  bool Active() const { return active_; }
  void SetActive(bool active) { active_ = active; }

  // True when an action handled the request.
  bool DispatchRequest(TProtocolRequest& request, TProtocolResponse& response);

 private:
  bool active_ = false;
  std::mutex dispatch_;
};

// The process's list of components (not owned).
class TProtocolManager {
 public:
  static TProtocolManager& Instance();
  void AddProtocol(TPluggableProtocol* p);
  void RemoveProtocol(TPluggableProtocol* p);
  // By the text before the first ":" (case ignored), active or not.
  TPluggableProtocol* FindProtocol(const std::string& url);

 private:
  std::mutex mutex_;
  std::vector<TPluggableProtocol*> protocols_;
};

struct ProtocolAnswer {
  enum Status { kOk, kNotFound, kFailed } status = kNotFound;
  std::string content;
  std::string content_type;
  std::string error;  // why it failed
};

// One request as the browser makes it: find the component by the scheme,
// dispatch, and say what to answer. An exception of a handler fails the
// request unless OnError handles it.
ProtocolAnswer StartProtocolRequest(const std::string& url, int verb = 0, const std::string& post_data = {});

}  // namespace kelm
