/*
 * Copies a help page while turning links to its own streams into addresses a viewer can open.
 * Chm_Copy_Page_Bytes collects each tag, across piece borders if need be, in the caller's
 * TChmCopyState and hands it to Chm_Rewrite_Links. That splits the tag into words, picks its kind
 * from the table in Kinds and writes the known attributes back, looking link values up with
 * FindStream. The pieces of a page must come in order with the same state, and the last one must
 * say so.
 */
#include "engine/input/chm/chm_links.h"

namespace kelm {

namespace {

enum class Write {
  kValue,      // the value as it is
  kQuoted,     // the value in double quotes
  kLink,       // a stream's address, or the value in double quotes
  kLinkBare,   // a stream's address, or the value as it is
};

// One attribute a tag kind keeps. A value of several words takes the words
// after it up to one of `stops` (blank-separated, with blanks around).
struct Attribute {
  Attribute(std::string_view n, std::string_view l, Write w = Write::kValue, std::string_view s = {})
      : name(n), label(l), write(w), stops(s) {}
  std::string_view name;   // lower case
  std::string_view label;  // as written, with its blank and "="
  Write write;
  std::string_view stops;  // empty: one word
};

// IsKind looks for name in the lower-cased tag, head opens the rebuilt tag, and the order of
// attributes is the order in which they are written.
struct TagKind {
  std::string_view name;
  std::string_view head;
  std::vector<Attribute> attributes;
};

// IsStop looks for a word with a blank on each side, so the lists need their first and last blank.
// "title" ends a value here although the img table does not keep that attribute.
constexpr std::string_view kSrcStops = " alt width height hspace vspace border align usemap title ";
constexpr std::string_view kAltStops = " src width height hspace vspace border align usemap title ";

// Built on the first call and shared afterwards. Attribute names must be lower case, since ValueOf
// compares them with lower-cased words; an attribute not listed for its kind is dropped from the
// rebuilt tag.
const std::vector<TagKind>& Kinds() {
  static const std::vector<TagKind> kinds = {
      {"a", "<A",
       {{"href", " HREF=", Write::kLink},
        {"target", " TARGET="},
        {"name", " NAME=", Write::kQuoted, " href target "}}},
      {"img", "<IMG",
       {{"src", " SRC=", Write::kLink, kSrcStops},
        {"width", " WIDTH="},
        {"height", " HEIGHT="},
        {"hspace", " HSPACE="},
        {"vspace", " VSPACE="},
        {"border", " BORDER="},
        {"align", " ALIGN="},
        {"alt", " ALT=", Write::kQuoted, kAltStops},
        {"usemap", " USEMAP="}}},
      {"body", "<BODY",
       {{"background", " BACKGROUND=", Write::kLinkBare},
        {"bgcolor", " BGCOLOR="},
        {"text", " TEXT="},
        {"link", " LINK="},
        {"vlink", " VLINK="},
        {"alink", " ALINK="},
        {"leftmargin", " LeftMargin="},
        {"topmargin", " TopMargin="},
        {"bgproperties", " BgProperties="}}},
      {"link", "<LINK",
       {{"href", " HREF=", Write::kLink},
        {"type", " TYPE=", Write::kQuoted},
        {"rel", " REL=", Write::kQuoted},
        {"rev", " REV=", Write::kQuoted},
        {"title", " TITLE=", Write::kQuoted},
        {"media", " MEDIA=", Write::kQuoted}}},
      {"frame", "<FRAME",
       {{"name", " NAME=", Write::kQuoted},
        {"src", " SRC=", Write::kLink},
        {"scrolling", " SCROLLING=", Write::kQuoted},
        {"marginheight", " MARGINHEIGHT="},
        {"marginwidth", " MARGINWIDTH="},
        {"frameborder", " FRAMEBORDER="},
        {"align", " ALIGN="}}},
  };
  return kinds;
}

// Changes ASCII letters only, so bytes of other character sets pass through as they are, whatever
// the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string Lowered(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Lower(c);
  return r;
}

std::string Uppered(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Upper(c);
  return r;
}

// The result points into s, so the string behind it must outlive it; FindStream keeps its
// upper-cased copies in locals for this.
std::string_view LastPart(std::string_view s) {
  const size_t slash = s.rfind('/');
  return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

// K stands right after the first "<", before the first ">" and "/", and is
// not the start of a longer name.
bool IsKind(const std::string& lower, std::string_view kind) {
  const size_t lt = lower.find('<');
  const size_t at = lower.find(kind);
  // Only the first place where the name occurs counts: in "<table" the first "a" is at 2, not 1,
  // so the tag is no "a".
  if (lt == std::string::npos || at == std::string::npos || at != lt + 1) return false;
  const size_t gt = lower.find('>');
  const size_t slash = lower.find('/');
  if ((gt != std::string::npos && at >= gt) || (slash != std::string::npos && at >= slash)) return false;
  const size_t after = at + kind.size();
  // "<abbr" fails for "a" because a letter follows, and "<frameset" fails for "frame"; a line
  // break after the name passes.
  return after >= lower.size() || !IsLetter(lower[after]);
}

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '<' || c == '=' || c == '>';
}

// Since "=" and quotes separate words too, a name and its value end up next to each other: src="my
// pic.gif" border=0 gives src, my, pic.gif, border, 0. The quotes are lost here, which is why
// ValueOf needs stop words to join a value again. The words point into tag.
std::vector<std::string_view> Words(std::string_view tag) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < tag.size()) {
    while (i < tag.size() && IsSeparator(tag[i])) ++i;
    const size_t start = i;
    while (i < tag.size() && !IsSeparator(tag[i])) ++i;
    if (i > start) words.push_back(tag.substr(start, i - start));
  }
  return words;
}

