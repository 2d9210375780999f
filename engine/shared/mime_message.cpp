#include "engine/shared/mime_message.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>


namespace kelm {

namespace {

std::string Utf8_To_Engine(MailCharsetConvert convert, const char* s) {
  std::string out;
  if (s && *s && !convert("UTF-8", s, &out)) out = s;
  return out;
}

// Groups count as their members; a group inside a group is as deep as they go.
void Take_Addresses(MailCharsetConvert convert, InternetAddressList* list, std::vector<MailAddress>& out,
                    int depth = 0) {
  if (!list) return;
  const int n = internet_address_list_length(list);
  for (int i = 0; i < n && out.size() < 100000; ++i) {
    InternetAddress* ia = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(ia)) {
      if (depth == 0)
        Take_Addresses(convert, internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)), out, 1);
    } else if (INTERNET_ADDRESS_IS_MAILBOX(ia)) {
      MailAddress a;
      a.name = Utf8_To_Engine(convert, internet_address_get_name(ia));
      a.address = Utf8_To_Engine(convert, internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia)));
      out.push_back(std::move(a));
    }
  }
}

// Decoded bytes of a leaf part (the raw body when the encoding is unknown).
std::string Part_Bytes(GMimeObject* obj) {
  std::string out;
  GMimeStream* mem = g_mime_stream_mem_new();
  if (GMIME_IS_MESSAGE_PART(obj)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
    if (inner) g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, mem);
  } else if (GMIME_IS_PART(obj)) {
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(obj));
    if (content) g_mime_data_wrapper_write_to_stream(content, mem);
  }
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
  if (bytes && bytes->len) out.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
  g_object_unref(mem);
  return out;
}

std::string_view Charset_Of(GMimeObject* obj) {
  const char* c = g_mime_object_get_content_type_parameter(obj, "charset");
  return c ? std::string_view(c) : std::string_view();
}

// A name for a part that gives none: its kind, so that its extension tells
// the reader that gets it.
std::string Default_Name(GMimeContentType* ct) {
  static const struct {
    const char* type;
    const char* subtype;
    const char* name;
  } kNames[] = {
      {"text", "plain", "Attachment.txt"},     {"text", "html", "Attachment.htm"},
      {"message", "rfc822", "Message.eml"},    {"application", "pdf", "Attachment.pdf"},
      {"application", "msword", "Attachment.doc"}, {"application", "rtf", "Attachment.rtf"},
      {"text", "rtf", "Attachment.rtf"},       {"application", "zip", "Attachment.zip"},
      {"image", "jpeg", "Attachment.jpg"},     {"image", "png", "Attachment.png"},
      {"image", "gif", "Attachment.gif"},      {"text", "*", "Attachment.txt"},
  };
  for (const auto& k : kNames)
    if (ct && g_mime_content_type_is_type(ct, k.type, k.subtype)) return k.name;
  return "Attachment.dat";
}

// The quoted value of a header's parameter, as written (its quoted pairs
// unescaped); empty without one.
std::string Quoted_Parameter(GMimeObject* obj, const char* header, std::string_view parameter) {
  GMimeHeader* h = g_mime_header_list_get_header(g_mime_object_get_header_list(obj), header);
  const char* raw = h ? g_mime_header_get_raw_value(h) : nullptr;
  if (!raw) return {};
  std::string text(raw), lower(raw);
  for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
  const std::string key = std::string(parameter) + "=\"";
  for (size_t at = lower.find(key); at != std::string::npos; at = lower.find(key, at + 1)) {
    if (at > 0 && lower[at - 1] != ';' && lower[at - 1] != ' ' && lower[at - 1] != '\t') continue;
    std::string value;
    for (size_t i = at + key.size(); i < text.size(); ++i) {
      if (text[i] == '"') return value;
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      if (text[i] != '\r' && text[i] != '\n') value += text[i];
    }
    return {};
  }
  return {};
}

// A part's file name. GMime cuts a quoted name written as encoded words at a
// quote they decode to (filename="=?utf-8?q?x=22.txt?=" gives "x"): such a
// name is decoded from the header as written.
std::string File_Name_Of(GMimeObject* obj, const char* file_name) {
  std::string name = file_name ? file_name : "";
  for (const auto& [header, parameter] : {std::pair{"Content-Disposition", "filename"}, std::pair{"Content-Type", "name"}}) {
    const std::string quoted = Quoted_Parameter(obj, header, parameter);
    if (quoted.find("=?") == std::string::npos) continue;
    char* decoded = g_mime_utils_header_decode_text(nullptr, quoted.c_str());
    const std::string whole = decoded ? decoded : "";
    g_free(decoded);
    if (whole.size() > name.size() && whole.compare(0, name.size(), name) == 0) return whole;
  }
  return name;
}

