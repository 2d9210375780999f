/*
 * Rewrites mail field searches in place, from left to right. At an IN outside quotes the scan
 * reads the field name to its right, OperandStart walks left to find what the IN applies to, and
 * the whole stretch is replaced by a FIELD clause. Where the name is no mail field or a part is
 * not found, the text stays as typed.
 */
#include "app/components/mail_field_query.h"

#include <cctype>

#include "app/components/text_routines.h"

namespace kelm {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool Ends(char c) { return IsBlank(c) || c == '(' || c == ')' || c == '"'; }

// Start of the operand that ends just before `end` (blanks skipped): a
// bracketed group, a quoted text or a word; npos when there is none.
size_t OperandStart(const std::string& q, size_t end) {
  while (end > 0 && IsBlank(q[end - 1])) --end;
  if (end == 0) return std::string::npos;
  const char last = q[end - 1];
  if (last == ')') {
    // Counts brackets backwards, so a nested group is taken whole; without a matching opening
    // bracket there is no operand.
    int depth = 0;
    for (size_t i = end; i-- > 0;) {
      if (q[i] == ')') ++depth;
      if (q[i] == '(' && --depth == 0) return i;
    }
    return std::string::npos;
  }
  if (last == '"') {
    // A quote at position 0 has no partner, and end - 2 would wrap around there.
    const size_t open = end >= 2 ? q.rfind('"', end - 2) : std::string::npos;
    return open;
  }
  size_t i = end;
  while (i > 0 && !Ends(q[i - 1])) --i;
  return i;
}

}  // namespace

int MailFieldParagraph(const std::string& name) {
  std::string n = name;
  if (n.size() >= 2 && n.front() == '"' && n.back() == '"') n = n.substr(1, n.size() - 2);
  if (SameText(n, "from")) return 1;
  if (SameText(n, "to")) return 2;
  if (SameText(n, "cc")) return 3;
  if (SameText(n, "subject")) return 4;
  return 0;
}

std::string MailFieldQuery(const std::string& query) {
  std::string q = query;
  bool quoted = false;
  for (size_t i = 0; i + 2 < q.size(); ++i) {
    if (q[i] == '"') quoted = !quoted;
    // IN must stand as a word of its own: in "within from" the h before it rules it out.
    if (quoted || (i > 0 && !Ends(q[i - 1])) || !SameText(q.substr(i, 2), "in") || !IsBlank(q[i + 2])) continue;
    // The field name after IN.
    size_t name = i + 2;
    while (name < q.size() && IsBlank(q[name])) ++name;
    size_t name_end = name;
    if (name_end < q.size() && q[name_end] == '"') {
      const size_t close = q.find('"', name_end + 1);
      if (close == std::string::npos) continue;
      name_end = close + 1;
    } else {
      while (name_end < q.size() && !Ends(q[name_end])) ++name_end;
    }
    const int paragraph = MailFieldParagraph(q.substr(name, name_end - name));
    const size_t start = paragraph ? OperandStart(q, i) : std::string::npos;
    if (start == std::string::npos) continue;
    std::string operand = Trim(q.substr(start, i - start));
    if (operand.front() != '(') operand = "(" + operand + ")";
    const std::string field = "FIELD " + std::to_string(paragraph) + " " + operand;
    q.replace(start, name_end - start, field);
    // Continues after the new clause: "castro in from" becomes 16 characters from 0, so i is 15
    // and the loop goes on at 16.
    i = start + field.size() - 1;
  }
  return q;
}

}  // namespace kelm
