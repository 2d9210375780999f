/*
 * Builds a whole cabinet in memory and returns it as a byte string: the signature, eight zero
 * bytes, then one record per message in the order given. A record starts as a zero-filled head
 * whose fields are written at fixed offsets, and the counted strings and bodies that follow are
 * only appended. The message's kind picks the layout after the common strings, and the length
 * field is filled in last.
 */
#include "mailstore/test_support/fcabinet_builder.h"

#include "mailstore/files/fcabinet_file.h"
#include "platform/byte_order.h"

namespace kelm::mail::test {

namespace {

// One length byte, then the text: "abc" becomes 3, a, b, c, and an empty text a single zero byte.
void Str(std::string& s, const std::string& t) {
  s += static_cast<char>(t.size());
  s += t.substr(0, 255);
}

}  // namespace

std::string BuildFcabinet(const std::vector<CimMessage>& records, std::vector<uint32_t>* positions) {
  std::string file = std::string(kFcabSignature) + std::string(8, '\0');
  for (const CimMessage& m : records) {
    std::string r(kFcabSubject, '\0');
    r.replace(0, kFcabMarker.size(), kFcabMarker);
    r[kFcabFlags] = static_cast<char>(m.flags);
    // Replaces as many bytes as it inserts, so the head keeps its size and later offsets hold. A
    // long name is cut to leave at least one zero after it.
    r.replace(kFcabFolder, std::min(m.folder.size(), kFcabFolderSize - 1), m.folder.substr(0, kFcabFolderSize - 1));
    r[kFcabKind] = static_cast<char>(m.kind);
    for (int i = 0; i < 4; ++i) r[kFcabDate + i] = static_cast<char>(static_cast<uint32_t>(m.date) >> (8 * i) & 0xFF);
    Str(r, m.subject);
    Str(r, m.sender_name);
    Str(r, m.sender_address);
    Str(r, "unused1");
    Str(r, "unused2");
    Str(r, m.a);
    Str(r, m.b);
    r += std::string(2, '\0');
    if (m.kind == 2) {
      Str(r, "unused3");
      r += std::string(5, '\0');
      Str(r, m.p);
      Str(r, m.q);
      r += std::string(22, '\0');
      const std::string body = m.bodies.empty() ? std::string() : m.bodies[0];
      AppendLe32(r, static_cast<uint32_t>(body.size()));
      r += body;
    } else {
      Str(r, "unused4");
      // Kind 9 states its part count and part lines here; the bodies themselves follow the
      // recipients, in the same order.
      if (m.kind == 9) {
        AppendLe16(r, static_cast<uint32_t>(m.bodies.size()));
        for (size_t i = 0; i < m.bodies.size(); ++i) {
          r += std::string(5, '\0');
          Str(r, "unused5");
          Str(r, i < m.part_lines.size() ? m.part_lines[i] : std::string());
          r += '\0';
        }
      } else {
        r += '\0';
        Str(r, "unused6");
        Str(r, "unused7");
        r += '\0';
      }
      Str(r, "unused8");
      r += std::string(12, '\0');
      const auto first = m.recipients.empty() ? std::pair<std::string, std::string>() : m.recipients[0];
      Str(r, first.first);
      Str(r, first.second);
      r += std::string(3, '\0');
      // The first recipient is written outside the count: three recipients give a count of 2, none
      // or one gives 0.
      AppendLe16(r, m.recipients.size() > 1 ? static_cast<uint32_t>(m.recipients.size() - 1) : 0);
      for (size_t i = 1; i < m.recipients.size(); ++i) {
        Str(r, m.recipients[i].first);
        Str(r, m.recipients[i].second);
        r += std::string(3, '\0');
      }
      const size_t parts = m.kind == 1 ? std::min<size_t>(m.bodies.size(), 1) : m.bodies.size();
      for (size_t i = 0; i < parts; ++i) {
        AppendLe32(r, static_cast<uint32_t>(m.bodies[i].size()));
        r += m.bodies[i];
      }
      // Kind 1 carries a body length even without a body.
      if (m.kind == 1 && m.bodies.empty()) AppendLe32(r, 0);
    }
    // Only now is the record's size known. A length set in the message replaces the computed one
    // without changing the bytes written.
    const uint32_t length = m.length ? *m.length : static_cast<uint32_t>(r.size() - kFcabRecordOverhead);
    for (int i = 0; i < 4; ++i) r[kFcabLength + i] = static_cast<char>(length >> (8 * i) & 0xFF);
    if (positions) positions->push_back(static_cast<uint32_t>(file.size()));
    file += r;
  }
  return file;
}

}  // namespace kelm::mail::test
