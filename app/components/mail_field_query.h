// A field search of mail in the engine's query language: "x IN from",
// "x IN "to"", "x IN cc" and "x IN subject" (x a word, a quoted text or a
// bracketed group) become "FIELD n (x)", n the paragraph every mail road
// gives that header (From 1, To 2, CC 3, Subject 4). The engine's own IN
// takes any paragraph that begins with the header's name, so a body line
// "To be honest" counted as a To line, and the name itself was a hit.
#pragma once

#include <string>

namespace kelm {

// The header paragraph of a field name (from, to, cc, subject in any case,
// quoted or not); 0 for any other word.
int MailFieldParagraph(const std::string& name);

// The query with every mail field search written as its paragraph.
std::string MailFieldQuery(const std::string& query);

}  // namespace kelm
