/*
 * Turns the property-set streams of a compound file into "name: value" paragraphs and, on request,
 * the document title. Ole2_Read_Summary loads each stream and passes its bytes to
 * Ole2_Read_Property_Set, which collects a section's identifier/offset pairs, then its dictionary
 * of names, then the values. Counts and offsets come from the file, so they are capped or checked
 * against the stream's size before use. Both streams append to the same `summary`, which is kept
 * within kOleSummaryMax.
 */
#include "engine/input/readers/office/ole_property_sets.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/core/code_pages/charset.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/input/reader_state.h"
#include "platform/byte_order.h"

namespace kelm {

namespace {

// Property-set layout (little-endian): byte-order mark and version FE FF 00 00
// at 0; the section count at 24; section k's identifier (16 bytes) and offset
// at 28 + 20k; in a section, the property count at +4 and identifier/offset
// pairs from +8; a value's type at its offset and its first word after it.
constexpr size_t kSectionCount = 24;
constexpr size_t kSectionList = 28;
constexpr size_t kSectionEntry = 20;
constexpr uint32_t kMaxProperties = 100;
constexpr uint32_t kMaxDictionary = 10;
constexpr size_t kMaxName = 20;
// Streams larger than this are not property sets of a document.
constexpr uint32_t kMaxStream = 1u << 20;

// Variant type codes with a text form here; a value of another type gives empty text and so no
// paragraph.
constexpr uint32_t kVtI2 = 2, kVtI4 = 3, kVtBstr = 8, kVtBool = 11, kVtLpstr = 30, kVtLpwstr = 31;

// Only a view: the stream's bytes must outlive it.
struct Bytes {
  std::string_view b;
  // `n` is compared with what is left after `at`, because `at + n` could wrap around.
  bool Has(uint64_t at, uint64_t n) const { return at <= b.size() && n <= b.size() - at; }
  uint32_t U32(uint64_t at) const {
    if (!Has(at, 4)) return 0;
    return LoadLe32(b.data() + at);
  }
};

// The same identifier means different things in the two streams: 2 is the title in one and the
// category in the other. An empty result makes the caller skip the property.
std::string_view Builtin_Name(uint32_t id, bool document_summary) {
  if (!document_summary) {
    switch (id) {
      case 2: return "Title";
      case 3: return "Subject";
      case 4: return "Author";
      case 5: return "Keywords";
      case 6: return "Comments";
      default: return {};
    }
  }
  switch (id) {
    case 2: return "Category";
    case 14: return "Manager";
    case 15: return "Company";
    default: return {};
  }
}

// A byte string up to its NUL, at most the value maximum.
std::string Cut_String(std::string_view s) {
  s = s.substr(0, std::min(s.size(), kOleValueMax));
  const size_t nul = s.find('\0');
  return std::string(s.substr(0, nul));
}

// The caller must have checked that 8 bytes lie at `at`, the type and the first word. That word is
// the value itself for numbers and the length for strings.
std::string Value_Text(const Bytes& in, uint64_t at) {
  const uint32_t type = in.U32(at);
  const uint32_t first = in.U32(at + 4);
  switch (type) {
    // Only the low 16 bits count, and they are signed: 0x1FFFF gives -1.
    case kVtI2: return std::to_string(static_cast<int16_t>(first & 0xFFFF));
    case kVtI4: return std::to_string(static_cast<int32_t>(first));
    case kVtBool: return (first & 1) ? "Yes" : "No";
    case kVtBstr:
    case kVtLpstr: {
      // A length beyond the end is cut to the bytes that remain. The inner minimum keeps the
      // subtraction from going below zero.
      const uint64_t n = std::min<uint64_t>(first, in.b.size() - std::min<uint64_t>(in.b.size(), at + 8));
      return in.Has(at + 8, n) ? Cut_String(in.b.substr(at + 8, n)) : std::string();
    }
    case kVtLpwstr: {
      // The length counts 16-bit characters, so it is limited to 3000 of them and then to half the
      // bytes that remain.
      uint64_t n = std::min<uint64_t>(first, kOleValueMax);
      n = std::min<uint64_t>(n, (in.b.size() - std::min<uint64_t>(in.b.size(), at + 8)) / 2);
      std::string_view wide = in.b.substr(at + 8, n * 2);
      // Steps by whole characters, so two zero bytes from neighbouring characters do not end the
      // text: 41 00 00 01 is two characters.
      for (size_t i = 0; i + 1 < wide.size(); i += 2)
        if (wide[i] == 0 && wide[i + 1] == 0) {
          wide = wide.substr(0, i);
          break;
        }
      std::string out;
      Charset_Convert("UTF-16LE", wide, &out);
      return out.substr(0, kOleValueMax);
    }
    default: return {};
  }
}

struct DictionaryEntry {
  uint32_t id;
  std::string name;
};

// Entries are packed without padding: "Checked" with its NUL has length 8, so the next entry
// begins 16 bytes later.
std::vector<DictionaryEntry> Read_Dictionary(const Bytes& in, uint64_t at) {
  std::vector<DictionaryEntry> out;
  const uint32_t count = std::min(in.U32(at), kMaxDictionary);
  at += 4;
  for (uint32_t i = 0; i < count && in.Has(at, 8); ++i) {
    const uint32_t id = in.U32(at);
    const uint32_t length = in.U32(at + 4);
    // Without a usable length the start of the next entry is unknown, so reading ends with the
    // names found so far.
    if (length < 1 || !in.Has(at + 8, length)) break;
    std::string name = Cut_String(in.b.substr(at + 8, length));
    if (name.size() > kMaxName) name.resize(kMaxName);
    out.push_back({id, name});
    at += 8 + uint64_t{length};
  }
  return out;
}

void Append_Paragraph(std::string& summary, std::string_view name, std::string_view value) {
  std::string p(name);
  p += ": ";
  p += value;
  p += static_cast<char>(kRcParaEnd);
  // A paragraph that does not fit is cut to the room left; once the summary is full, later ones
  // add nothing. `summary` must not be longer than the maximum on entry, or the subtraction wraps
  // around.
  if (summary.size() + p.size() <= kOleSummaryMax) summary += p;
  else summary.append(p, 0, kOleSummaryMax - summary.size());
}

}  // namespace

void Ole2_Read_Property_Set(std::string_view stream, bool is_document_summary, bool collect, bool get_title,
                            std::string& summary) {
  const Bytes in{stream};
  if (!in.Has(0, 4) || in.U32(0) != 0x0000FFFEu) return;
  const uint32_t sections = in.U32(kSectionCount);
  // Stops at the first list entry that is not wholly inside the stream, so a huge section count
  // cannot keep it running.
  for (uint64_t k = 0; k < sections && in.Has(kSectionList + k * kSectionEntry, kSectionEntry); ++k) {
    const uint64_t section = in.U32(kSectionList + k * kSectionEntry + 16);
    if (!in.Has(section, 8)) continue;
    const uint32_t count = std::min(in.U32(section + 4), kMaxProperties);
    // The pairs are gathered first because the dictionary, identifier 0, may stand anywhere among
    // them and its names are needed for all the others.
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (uint32_t i = 0; i < count && in.Has(section + 8 + 8 * uint64_t{i}, 8); ++i)
      pairs.emplace_back(in.U32(section + 8 + 8 * uint64_t{i}), in.U32(section + 12 + 8 * uint64_t{i}));
    std::vector<DictionaryEntry> dictionary;
    for (const auto& [id, offset] : pairs)
      if (id == 0) dictionary = Read_Dictionary(in, section + offset);
    for (const auto& [id, offset] : pairs) {
      if (id == 0) continue;
      std::string name;
      // A dictionary name goes before the built-in one, and the last entry for an identifier
      // counts.
      for (const DictionaryEntry& d : dictionary)
        if (d.id == id) name = d.name;
      if (name.empty()) name = Builtin_Name(id, is_document_summary);
      if (name.empty() || !in.Has(section + offset, 8)) continue;
      const std::string value = Value_Text(in, section + offset);
      if (get_title && Str_Upper(name).view() == "TITLE")
        Rdr().DocumentTitle = ShortString(std::string_view(value).substr(0, kOleTitleMax));
      if (collect && !value.empty()) Append_Paragraph(summary, name, value);
    }
  }
}

void Ole2_Read_Summary(TStgStorage storage, bool collect, bool get_title, std::string& summary) {
  for (const bool document : {false, true}) {
    TStgStream s = nullptr;
    // The summary stream comes first, so its paragraphs lead. The prefix is a separate literal
    // because D would otherwise be read as part of the \x escape.
    Stg_Open_Stream(storage, s, document ? "\x05" "DocumentSummaryInformation" : "\x05" "SummaryInformation");
    if (!s) continue;
    const uint64_t size = std::min<uint64_t>(Stg_Stream_Size(s), kMaxStream);
    std::string bytes(static_cast<size_t>(size), '\0');
    uint32_t got = 0;
    Stg_Stream_Read(s, bytes.data(), static_cast<uint32_t>(size), got);
    Stg_Release(s);
    bytes.resize(got);
    Ole2_Read_Property_Set(bytes, document, collect, get_title, summary);
  }
  if (collect && !summary.empty()) {
    // The separator is 55 characters long and is added whole or not at all, so a summary of more
    // than 4040 characters goes without it.
    std::string separator = "\r" + std::string(52, '-') + "\r\r";
    if (summary.size() + separator.size() <= kOleSummaryMax) summary += separator;
  }
}

}  // namespace kelm
