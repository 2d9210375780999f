#include "mailstore/files/mime_outline.h"

#include <strings.h>

#include <utility>

namespace kelm::mail {

namespace {

// Far below the parser's own limits: a message past them is parsed.
constexpr int kMaxDepth = 16;
constexpr size_t kMaxParts = 2000;
// Far below the bounds the parser puts on a message's header.
constexpr size_t kMaxFieldBytes = 16 * 1024;
constexpr size_t kMaxHeaderBytes = 256 * 1024;

struct Lines {
  std::string_view text;
  size_t pos = 0;

  bool End() const { return pos >= text.size(); }
  // The next line without its line end (a CR before the LF goes with it).
  bool Next(std::string_view* line) {
    if (End()) return false;
    size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) lf = text.size();
    std::string_view l = text.substr(pos, lf - pos);
    pos = lf + 1;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    *line = l;
    return true;
  }
};

bool Is_Lwsp(char c) { return c == ' ' || c == '\t'; }

bool Same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// RFC 2045 token characters.
bool Is_Token(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u <= 32 || u >= 127) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

struct Field {
  std::string value;  // the header's value, unfolded
  bool present = false;
  // name (lower case) and value of each parameter
  std::vector<std::pair<std::string, std::string>> params;
  std::string main;  // "type/subtype" or the disposition, lower case

  const std::string* Param(std::string_view name) const {
    for (const auto& p : params)
      if (p.first == name) return &p.second;
    return nullptr;
  }
};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// "main; name=value; ..." where main is a token or, for a content type,
// token "/" token. False where the parser might read it otherwise.
bool Parse_Field(Field& f, bool content_type) {
  const std::string& v = f.value;
  for (char c : v) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 127 || (u < 32 && c != '\t') || c == '(') return false;
  }
  if (v.find("=?") != std::string::npos) return false;
  size_t i = 0;
  auto skip = [&] {
    while (i < v.size() && Is_Lwsp(v[i])) ++i;
  };
  auto token = [&](std::string* out) {
    const size_t start = i;
    while (i < v.size() && Is_Token(v[i])) ++i;
    *out = v.substr(start, i - start);
    return i > start;
  };
  skip();
  std::string type, sub;
  if (!token(&type)) return false;
  if (content_type) {
    if (i >= v.size() || v[i] != '/') return false;
    ++i;
    if (!token(&sub)) return false;
    f.main = Lower(type) + "/" + Lower(sub);
  } else {
    f.main = Lower(type);
  }
  skip();
  while (i < v.size()) {
    if (v[i] != ';') return false;
    ++i;
    skip();
    if (i >= v.size()) break;
    std::string name, value;
    if (!token(&name) || name.find('*') != std::string::npos) return false;
    skip();
    if (i >= v.size() || v[i] != '=') return false;
    ++i;
    skip();
    if (i < v.size() && v[i] == '"') {
      const size_t close = v.find('"', i + 1);
      if (close == std::string::npos) return false;
      value = v.substr(i + 1, close - i - 1);
      if (value.find('\\') != std::string::npos || value.find('\t') != std::string::npos) return false;
      if (!value.empty() && (value.front() == ' ' || value.back() == ' ')) return false;
      i = close + 1;
    } else if (!token(&value)) {
      return false;
    }
    name = Lower(name);
    if (f.Param(name)) return false;
    f.params.emplace_back(std::move(name), std::move(value));
    skip();
  }
  return true;
}

struct Part {
  Field type, disposition;
};

struct Walk {
  Lines lines;
  std::vector<std::string> bounds;  // the open multiparts' boundaries, outermost first
  std::vector<std::string> names;
  bool html_taken = false;
  size_t parts = 0;

  // What a content line is to the open multiparts: 0 an ordinary line, 1 the
  // innermost's next part, 2 its end; -1 a line the parser might take for a
  // boundary of another.
  int Boundary(std::string_view line) const {
    if (line.size() < 2 || line[0] != '-' || line[1] != '-' || bounds.empty()) return 0;
    const std::string_view rest = line.substr(2);
    for (size_t b = 0; b < bounds.size(); ++b) {
      const std::string& bound = bounds[b];
      if (rest.compare(0, bound.size(), bound) != 0) continue;
      std::string_view tail = rest.substr(bound.size());
      int kind = 1;
      if (tail.size() >= 2 && tail[0] == '-' && tail[1] == '-') {
        kind = 2;
        tail.remove_prefix(2);
      }
      while (!tail.empty() && Is_Lwsp(tail.back())) tail.remove_suffix(1);
      if (!tail.empty() || b + 1 != bounds.size()) return -1;
      return kind;
    }
    return 0;
  }