void Split_Lines(std::string_view text, std::vector<std::string>& lines) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (end == text.size() && line.empty()) break;  // no line after a final line feed
    lines.emplace_back(line);
    start = end + 1;
  }
}

}  // namespace

bool Mail_Known_Charset_Labels(std::string* header) {
  // Python's email package writes these on the encoded words of its GB2312
  // and Big5 headers.
  static const std::pair<std::string_view, std::string_view> kLabels[] = {{"eucgb2312_cn", "gb2312"},
                                                                          {"big5_tw", "big5"}};
  bool changed = false;
  for (size_t at = header->find("=?"); at != std::string::npos; at = header->find("=?", at + 2)) {
    const size_t begin = at + 2;
    const size_t end = header->find_first_of("?*", begin);
    if (end == std::string::npos) break;
    const std::string_view label = std::string_view(*header).substr(begin, end - begin);
    for (const auto& [written, name] : kLabels) {
      if (label.size() != written.size() || g_ascii_strncasecmp(label.data(), written.data(), label.size()) != 0)
        continue;
      header->replace(begin, label.size(), name);
      changed = true;
      break;
    }
  }
  return changed;
}

std::string Mail_Decode_Text_With(std::string_view bytes, std::string_view charset, MailCharsetConvert convert) {
  std::string out;
  bool ascii = true;
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 128) {
      ascii = false;
      break;
    }
  std::string label(charset);
  for (char& c : label) c = static_cast<char>(g_ascii_tolower(c));
  // A declared us-ascii with 8-bit bytes says nothing about them.
  const bool says_ascii = label == "us-ascii" || label == "ascii";
  if (!label.empty() && !(says_ascii && !ascii) && convert(label, bytes, &out)) return out;
  out.clear();
  const bool utf8 = g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
  if (!convert(utf8 ? "UTF-8" : "CP1252", bytes, &out)) out.assign(bytes);
  return out;
}

namespace {

// A header line that begins a field: a name of printable characters, then a colon.
bool Names_A_Field(std::string_view line) {
  const size_t colon = line.find(':');
  return colon != std::string_view::npos &&
         std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) { return c >= '\x21' && c <= '\x7E'; });
}

// A Content-Type value that begins with a type and a subtype (tokens around
// a "/").
bool Names_A_Type(std::string_view v) {
  auto token = [&](size_t at) {
    size_t end = at;
    while (end < v.size() && static_cast<unsigned char>(v[end]) > 32 && static_cast<unsigned char>(v[end]) < 127 &&
           std::string_view("()<>@,;:\\\"/[]?=").find(v[end]) == std::string_view::npos)
      ++end;
    return end;
  };
  auto blanks = [&](size_t at) {
    while (at < v.size() && (v[at] == ' ' || v[at] == '\t' || v[at] == '\r' || v[at] == '\n')) ++at;
    return at;
  };
  size_t at = blanks(0);
  const size_t type_end = token(at);
  if (type_end == at) return false;
  at = blanks(type_end);
  if (at >= v.size() || v[at] != '/') return false;
  at = blanks(at + 1);
  return token(at) > at;
}

// The value of a boundary parameter whose name starts at `at` ("boundary",
// any case, then "=" and a quoted or bare value); empty when there is none
// there. *end: where the value ends.
std::string_view Boundary_At(std::string_view bytes, size_t at, size_t* end_out) {
  constexpr std::string_view kName = "boundary";
  *end_out = at + 1;
  if (at + kName.size() >= bytes.size() || (bytes[at] | 0x20) != 'b' ||
      g_ascii_strncasecmp(bytes.data() + at, kName.data(), kName.size()) != 0)
    return {};
  size_t p = at + kName.size();
  while (p < bytes.size() && (bytes[p] == ' ' || bytes[p] == '\t')) ++p;
  if (p >= bytes.size() || bytes[p] != '=') return {};
  ++p;
  while (p < bytes.size() && (bytes[p] == ' ' || bytes[p] == '\t')) ++p;
  const bool quoted = p < bytes.size() && bytes[p] == '"';
  const size_t start = p + (quoted ? 1 : 0);
  size_t end = start;
  while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n' &&
         (quoted ? bytes[end] != '"' : bytes[end] != ';' && bytes[end] != ' ' && bytes[end] != '\t'))
    ++end;
  *end_out = std::max(end, at + 1);
  return bytes.substr(start, end - start);
}

