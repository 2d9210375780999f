/*
 * Routes a URL to the protocol object registered for its scheme and runs that object's actions.
 * StartProtocolRequest decodes the URL, collects the parameters, finds the protocol through the
 * manager and calls DispatchRequest, which tries the actions in order by matching their path
 * masks. Protocols enter and leave the manager's list in their constructor and destructor. The
 * manager's mutex guards that list alone, while each protocol has its own lock for running
 * actions.
 */
#include "app/homepage/pluggable_protocol.h"

#include <algorithm>
#include <cctype>

namespace kelm {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

unsigned char Fold(char c) { return static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c))); }

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Fold(x) == Fold(y); });
}

// Gives one part more than there are separators, empty ones included: "a&&b" gives "a", "" and
// "b", and an empty text gives one empty part. Later parameters thus keep their positions.
std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t to = text.find(at, from);
    parts.push_back(text.substr(from, to == std::string::npos ? std::string::npos : to - from));
    if (to == std::string::npos) return parts;
    from = to + 1;
  }
}

// Matches one set at mask[m] ("[" already seen); returns the index after "]"
// or npos for a set without its "]", which is then read as a plain "[".
size_t MatchSet(const std::string& mask, size_t m, unsigned char c, bool* hit) {
  size_t i = m + 1;
  bool negate = false;
  if (i < mask.size() && mask[i] == '!') {
    negate = true;
    ++i;
  }
  bool in = false;
  bool first = true;
  for (; i < mask.size(); ++i) {
    // A "]" directly after "[" or "[!" is a member of the set, not its end, so "[]a]" matches "]"
    // or "a".
    if (mask[i] == ']' && !first) {
      *hit = in != negate;
      return i + 1;
    }
    first = false;
    unsigned char lo = Fold(mask[i]), hi = lo;
    // A "-" is a range only with a member on both sides; in "[a-]" it stands for itself. Both ends
    // are folded, as c already is, so "[a-f]" matches "D".
    if (i + 2 < mask.size() && mask[i + 1] == '-' && mask[i + 2] != ']') {
      hi = Fold(mask[i + 2]);
      i += 2;
    }
    if (c >= lo && c <= hi) in = true;
  }
  // *hit is left untouched here; the caller looks at it only when an index comes back.
  return std::string::npos;
}

// Walks text and mask together and calls itself only after a "*". The match must cover the whole
// text, not just a part of it.
bool Match(const std::string& t, size_t ti, const std::string& m, size_t mi) {
  while (mi < m.size()) {
    const char mc = m[mi];
    if (mc == '*') {
      while (mi < m.size() && m[mi] == '*') ++mi;
      if (mi == m.size()) return true;
      // Tries each possible length for the "*", from nothing up to the rest of the text. For "abc"
      // against "a*c", the rest "c" fails at "bc" and matches at "c".
      for (size_t k = ti; k <= t.size(); ++k)
        if (Match(t, k, m, mi)) return true;
      return false;
    }
    // Stands after the "*" case because a "*" may match nothing, while the other mask characters
    // each need one from the text.
    if (ti == t.size()) return false;
    if (mc == '?') {
      ++ti, ++mi;
      continue;
    }
    if (mc == '[') {
      bool hit = false;
      const size_t next = MatchSet(m, mi, Fold(t[ti]), &hit);
      if (next != std::string::npos) {
        if (!hit) return false;
        ++ti;
        mi = next;
        continue;
      }
    }
    // A "[" whose set has no end also arrives here and is compared as an ordinary character.
    if (Fold(mc) != Fold(t[ti])) return false;
    ++ti, ++mi;
  }
  return ti == t.size();
}

}  // namespace

