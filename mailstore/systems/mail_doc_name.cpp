/*
 * Builds the fixed-length names of mail items and gets the keys back out of them. Escaping takes
 * every "[" out of the key, so the last "[" of a name is the one MakeMailDocName wrote, whatever
 * the display text holds, and ExtractMailDocKey relies on that. SplitAttachmentKey works on a key
 * already unescaped.
 */
#include "mailstore/systems/mail_doc_name.h"

#include <algorithm>

namespace kelm::mail {

std::string EscapeDocKey(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 8);
  for (char c : key) {
    if (c == '[') {
      out += "/1";
    } else if (c == '/') {
      // Without this pair a key holding "/1" would come back as "["; it is stored as "/21"
      // instead.
      out += "/2";
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeDocKey(std::string_view escaped) {
  std::string out;
  out.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    char c = escaped[i];
    if (c == '/' && i + 1 < escaped.size() && (escaped[i + 1] == '1' || escaped[i + 1] == '2')) {
      out += escaped[i + 1] == '1' ? '[' : '/';
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string MakeMailDocName(std::string_view display, std::string_view key) {
  std::string escaped = EscapeDocKey(key);
  if (escaped.size() > kDocKeyMax) {
    // Every "/" starts a pair: a cut between "/" and its digit would leave a
    // key that unescapes to something else.
    escaped.resize(escaped[kDocKeyMax - 1] == '/' ? kDocKeyMax - 1 : kDocKeyMax);
  }
  std::string name(kDocNameLength, ' ');
  name.replace(0, std::min(display.size(), kDocNameLength), display.substr(0, kDocNameLength));
  const std::string tail = "   [" + escaped + "]";
  // The tail has at most 245 + 5 characters, so the subtraction cannot wrap. Written last, it
  // overwrites the end of a long display text.
  name.replace(kDocNameLength - tail.size(), tail.size(), tail);
  return name;
}

std::string ExtractMailDocKey(std::string_view name) {
  if (name.empty() || name.back() != ']') return {};
  size_t open = name.rfind('[');
  if (open == std::string_view::npos) return {};
  return UnescapeDocKey(name.substr(open + 1, name.size() - open - 2));
}

bool SplitAttachmentKey(std::string_view key, std::string* message_key, int* number) {
  size_t dash = key.rfind('-');
  // Ten characters from the dash on leave nine digits, at most 999999999, which fits an int.
  if (dash == std::string_view::npos || dash + 1 >= key.size() || key.size() - dash > 10) return false;
  int n = 0;
  for (size_t i = dash + 1; i < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9') return false;
    n = n * 10 + (key[i] - '0');
  }
  // Reached only on success; either pointer may be null.
  if (message_key) *message_key = std::string(key.substr(0, dash));
  if (number) *number = n;
  return true;
}

}  // namespace kelm::mail
