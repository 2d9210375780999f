/*
 * Turns one root's tree of keys and values into text and back, and provides the lookups and edits
 * made on that tree. Serialise walks the tree depth first and escapes names and string data; Parse
 * reads line by line, remembers the key named by the last bracket line, and files each value line
 * under it. Both directions share the escape rules and the type tags, so a change to one side must
 * be matched on the other. Lookups fold the name first, because subkeys are stored under folded
 * names.
 */
#include "platform/registry/reg_tree.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace kelm::plat::reg {

namespace {

constexpr uint32_t kTypeSz = 1;
constexpr uint32_t kTypeExpandSz = 2;
constexpr uint32_t kTypeBinary = 3;
constexpr uint32_t kTypeDword = 4;
constexpr uint32_t kTypeMultiSz = 7;

const char kHex[] = "0123456789ABCDEF";

// Writer and reader share this test: Escape encodes these bytes and Unescape refuses them raw. The
// backslash is not among them, since it separates key components.
bool NeedsEscape(unsigned char c) {
  return c < 0x20 || c == 0x7f || c == '%' || c == '"' || c == '[' || c == ']';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string HexBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += static_cast<char>(std::tolower(kHex[c >> 4]));
    out += static_cast<char>(std::tolower(kHex[c & 15]));
  }
  return out;
}

// An odd number of digits or a non-hex character fails the whole text. Empty text succeeds and
// gives zero bytes, which is how an empty binary value reads back.
bool ParseHexBytes(std::string_view text, std::string* out) {
  if (text.size() % 2) return false;
  out->clear();
  out->reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi << 4 | lo));
  }
  return true;
}

// Parses a whole decimal or hex (base 16) number, no sign.
bool ParseNumber(std::string_view text, int base, uint64_t limit, uint64_t* out) {
  // With at most 20 digits, and v checked against the limit after each one, v * base + d cannot
  // wrap 64 bits for the 32-bit limits used here.
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    int d = HexDigit(c);
    // HexDigit also accepts letters, so this comparison is what refuses "a" in base 10.
    if (d < 0 || d >= base) return false;
    v = v * base + d;
    if (v > limit) return false;
  }
  *out = v;
  return true;
}

const char* StringTag(uint32_t type) {
  switch (type) {
    case kTypeSz: return "sz";
    case kTypeExpandSz: return "expand_sz";
    case kTypeMultiSz: return "multi_sz";
  }
  // Null means the type has no quoted form, and SerialiseKey falls through to the dword and hex
  // forms.
  return nullptr;
}

void SerialiseKey(const Key& key, const std::string& path, std::string* out) {
  *out += '[';
  *out += path;
  *out += "]\n";
  for (const Value& v : key.values) {
    *out += '"';
    *out += Escape(v.name);
    *out += "\"=";
    if (const char* tag = StringTag(v.type)) {
      *out += tag;
      *out += ":\"";
      *out += Escape(v.data);
      *out += '"';
    } else if (v.type == kTypeDword && v.data.size() == 4) {
      uint32_t n = 0;
      // The data is little-endian, so the loop starts at the highest byte: 2a 00 00 00 becomes
      // 0x0000002a and prints as "dword:0000002a".
      for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(v.data[i]);
      char buf[16];
      snprintf(buf, sizeof buf, "dword:%08x", n);
      *out += buf;
    } else if (v.type == kTypeBinary) {
      *out += "hex:";
      *out += HexBytes(v.data);
    } else {
      *out += "hex(" + std::to_string(v.type) + "):";
      *out += HexBytes(v.data);
    }
    *out += '\n';
  }
  // The map iterates in folded-name order, so the order of keys in the output does not depend on
  // when they were created.
  for (const auto& [folded, sub] : key.subkeys) {
    // The root has an empty path, so its children get no leading backslash; KeyOfLine would refuse
    // one as an empty component.
    std::string sub_path = path.empty() ? Escape(sub->name) : path + "\\" + Escape(sub->name);
    SerialiseKey(*sub, sub_path, out);
  }
}

// Parses the part after '=' of a value line.
bool ParseValueBody(std::string_view body, uint32_t* type, std::string* data) {
  size_t colon = body.find(':');
  // The first colon ends the tag. Tags hold no colon themselves, so colons inside quoted text stay
  // in the payload.
  if (colon == std::string_view::npos) return false;
  std::string_view tag = body.substr(0, colon), payload = body.substr(colon + 1);
  for (uint32_t t : {kTypeSz, kTypeExpandSz, kTypeMultiSz}) {
    if (tag == StringTag(t)) {
      // The size test comes first so that a lone quote cannot serve as both the opening and the
      // closing one.
      if (payload.size() < 2 || payload.front() != '"' || payload.back() != '"') return false;
      *type = t;
      return Unescape(payload.substr(1, payload.size() - 2), data);
    }
  }
  if (tag == "dword") {
    uint64_t n;
    if (payload.size() != 8 || !ParseNumber(payload, 16, 0xffffffffu, &n)) return false;
    data->resize(4);
    // Stores the lowest byte first, the reverse of the loop in SerialiseKey.
    for (int i = 0; i < 4; ++i) (*data)[i] = static_cast<char>(n >> (8 * i));
    *type = kTypeDword;
    return true;
  }
  if (tag == "hex") {
    *type = kTypeBinary;
    return ParseHexBytes(payload, data);
  }
  // "hex(" and ")" take five characters, so a longer tag has at least one character between them.
  // For "hex(11)", size 7, the substring has length 2 and gives "11".
  if (tag.size() > 5 && tag.substr(0, 4) == "hex(" && tag.back() == ')') {
    uint64_t t;
    if (!ParseNumber(tag.substr(4, tag.size() - 5), 10, 0xffffffffu, &t)) return false;
    *type = static_cast<uint32_t>(t);
    return ParseHexBytes(payload, data);
  }
  return false;
}