std::string DecodeURLComponent(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

bool MatchesMask(const std::string& text, const std::string& mask) { return Match(text, 0, mask, 0); }

void TProtocolRequest::FillParams(const std::string& post_data) {
  // Parameters are known by position: those of the query come first, then those of the posted
  // data, which counts only for verb 1.
  const size_t q = url.find('?');
  if (q != std::string::npos)
    for (const auto& part : Split(url.substr(q + 1), '&')) Params.push_back(DecodeURLComponent(part));
  if (verb == 1 && !post_data.empty())
    for (const auto& part : Split(post_data, '&')) Params.push_back(DecodeURLComponent(part));
}

void TProtocolAction::SetName(const std::string& name) {
  if (EqualNoCase(name, name_)) return;
  // The action itself is left out of the search. The exception comes before the assignment, so a
  // refused name leaves the old one in place.
  if (owner_->NameTaken(name, this)) throw ProtocolError("Duplicate action name");
  name_ = name;
}

bool TProtocolActions::NameTaken(const std::string& name, const TProtocolAction* except) const {
  for (const auto& a : items_)
    if (a.get() != except && EqualNoCase(a->Name(), name)) return true;
  return false;
}

TProtocolAction& TProtocolActions::Add() {
  int n = 1;
  while (NameTaken("ProtocoActionItem" + std::to_string(n), nullptr)) ++n;
  // Takes the lowest free number. The list holds pointers, so the returned reference stays valid
  // when later additions make the vector grow.
  items_.push_back(std::unique_ptr<TProtocolAction>(new TProtocolAction(this, "ProtocoActionItem" + std::to_string(n))));
  return *items_.back();
}

TPluggableProtocol::TPluggableProtocol() { TProtocolManager::Instance().AddProtocol(this); }

TPluggableProtocol::~TPluggableProtocol() {
  TProtocolManager::Instance().RemoveProtocol(this);
  active_ = false;
}

bool TPluggableProtocol::DispatchRequest(TProtocolRequest& request, TProtocolResponse& response) {
  std::unique_lock<std::mutex> lock(dispatch_, std::defer_lock);
  // Held until the method returns, so in this mode actions run one request at a time. The mutex is
  // not recursive: an action must not send a request to its own protocol on the same thread.
  if (ThreadingType == TProtocolTheading::ptSynchronous) lock.lock();
  bool handled = false;
  try {
    for (size_t i = 0; i < Actions.Count(); ++i) {
      TProtocolAction& action = Actions[i];
      if (!MatchesMask(request.url, action.Path)) continue;
      // Reset for each matching action, so one that declines passes the request on to the next
      // match; the first to handle it ends the search.
      handled = false;
      if (action.OnAction) action.OnAction(request, response, handled);
      if (handled) break;
    }
  } catch (const ProtocolError& e) {
    // Without an error handler the exception goes on to StartProtocolRequest, which makes it a
    // failed answer. With one, the request counts as handled according to the flag as it stands
    // after the call.
    if (!OnError) throw;
    OnError(request, response, e, handled);
  }
  return handled;
}

TProtocolManager& TProtocolManager::Instance() {
  // Created at first use, so a static protocol can register itself. As it is complete before that
  // protocol's constructor ends, it is also destroyed later.
  static TProtocolManager manager;
  return manager;
}

void TProtocolManager::AddProtocol(TPluggableProtocol* p) {
  std::lock_guard<std::mutex> lock(mutex_);
  protocols_.push_back(p);
}

void TProtocolManager::RemoveProtocol(TPluggableProtocol* p) {
  std::lock_guard<std::mutex> lock(mutex_);
  protocols_.erase(std::remove(protocols_.begin(), protocols_.end(), p), protocols_.end());
}

TPluggableProtocol* TProtocolManager::FindProtocol(const std::string& url) {
  // Text without a ":" is taken whole as the scheme. If two protocols share a scheme, the one
  // registered first answers.
  const std::string scheme = url.substr(0, url.find(':'));
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto* p : protocols_)
    if (EqualNoCase(p->Protocol, scheme)) return p;
  return nullptr;
}

ProtocolAnswer StartProtocolRequest(const std::string& url, int verb, const std::string& post_data) {
  ProtocolAnswer answer;
  try {
    TProtocolRequest request;
    request.url = DecodeURLComponent(url);
    request.verb = verb;
    request.FillParams(post_data);
    TProtocolResponse response;
    TPluggableProtocol* p = TProtocolManager::Instance().FindProtocol(url);
    // No protocol and no handling action look the same to the caller: the answer goes back as it
    // was created.
    if (!p || !p->DispatchRequest(request, response)) return answer;
    answer.status = ProtocolAnswer::kOk;
    answer.content = std::move(response.content);
    answer.content_type = std::move(response.content_type);
  } catch (const std::exception& e) {
    answer.status = ProtocolAnswer::kFailed;
    answer.error = e.what();
  }
  return answer;
}

}  // namespace kelm