  // A header block up to its blank line; false where the parser might read
  // it otherwise. At the message's top the block may end the text.
  bool Headers(Part& p, bool top) {
    std::string_view line;
    Field* last = nullptr;
    bool first = true;
    size_t bytes = 0, field = 0;
    while (true) {
      if (!lines.Next(&line)) return top && !first;
      bytes += line.size() + 1;
      field = Is_Lwsp(line.empty() ? '\0' : line[0]) ? field + line.size() + 1 : line.size() + 1;
      if (bytes > kMaxHeaderBytes || field > kMaxFieldBytes) return false;
      if (line.find('\0') != std::string_view::npos || line.find('\r') != std::string_view::npos) return false;
      if (line.empty()) return !(top && first);
      if (Boundary(line) != 0) return false;
      if (Is_Lwsp(line[0])) {
        if (first) return false;
        if (last) {
          // A quoted text folded across lines: the parser's unfolding decides.
          size_t quotes = 0;
          for (char c : last->value) quotes += c == '"';
          if (quotes % 2) return false;
          last->value += line;
        }
        continue;
      }
      first = false;
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) return false;
      const std::string_view name = line.substr(0, colon);
      for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127) return false;
      }
      last = nullptr;
      if (Same(name, "Content-Type")) last = &p.type;
      if (Same(name, "Content-Disposition")) last = &p.disposition;
      if (!last) continue;
      if (last->present) return false;
      last->present = true;
      last->value = std::string(line.substr(colon + 1));
    }
  }

  bool Fields(Part& p) {
    if (p.type.present) {
      if (!Parse_Field(p.type, true)) return false;
    } else {
      p.type.main = "text/plain";
    }
    if (p.disposition.present && !Parse_Field(p.disposition, false)) return false;
    return p.type.main.compare(0, 8, "message/") != 0 && p.type.main != "multipart/digest";
  }

  static std::string Default_Name(const std::string& t) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"text/plain", "Attachment.txt"},       {"text/html", "Attachment.htm"},
        {"application/pdf", "Attachment.pdf"},  {"application/msword", "Attachment.doc"},
        {"application/rtf", "Attachment.rtf"},  {"text/rtf", "Attachment.rtf"},
        {"application/zip", "Attachment.zip"},  {"image/jpeg", "Attachment.jpg"},
        {"image/png", "Attachment.png"},        {"image/gif", "Attachment.gif"},
    };
    for (const auto& [type, name] : kNames)
      if (t == type) return name;
    return t.compare(0, 5, "text/") == 0 ? "Attachment.txt" : "Attachment.dat";
  }

  // A leaf as MailMessage takes it: body text, a repeated alternative or an
  // attachment. As the message's own body (or an alternative), any text
  // but HTML is body text.
  void Leaf(const Part& p, bool in_alternative, bool body = false) {
    const std::string* file = p.disposition.present ? p.disposition.Param("filename") : nullptr;
    if (!file) file = p.type.Param("name");
    const bool named = file && !file->empty();
    const bool attached = (p.disposition.present && p.disposition.main == "attachment") || named;
    const std::string& t = p.type.main;
    if (!attached && t == "text/plain") return;
    if (!attached && body && t.compare(0, 5, "text/") == 0 && t != "text/html") return;
    if (!attached && t == "text/html" && !html_taken) {
      html_taken = true;
      return;
    }
    if (!attached && in_alternative) return;
    names.push_back(named ? *file : Default_Name(t));
  }

  // The parts of a multipart up to its closing boundary.
  bool Multipart(const Part& p, int depth) {
    const std::string* bound = p.type.Param("boundary");
    if (!bound || bound->empty() || depth >= kMaxDepth) return false;
    bounds.push_back(*bound);
    const bool alternative = p.type.main == "multipart/alternative";
    std::string_view line;
    int kind = 0;
    // The preamble.
    while (kind == 0) {
      if (!lines.Next(&line)) return false;
      kind = Boundary(line);
    }
    if (kind != 1) return false;
    while (kind == 1) {
      if (++parts > kMaxParts) return false;
      Part child;
      if (!Headers(child, false) || !Fields(child)) return false;
      if (child.type.main.compare(0, 10, "multipart/") == 0) {
        if (!Multipart(child, depth + 1)) return false;
      } else {
        Leaf(child, alternative);
      }
      // The content (or the epilogue after a nested multipart) up to a boundary.
      kind = 0;
      while (kind == 0) {
        if (!lines.Next(&line)) return false;
        kind = Boundary(line);
      }
      if (kind < 0) return false;
    }
    bounds.pop_back();
    return true;
  }
};

}  // namespace

std::optional<std::vector<std::string>> MimeAttachmentNames(std::string_view message) {
  Walk w;
  w.lines.text = message;
  Part top;
  if (message.empty() || !w.Headers(top, true) || !w.Fields(top)) return std::nullopt;
  if (top.type.main.compare(0, 10, "multipart/") == 0) {
    if (!w.Multipart(top, 0)) return std::nullopt;
    // What follows the last part's end (the epilogue) holds no parts.
  } else {
    w.Leaf(top, false, true);
  }
  return std::move(w.names);
}

}  // namespace kelm::mail