// The line that starts at `at`, without its LF and a CR before it; *next:
// where the line after it starts.
std::string_view Line_At(std::string_view bytes, size_t at, size_t* next) {
  const size_t lf = bytes.find('\n', at);
  *next = lf == std::string_view::npos ? bytes.size() : lf + 1;
  std::string_view line = bytes.substr(at, (lf == std::string_view::npos ? bytes.size() : lf) - at);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The boundary parameters the message declares anywhere (a stray one in a
// body only costs a look at the lines that begin with "--").
std::unordered_set<std::string_view> Declared_Boundaries(std::string_view bytes) {
  std::unordered_set<std::string_view> out;
  for (size_t at = 0; at < bytes.size();) {
    size_t end = 0;
    const std::string_view b = Boundary_At(bytes, at, &end);
    if (!b.empty()) out.insert(b);
    at = end;
  }
  return out;
}

// Whether a line (its line end taken off) is a delimiter line of one of the
// boundaries: "--", the boundary, then blanks at most. One look-up for each
// way of taking blanks off its end, not one for each boundary.
bool Delimiter_Of_Any(std::string_view line, const std::unordered_set<std::string_view>& boundaries) {
  if (line.size() <= 2 || line[0] != '-' || line[1] != '-') return false;
  std::string_view b = line.substr(2);
  for (;;) {
    if (boundaries.count(b)) return true;
    if (b.empty() || (b.back() != ' ' && b.back() != '\t')) return false;
    b.remove_suffix(1);
  }
}

// A part's header ends where the message's does, at the first line that is
// no field: GMime would read on to the next empty line and take the part's
// first body lines (a damaged blank line's) for its header, where Python's
// email module keeps them as body. A blank line goes in front of such a line;
// false (and out untouched) when no part needs one.
bool Separate_Part_Headers(std::string_view bytes, std::string* out) {
  const std::unordered_set<std::string_view> boundaries = Declared_Boundaries(bytes);
  if (boundaries.empty()) return false;
  std::vector<size_t> blanks;  // where a blank line goes
  bool in_header = false;
  for (size_t at = 0, next = 0; at < bytes.size(); at = next) {
    const std::string_view line = Line_At(bytes, at, &next);
    if (in_header) {
      if (line.empty()) {
        in_header = false;
      } else if (line[0] != ' ' && line[0] != '\t' && !Names_A_Field(line)) {
        blanks.push_back(at);
        in_header = false;
      }
    }
    if (Delimiter_Of_Any(line, boundaries)) in_header = true;
  }
  if (blanks.empty()) return false;
  out->clear();
  out->reserve(bytes.size() + blanks.size() * 2);
  size_t from = 0;
  for (size_t b : blanks) {
    out->append(bytes.substr(from, b - from));
    // With the line end of the field before it.
    out->append(b >= 2 && bytes[b - 2] == '\r' ? "\r\n" : "\n");
    from = b;
  }
  out->append(bytes.substr(from));
  return true;
}

// The field name a multipart nested too deep gets instead of "Content-Type"
// (as long, so that nothing moves): the parser then sees one leaf, and the
// walk passes it over.
constexpr std::string_view kDeepPartField = "X-KELM-Depth";
static_assert(kDeepPartField.size() == std::string_view("Content-Type").size());

// The message with every multipart nested max_depth deep or deeper made a
// leaf (its Content-Type renamed), so that the parser, which looks at each
// line for every boundary of the parts around it, meets at most max_depth of
// them; false (and out untouched) when none nests so deep. One pass over the
// lines: the boundaries of the multiparts that enclose the line are a stack,
// a delimiter line of one of them ends the parts inside it.
bool Bound_Nesting(std::string_view bytes, size_t max_depth, std::string* out) {
  std::vector<std::string_view> open;  // the boundaries around, outermost first
  std::vector<size_t> renames;         // where a Content-Type field is renamed
  bool in_header = true;               // the message's own header first
  size_t type_at = 0;     // the header's Content-Type field
  bool in_type = false;   // the line is of that field (its first or a fold)
  bool multipart = false;
  std::string_view boundary;
  for (size_t at = 0, next = 0; at < bytes.size(); at = next) {
    const std::string_view line = Line_At(bytes, at, &next);
    if (in_header) {
      const bool fold = !line.empty() && (line[0] == ' ' || line[0] == '\t');
      if (line.empty()) {
        in_header = false;
        if (multipart && !boundary.empty()) {
          if (open.size() >= max_depth) renames.push_back(type_at);
          else open.push_back(boundary);
        }
      } else if (!fold) {
        const bool type = line.size() > 12 && g_ascii_strncasecmp(line.data(), "Content-Type", 12) == 0 &&
                          line.substr(12).find_first_not_of(" \t") != std::string_view::npos &&
                          line[line.find_first_not_of(" \t", 12)] == ':';
        in_type = type;
        if (type) {
          type_at = at;
          const size_t v = line.find_first_not_of(" \t", line.find(':') + 1);
          multipart = v != std::string_view::npos && line.size() - v >= 9 &&
                      g_ascii_strncasecmp(line.data() + v, "multipart", 9) == 0;
          boundary = {};
        }
      }
      // The boundary parameter of the Content-Type field, on its line or a fold.
      if (in_type && multipart && boundary.empty()) {
        for (size_t i = 0; i < line.size() && boundary.empty();) {
          size_t end = 0;
          boundary = Boundary_At(line, i, &end);
          i = end;
        }
      }
      continue;
    }
    if (line.size() > 2 && line[0] == '-' && line[1] == '-') {
      // The innermost boundary the line names ends what is inside it.
      for (size_t k = open.size(); k-- > 0;) {
        const std::string_view b = open[k];
        if (line.substr(2, b.size()) != b) continue;
        std::string_view rest = line.substr(2 + b.size());
        const bool closing = rest.substr(0, 2) == "--";
        if (closing) rest.remove_prefix(2);
        if (rest.find_first_not_of(" \t") != std::string_view::npos) continue;
        open.resize(closing ? k : k + 1);
        if (!closing) {
          in_header = true;
          in_type = false;
          multipart = false;
          boundary = {};
        }
        break;
      }
    }
  }
  if (renames.empty()) return false;
  out->assign(bytes);
  for (const size_t r : renames) out->replace(r, kDeepPartField.size(), kDeepPartField);
  return true;
}

// The message with its header bounded: fields cut at field_max bytes, and
// none kept past header_max bytes of header, and its body starting at the
// first line that is no field; false (and out untouched) when the header
// needs none of that.
bool Bound_Header(std::string_view bytes, size_t field_max, size_t header_max, std::string* out, bool* cut_out) {
  // The header ends at the first empty line; a field is a line and the folded
  // lines (beginning with a blank or tab) after it.
  size_t at = 0, kept = 0;
  bool cut = false, separated = false;
  std::string head;
  while (at < bytes.size()) {
    const size_t start = at;
    size_t end = at;
    for (;;) {
      const size_t lf = bytes.find('\n', end);
      end = lf == std::string_view::npos ? bytes.size() : lf + 1;
      if (end >= bytes.size() || (bytes[end] != ' ' && bytes[end] != '\t')) break;
    }
    const std::string_view field = bytes.substr(start, end - start);
    at = end;
    // A line that is no field ends the header, as the common mail libraries
    // read it (Python's email module among them): the rest is body, never
    // cut, and a blank line goes in front of it so that the parser agrees.
    if (field == "\n" || field == "\r\n") {
      if (!cut) return false;
      at = start;
      break;
    }
    // The "From " line in front of a message saved from a mailbox is none of
    // the header, nor its end.
    if (start == 0 && field.substr(0, 5) == "From ") {
      head.append(field);
      continue;
    }
    if (!Names_A_Field(field)) {
      at = start;
      head += '\n';
      separated = true;
      break;
    }
    if (field.size() > field_max || kept + std::min(field.size(), field_max) > header_max) {
      cut = true;
      if (kept >= header_max) continue;
      // The field's first piece, as one line.
      std::string piece;
      for (const char c : field.substr(0, std::min<size_t>({field.size(), field_max, header_max - kept})))
        if (c != '\r' && c != '\n') piece += c;
      head += piece + "\n";
      kept += piece.size() + 1;
      continue;
    }
    head.append(field);
    kept += field.size();
  }
  if (!cut && !separated) return false;
  *cut_out = cut;
  out->reserve(head.size() + (bytes.size() - at));
  *out = std::move(head);
  out->append(bytes.substr(at));
  return true;
}

// Where the parser would meet its (max_parts + 1)th part: the start of that
// delimiter line ("--" and a boundary; not a closing one, a signature mark
// or a rule of dashes), or npos; `after` counts the delimiter lines from
// there on. One pass over the bytes, so that a message of millions of tiny
// parts costs the parser no more than the bound.
size_t Parts_Bound(std::string_view bytes, size_t max_parts, size_t* after) {
  size_t seen = 0, cut = std::string_view::npos;
  *after = 0;
  for (size_t at = 0; at < bytes.size();) {
    const size_t lf = bytes.find('\n', at);
    const size_t end = lf == std::string_view::npos ? bytes.size() : lf;
    std::string_view line = bytes.substr(at, end - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.size() > 2 && line[0] == '-' && line[1] == '-' && line[2] != ' ' && line[2] != '\t' &&
        !(line.size() >= 4 && line.substr(line.size() - 2) == "--")) {
      if (++seen > max_parts) {
        if (cut == std::string_view::npos) cut = at;
        ++*after;
      }
    }
    at = end + 1;
  }
  return cut;
}

GMimeMessage* Parse_Array(GByteArray* array) {
  GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(array);
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
  GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
  g_object_unref(parser);
  g_object_unref(stream);
  return msg;
}

GByteArray* Array_Of(std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (const std::string_view p : pieces) size += p.size();
  GByteArray* array = g_byte_array_sized_new(static_cast<guint>(size));
  for (const std::string_view p : pieces)
    g_byte_array_append(array, reinterpret_cast<const guint8*>(p.data()), static_cast<guint>(p.size()));
  return array;
}

// The starts of the delimiter lines of the top multipart (its boundary, not
// its closing line) in the body after `from`.
std::vector<size_t> Top_Delimiters(std::string_view bytes, size_t from, std::string_view boundary) {
  std::vector<size_t> at;
  for (size_t start = from; start < bytes.size();) {
    const size_t lf = bytes.find('\n', start);
    const size_t end = lf == std::string_view::npos ? bytes.size() : lf;
    std::string_view line = bytes.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.size() == boundary.size() + 2 && line.substr(0, 2) == "--" && line.substr(2) == boundary)
      at.push_back(start);
    start = end + 1;
  }
  return at;
}

}  // namespace

