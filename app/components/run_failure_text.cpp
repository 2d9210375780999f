/*
 * Rewrites the engine's text about failed index runs for the user. NativeFolderNames works alone
 * and restores the spelling of known folders. RunFailureText and RunFailureMark both ask
 * StoreUnread for the cause, so the long text and the short mark agree; RunNotReadText makes no
 * such test, as its caller already knows the cause.
 */
#include "app/components/run_failure_text.h"

#include <algorithm>
#include <cctype>

namespace kelm {

namespace {

// Works byte for byte, so the length stays the same and a position found in the upper-cased copy
// also fits the original.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string NativeFolderNames(std::string text, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    // A lone "/" would leave an empty form, which find matches at every position.
    if (folder.size() < 2) continue;
    // Without the last separator: the text goes on with "\" and a file name.
    const std::string native = folder.substr(0, folder.size() - 1);
    std::string windows = "C:" + native;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    for (const std::string& form : {Upper(windows), Upper(native)}) {
      for (size_t at = 0;;) {
        // Upper-cased afresh each round, because the replacement below changes the text.
        at = Upper(text).find(form, at);
        if (at == std::string::npos) break;
        size_t end = at + form.size();
        // The rest of the path: its separators become the system's.
        while (end < text.size() && text[end] != ' ' && text[end] != '"' && text[end] != '\'' && text[end] != '\n') {
          if (text[end] == '\\') text[end] = '/';
          ++end;
        }
        text.replace(at, form.size(), native);
        // Steps past the native name, which matches the search too and would otherwise be found
        // again without end.
        at += native.size();
      }
    }
  }
  return text;
}

namespace {

// Whether the engine's text of a failed run tells of a mail store it could
// not read.
bool StoreUnread(const std::string& engine_text) {
  const std::string upper = Upper(engine_text);
  return upper.find("NO MAIL FOLDER COULD BE OPENED") != std::string::npos ||
         upper.find("FAILED TO LOG ON") != std::string::npos || upper.find("KELM.MAL") != std::string::npos;
}

}  // namespace

std::string RunFailureMark(const std::string& engine_text) {
  return StoreUnread(engine_text) ? "Not updated: its mail store cannot be read" : "Not updated: the last update failed";
}

std::string RunFailureText(const std::string& store_caption, const std::string& engine_text) {
  if (StoreUnread(engine_text)) return RunNotReadText(store_caption, engine_text);
  return "The index of " + store_caption + " was not updated.\n\n" + engine_text;
}

std::string RunNotReadText(const std::string& store_caption, const std::string& last_line) {
  return "The index of " + store_caption +
         " was not updated: its mail store cannot be read. Check where the mail is with Mail Locations on the "
         "Tools menu of KELM:email.search, then update the index again.\n\n" +
         last_line;
}

}  // namespace kelm