bool IsStop(std::string_view stops, std::string_view word) {
  // The added blanks make only whole words match: "id" is not found inside "width".
  return stops.find(" " + Lowered(word) + " ") != std::string_view::npos;
}

// The attribute's value, empty when it is absent. The tag's first word is its
// kind, not an attribute.
std::string ValueOf(const std::vector<std::string_view>& words, const Attribute& a) {
  // The bound leaves a following word for the value, so a name that ends the tag counts as absent.
  for (size_t i = 1; i + 1 < words.size(); ++i) {
    if (Lowered(words[i]) != a.name) continue;
    std::string value(words[i + 1]);
    // Words are joined with one blank each, so "my pic.gif" comes back from src, my, pic.gif up to
    // border, while a run of blanks shrinks to one.
    if (!a.stops.empty())
      for (size_t j = i + 2; j < words.size() && !IsStop(a.stops, words[j]); ++j) value.append(" ").append(words[j]);
    return value;
  }
  return {};
}

// The stream a link names: the whole inner path, its last part, or the last
// parts of both, without regard to case.
const std::string* FindStream(std::string_view value, const std::vector<std::string>& streams) {
  const std::string v = Uppered(value);
  const std::string_view v_last = LastPart(v);
  // The first match in listing order wins, so of two streams with the same last part the earlier
  // one is taken. "../other/Intro.htm" finds "html/intro.htm" this way. The result points into
  // streams.
  for (const std::string& s : streams) {
    const std::string u = Uppered(s);
    const std::string_view u_last = LastPart(u);
    if (v == u || v == u_last || v_last == u_last) return &s;
  }
  return nullptr;
}

}  // namespace

std::string Chm_Rewrite_Links(std::string_view tag_in, const std::vector<std::string>& streams,
                              std::string_view chm_path) {
  const std::string_view tag = tag_in.substr(0, kChmTagMax);
  const std::string lower = Lowered(tag);
  for (const TagKind& kind : Kinds()) {
    if (!IsKind(lower, kind.name)) continue;
    // Taken from tag and not from its lower-cased copy, so that values keep their case.
    const std::vector<std::string_view> words = Words(tag);
    std::string out(kind.head);
    for (const Attribute& a : kind.attributes) {
      const std::string value = ValueOf(words, a);
      if (value.empty()) continue;
      out += a.label;
      const std::string* stream =
          (a.write == Write::kLink || a.write == Write::kLinkBare) ? FindStream(value, streams) : nullptr;
      if (stream) {
        // The stream's own spelling is written, not the link's.
        out.append("\"mk:@MSITStore:").append(chm_path).append("::/").append(*stream).append("\"");
      } else if (a.write == Write::kQuoted || a.write == Write::kLink) {
        out.append("\"").append(value).append("\"");
      } else {
        out += value;
      }
    }
    out += '>';
    return out;
  }
  return std::string(tag);
}

std::string Chm_Copy_Page_Bytes(std::string_view bytes, TChmCopyState& state, bool last,
                                const std::vector<std::string>& streams, std::string_view chm_path) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char c : bytes) {
    // Each byte meets one of three conditions: inside an overlong tag, inside a tag being
    // collected, or in plain text. A "<" inside a collected tag is just another character of it.
    if (state.passing) {
      out += c;
      state.passing = c != '>';
    } else if (!state.tag.empty()) {
      state.tag += c;
      // The 256th character is the first too many. What was collected goes out unchanged, and
      // passing copies the rest, unless that character is itself the closing ">".
      if (state.tag.size() > kChmTagMax) {
        out += state.tag;
        state.tag.clear();
        state.passing = c != '>';
      } else if (c == '>') {
        out += Chm_Rewrite_Links(state.tag, streams, chm_path);
        state.tag.clear();
      }
    } else if (c == '<') {
      state.tag = "<";
    } else {
      out += c;
    }
  }
  if (last) {
    // Not sent through Chm_Rewrite_Links, which would close the tag with a ">" the page does not
    // have. Resetting the state readies it for another page.
    out += state.tag;
    state = TChmCopyState();
  }
  return out;
}

}  // namespace kelm