void Gmime_Init() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

namespace {

// g_mime_init is not safe on two threads: a second call returns before the
// first has registered GMime's types, and its thread then registers them
// alongside (and dies of it). Each library holding this code has a flag of
// its own, so the setup is made as the library loads, under the loader's
// lock, before any thread can parse.
[[maybe_unused]] const bool g_gmime_ready_at_load = (Gmime_Init(), true);

}  // namespace

std::unique_ptr<MailMessage> MailMessage::Parse(std::string_view bytes, MailCharsetConvert convert, size_t max_parts,
                                                size_t chunk_parts) {
  Gmime_Init();
  if (bytes.empty() || !convert) return nullptr;
  // A header of millions of lines or a field of megabytes would cost the
  // parser many times its size: it is bounded first.
  std::string bounded;
  bool header_cut = false;
  if (Bound_Header(bytes, kMaxFieldBytes, kMaxHeaderBytes, &bounded, &header_cut)) bytes = bounded;
  std::string separated;
  if (Separate_Part_Headers(bytes, &separated)) bytes = separated;
  std::string shallow;
  const bool nesting_cut = Bound_Nesting(bytes, kMaxDepth, &shallow);
  if (nesting_cut) bytes = shallow;
  // A zero byte in a field would end its text for GMime, where Python's email
  // module reads on: in the message's header it becomes a blank.
  std::string unzeroed;
  const size_t head_end = std::min(bytes.find("\n\n"), bytes.find("\n\r\n"));
  if (bytes.substr(0, head_end).find('\0') != std::string_view::npos) {
    unzeroed.assign(bytes);
    std::replace(unzeroed.begin(), unzeroed.begin() + static_cast<std::ptrdiff_t>(std::min(head_end, unzeroed.size())),
                 '\0', ' ');
    bytes = unzeroed;
  }
  // GMime takes the line end of a part's last line to be that of the
  // message: where CR LF and bare LF lines are mixed, the end of a base64
  // part would lose its last bytes. Such a message is read with LF alone.
  std::string normal;
  const size_t first_lf = bytes.find('\n');
  if (first_lf != std::string_view::npos) {
    const bool crlf = first_lf > 0 && bytes[first_lf - 1] == '\r';
    bool mixed = false;
    for (size_t i = bytes.find('\n', first_lf + 1); i != std::string_view::npos && !mixed; i = bytes.find('\n', i + 1))
      mixed = (i > 0 && bytes[i - 1] == '\r') != crlf;
    if (mixed) {
      normal.reserve(bytes.size());
      for (size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) normal += bytes[i];
      bytes = normal;
    }
  }
  // The parts past the bound are left to the end of the bytes: the parser
  // never sees them, as it sees no more of a message cut short.
  size_t left_out = 0;
  const size_t parts_end = Parts_Bound(bytes, max_parts, &left_out);
  if (parts_end != std::string_view::npos) bytes = bytes.substr(0, parts_end);
  GByteArray* array = Array_Of({bytes});
  std::unique_ptr<MailMessage> m(new MailMessage);
  m->bytes_ = array;  // the message's, not the stream's: the parts' ranges point into it
  // The parser's tree of a message of many parts is many times its size
  // while it is built: a top multipart of more than chunk_parts parts is
  // parsed chunk_parts at a time, each run of its parts as a multipart of
  // its own, and only what is kept of them stays.
  std::string boundary, subtype;
  std::vector<size_t> delimiters;
  const size_t body = bytes.find("\n\n") != std::string_view::npos ? bytes.find("\n\n") + 2 : std::string_view::npos;
  const size_t body_crlf = bytes.find("\n\r\n");
  const size_t body_at = std::min(body, body_crlf == std::string_view::npos ? body_crlf : body_crlf + 3);
  if (body_at != std::string_view::npos && chunk_parts > 0) {
    GByteArray* head = Array_Of({bytes.substr(0, body_at)});
    if (GMimeMessage* h = Parse_Array(head)) {
      GMimeContentType* ct = g_mime_object_get_content_type(GMIME_OBJECT(h));
      const char* b = ct ? g_mime_content_type_get_parameter(ct, "boundary") : nullptr;
      if (ct && b && *b && g_mime_content_type_is_type(ct, "multipart", "*")) {
        boundary = b;
        subtype = g_mime_content_type_get_media_subtype(ct);
      }
      g_object_unref(h);
    }
    g_byte_array_free(head, TRUE);
    if (!boundary.empty()) delimiters = Top_Delimiters(bytes, body_at, boundary);
  }
  const bool chunked = delimiters.size() > chunk_parts;
  const std::string crlf = chunked && bytes[delimiters[0] + boundary.size() + 2] == '\r' ? "\r\n" : "\n";
  const std::string close = "--" + boundary + "--" + crlf;
  GByteArray* first = array;
  if (chunked) first = Array_Of({bytes.substr(0, delimiters[chunk_parts]), close});
  m->parse_array_ = first;
  GMimeMessage* msg = Parse_Array(first);
  if (!msg) {
    if (first != array) g_byte_array_free(first, TRUE);
    return nullptr;
  }

  m->header_cut_ = header_cut;
  m->nesting_cut_ = nesting_cut;
  m->parts_left_out_ = left_out;
  m->convert_ = convert;
  Take_Addresses(convert, g_mime_message_get_from(msg), m->from_);
  Take_Addresses(convert, g_mime_message_get_to(msg), m->to_);
  Take_Addresses(convert, g_mime_message_get_cc(msg), m->cc_);
  Take_Addresses(convert, g_mime_message_get_bcc(msg), m->bcc_);
  const char* subject = g_mime_message_get_subject(msg);
  char* relabelled = nullptr;
  GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(GMIME_OBJECT(msg)), "Subject");
  if (const char* raw = header ? g_mime_header_get_raw_value(header) : nullptr) {
    // The value as written (GMime's own is decoded already), unfolded.
    std::string text;
    for (const char* p = raw; *p; ++p)
      if (*p != '\r' && *p != '\n') text += *p;
    const size_t first = text.find_first_not_of(" \t");
    text.erase(0, first == std::string::npos ? text.size() : first);
    if (Mail_Known_Charset_Labels(&text)) subject = relabelled = g_mime_utils_header_decode_text(nullptr, text.c_str());
  }
  m->subject_ = Utf8_To_Engine(convert, subject);
  g_free(relabelled);
  if (const char* ng = g_mime_object_get_header(GMIME_OBJECT(msg), "Newsgroups")) {
    char* decoded = g_mime_utils_header_decode_text(nullptr, ng);
    m->newsgroups_ = Utf8_To_Engine(convert, decoded);
    g_free(decoded);
  }
  // Header texts are single lines of text: folds and controls become blanks.
  for (std::string* s : {&m->subject_, &m->newsgroups_})
    for (char& c : *s)
      if (static_cast<unsigned char>(c) < 32) c = ' ';
  if (GDateTime* d = g_mime_message_get_date(msg)) m->date_ = static_cast<std::time_t>(g_date_time_to_unix(d));
  m->Walk(g_mime_message_get_mime_part(msg), max_parts);
  // What is kept of each part is in sources_: the tree goes.
  g_object_unref(msg);
  if (first != array) g_byte_array_free(first, TRUE);
  const std::string top = "Content-Type: multipart/" + subtype + "; boundary=\"" + boundary + "\"" + crlf + crlf;
  for (size_t c = chunk_parts; chunked && c < delimiters.size(); c += chunk_parts) {
    const size_t from = delimiters[c];
    const bool last = c + chunk_parts >= delimiters.size();
    const size_t to = last ? bytes.size() : delimiters[c + chunk_parts];
    GByteArray* piece = Array_Of({top, bytes.substr(from, to - from), last ? std::string_view() : close});
    m->parse_array_ = piece;
    m->parse_shift_ = static_cast<std::ptrdiff_t>(from) - static_cast<std::ptrdiff_t>(top.size());
    if (GMimeMessage* part = Parse_Array(piece)) {
      m->Walk(g_mime_message_get_mime_part(part), max_parts);
      g_object_unref(part);
    }
    g_byte_array_free(piece, TRUE);
  }
  m->parse_array_ = nullptr;
  return m;
}