// The key a "[...]" line names, created with its parents; null when the path
// is malformed.
Key* KeyOfLine(std::string_view inner, Key* root) {
  Key* key = root;
  size_t start = 0;
  // An empty path skips the loop and names the root. The "<=" lets a trailing backslash make one
  // more pass: for "A\" start reaches 2, the component is empty and the line is refused.
  while (start <= inner.size() && !inner.empty()) {
    size_t end = inner.find('\\', start);
    if (end == std::string_view::npos) end = inner.size();
    std::string name;
    // The split happens before unescaping, so an encoded backslash (%5C) shows up only in the
    // decoded name and is refused here.
    if (end == start || !Unescape(inner.substr(start, end - start), &name) ||
        name.find('\\') != std::string::npos || name.size() > 255)
      return nullptr;
    bool created;
    key = key->CreateSub(name, &created);
    start = end + 1;
  }
  return key;
}

}  // namespace

// Folds by byte range rather than by locale, so stored map keys and later lookups agree whatever
// locale the process runs in.
std::string FoldName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

Key* Key::FindSub(std::string_view name) const {
  auto it = subkeys.find(FoldName(name));
  return it == subkeys.end() ? nullptr : it->second.get();
}

// Returns the existing key when the folded name is already present, keeping its first spelling;
// otherwise adds an empty one. The tree owns the result, and the pointer stays valid until that
// key or one of its ancestors is removed.
Key* Key::CreateSub(std::string_view name, bool* created) {
  std::string folded = FoldName(name);
  auto it = subkeys.find(folded);
  if (it != subkeys.end()) {
    *created = false;
    return it->second.get();
  }
  auto sub = std::make_unique<Key>();
  sub->name = std::string(name);
  // Taken before the move below, which leaves sub null. The Key object itself does not move.
  Key* raw = sub.get();
  subkeys.emplace(std::move(folded), std::move(sub));
  *created = true;
  return raw;
}

bool Key::DeleteSub(std::string_view name) { return subkeys.erase(FoldName(name)) > 0; }

// Linear search that folds each stored name. The pointer refers into the values vector, so adding
// or deleting a value can invalidate it.
const Value* Key::FindValue(std::string_view name) const {
  std::string folded = FoldName(name);
  for (const Value& v : values)
    if (FoldName(v.name) == folded) return &v;
  return nullptr;
}

void Key::SetValue(std::string_view name, uint32_t type, std::string_view data) {
  // Dropping const is allowed because the value belongs to this key, which is not const here.
  if (auto* v = const_cast<Value*>(FindValue(name))) {
    v->type = type;
    v->data = std::string(data);
    return;
  }
  values.push_back(Value{std::string(name), type, std::string(data)});
}

bool Key::DeleteValue(std::string_view name) {
  std::string folded = FoldName(name);
  auto it = std::find_if(values.begin(), values.end(),
                         [&](const Value& v) { return FoldName(v.name) == folded; });
  if (it == values.end()) return false;
  values.erase(it);
  return true;
}

// An empty path gives this key itself, which is how callers reach the root.
Key* Key::Find(const std::vector<std::string>& path) const {
  const Key* key = this;
  for (const std::string& part : path) {
    key = key->FindSub(part);
    if (!key) return nullptr;
  }
  return const_cast<Key*>(key);
}

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    // Skipping empty pieces makes "\A\\B\" yield just A and B.
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Escape(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (NeedsEscape(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Reverses Escape and also accepts lower-case hex digits. On failure *out may hold the part
// decoded so far, so callers must not use it.
bool Unescape(std::string_view text, std::string* out) {
  out->clear();
  out->reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      // Both digits must lie inside the text: "%41" passes with i = 0 and size 3, while "%4" fails
      // with size 2.
      if (i + 2 >= text.size()) return false;
      int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out->push_back(static_cast<char>(hi << 4 | lo));
      i += 2;
    } else if (NeedsEscape(c)) {
      return false;  // a raw special byte: the line is damaged
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
  return true;
}

std::string Serialise(const Key& root) {
  // The header starts with ";", so Parse passes over it as a comment.
  std::string out(kFileHeader);
  out += '\n';
  SerialiseKey(root, std::string(), &out);
  return out;
}

void Parse(std::string_view text, Key* root) {
  root->subkeys.clear();
  root->values.clear();
  // Values that come before any key line belong to the root.
  Key* current = root;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // Moves on before any of the checks below, so each "continue" goes to the next line and the
    // loop always ends.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // A damaged key line sends its values nowhere rather than to the
      // previous key.
      current = nullptr;
      if (line.size() >= 2 && line.back() == ']') current = KeyOfLine(line.substr(1, line.size() - 2), root);
      continue;
    }
    if (line.front() != '"' || !current) continue;
    // Quotes inside a name are written as %22, so the next raw quote must be the closing one.
    size_t close = line.find('"', 1);
    if (close == std::string_view::npos || close + 1 >= line.size() || line[close + 1] != '=') continue;
    std::string name, data;
    uint32_t type = 0;
    if (!Unescape(line.substr(1, close - 1), &name) || name.size() > 16383) continue;
    if (!ParseValueBody(line.substr(close + 2), &type, &data)) continue;
    // When a name occurs twice under a key, the later line replaces type and data but keeps the
    // first one's spelling and position.
    current->SetValue(name, type, data);
  }
}

}  // namespace kelm::plat::reg
