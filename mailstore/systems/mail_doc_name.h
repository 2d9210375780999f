// Document names of mail items: exactly 250 characters, a display text at the
// start and the item's key at the end, as "   [" + escaped key + "]". The
// index stores these names as the items' paths, so their form never changes.
#pragma once

#include <string>
#include <string_view>

namespace kelm::mail {

constexpr size_t kDocNameLength = 250;
// The escaped key is cut here so that "   [" + key + "]" fits in the name.
constexpr size_t kDocKeyMax = kDocNameLength - 5;

// "[" becomes "/1" and "/" becomes "/2", so the key holds no "[".
std::string EscapeDocKey(std::string_view key);
// The reverse; a "/" before anything but "1" or "2" stays as it is.
std::string UnescapeDocKey(std::string_view escaped);

// The 250-character name of a display text and a key. A display text too
// long for the tail loses its end; an escaped key over 245 characters is cut
// (never inside an escape pair).
std::string MakeMailDocName(std::string_view display, std::string_view key);
// The key of a name: the text after the last "[" without the final "]",
// unescaped; empty when the name does not end in "]" or holds no "[".
std::string ExtractMailDocKey(std::string_view name);

// The text of a key that ends in an attachment mark "-N" (N decimal):
// true with the message key and N; false when there is no mark.
bool SplitAttachmentKey(std::string_view key, std::string* message_key, int* number);

}  // namespace kelm::mail