MailMessage::~MailMessage() {
  if (bytes_) g_byte_array_free(static_cast<GByteArray*>(bytes_), TRUE);
}

// Depth first, with an explicit stack: the depth of the tree is the sender's.
void MailMessage::Walk(void* root_object, size_t max_parts) {
  struct Item {
    GMimeObject* obj;
    int depth;
    bool in_alternative;
  };
  std::vector<Item> stack;
  if (root_object) stack.push_back({static_cast<GMimeObject*>(root_object), 0, false});
  size_t seen = 0;
  while (!stack.empty()) {
    // The delimiter lines were counted to the bound; parts they did not show
    // (a boundary the count could not see) stop here all the same.
    if (seen >= max_parts + 1) {
      parts_left_out_ += stack.size();
      break;
    }
    const Item it = stack.back();
    stack.pop_back();
    ++seen;
    if (GMIME_IS_MULTIPART(it.obj)) {
      if (it.depth >= kMaxDepth) continue;
      GMimeMultipart* mp = GMIME_MULTIPART(it.obj);
      if (g_mime_multipart_get_count(mp) == 0) {
        // No delimiter line matched the boundary: the body is one text, as
        // mail readers keep it, not nothing.
        Take_Unsplit_Body(mp);
        continue;
      }
      const bool alt = g_mime_content_type_is_type(g_mime_object_get_content_type(it.obj), "multipart", "alternative");
      for (int i = g_mime_multipart_get_count(mp) - 1; i >= 0; --i)
        if (GMimeObject* child = g_mime_multipart_get_part(mp, i)) stack.push_back({child, it.depth + 1, alt});
    } else if (!g_mime_object_get_header(it.obj, kDeepPartField.data())) {
      Take_Leaf(it.obj, it.in_alternative, it.depth == 0);
    }
  }
}

void MailMessage::Take_Unsplit_Body(void* multipart) {
  GMimeMultipart* mp = static_cast<GMimeMultipart*>(multipart);
  std::string text;
  if (const char* p = g_mime_multipart_get_prologue(mp)) text = p;
  if (const char* e = g_mime_multipart_get_epilogue(mp); e && *e) text += (text.empty() ? "" : "\n") + std::string(e);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return;
  if (!plain_lines_.empty()) plain_lines_.emplace_back();
  Split_Lines(Mail_Decode_Text_With(text, Charset_Of(GMIME_OBJECT(mp)), convert_), plain_lines_);
}

void MailMessage::Take_Leaf(void* part_object, bool in_alternative, bool body) {
  GMimeObject* obj = static_cast<GMimeObject*>(part_object);
  GMimeContentType* ct = g_mime_object_get_content_type(obj);
  const bool is_part = GMIME_IS_PART(obj);
  const char* file_name = is_part ? g_mime_part_get_filename(GMIME_PART(obj)) : nullptr;
  const bool attached = GMIME_IS_MESSAGE_PART(obj) || (is_part && g_mime_part_is_attachment(GMIME_PART(obj))) ||
                        (file_name && *file_name);
  // A Content-Type that names no type/subtype is plain text, the default
  // (GMime makes it application/octet-stream).
  const char* declared = g_mime_object_get_header(obj, "Content-Type");
  const bool no_type = declared && !Names_A_Type(declared);
  const bool html = !no_type && ct && g_mime_content_type_is_type(ct, "text", "html");
  // In an alternative, or as the message's own body, a text subtype that is
  // not known stands for plain text, as mail readers take it (a damaged
  // "text/plain" among them).
  const bool plain = !ct || no_type || g_mime_content_type_is_type(ct, "text", "plain") ||
                     ((in_alternative || body) && !html && g_mime_content_type_is_type(ct, "text", "*"));
  if (!attached && is_part && plain && !(in_alternative && !plain_lines_.empty())) {
    if (!plain_lines_.empty()) plain_lines_.emplace_back();
    Split_Lines(Mail_Decode_Text_With(Part_Bytes(obj), Charset_Of(obj), convert_), plain_lines_);
    return;
  }
  if (!attached && is_part && html && !html_taken_) {
    html_taken_ = true;
    html_ = Mail_Decode_Text_With(Part_Bytes(obj), Charset_Of(obj), convert_);
    return;
  }
  // An alternative that is neither the first plain text nor the first HTML
  // says again what the body says.
  if (!attached && in_alternative) return;
  MailAttachment a;
  const std::string whole_name = is_part ? File_Name_Of(obj, file_name) : std::string();
  a.name = !whole_name.empty() ? Utf8_To_Engine(convert_, whole_name.c_str()) : Default_Name(ct);
  a.is_text = is_part && ct && g_mime_content_type_is_type(ct, "text", "*");
  a.is_plain = a.is_text && plain;
  attachments_.push_back(std::move(a));
  PartSource src;
  src.charset = std::string(Charset_Of(obj));
  GMimeDataWrapper* content = is_part ? g_mime_part_get_content(GMIME_PART(obj)) : nullptr;
  GMimeStream* cs = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
  GByteArray* parsed = static_cast<GByteArray*>(parse_array_);
  const GByteArray* array = static_cast<const GByteArray*>(bytes_);
  // The parser's content streams are ranges of the bytes it read, which are
  // the message's bytes moved by parse_shift_; any other content (an
  // attached message) is taken whole now.
  const std::ptrdiff_t start = cs ? static_cast<std::ptrdiff_t>(cs->bound_start) + parse_shift_ : -1;
  const std::ptrdiff_t stop = cs && cs->bound_end >= 0 ? static_cast<std::ptrdiff_t>(cs->bound_end) + parse_shift_
                                                       : static_cast<std::ptrdiff_t>(parsed ? parsed->len : 0) + parse_shift_;
  if (cs && parsed && GMIME_IS_STREAM_MEM(cs) && g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(cs)) == parsed &&
      cs->bound_start >= 0 && start >= 0 && static_cast<size_t>(start) <= array->len) {
    src.ranged = true;
    src.begin = static_cast<size_t>(start);
    src.end = std::min<size_t>(static_cast<size_t>(std::max(stop, start)), array->len);
    src.encoding = static_cast<int>(g_mime_data_wrapper_get_encoding(content));
  } else {
    src.held = Part_Bytes(obj);
  }
  sources_.push_back(std::move(src));
}

// Decoded by its transfer encoding, from a stream of its own: nothing shared
// is read with a position.
std::string MailMessage::Source_Bytes(const PartSource& s) const {
  if (!s.ranged) return s.held;
  const GByteArray* array = static_cast<const GByteArray*>(bytes_);
  std::string out;
  GMimeStream* in = g_mime_stream_mem_new_with_buffer(reinterpret_cast<const char*>(array->data) + s.begin,
                                                      s.end - s.begin);
  GMimeDataWrapper* w = g_mime_data_wrapper_new_with_stream(in, static_cast<GMimeContentEncoding>(s.encoding));
  GMimeStream* mem = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(w, mem);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
  if (bytes && bytes->len) out.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
  g_object_unref(mem);
  g_object_unref(w);
  g_object_unref(in);
  return out;
}

bool MailMessage::Attachment_Data(size_t n, std::string* out) const {
  if (n >= sources_.size()) return false;
  *out = Source_Bytes(sources_[n]);
  return true;
}

bool MailMessage::Attachment_Text(size_t n, std::string* out) const {
  if (n >= sources_.size() || !attachments_[n].is_text) return false;
  *out = Mail_Decode_Text_With(Source_Bytes(sources_[n]), sources_[n].charset, convert_);
  return true;
}

}  // namespace kelm
