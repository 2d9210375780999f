/*
 * Turns a mail-ini file into the settings of the mail systems and back. Reading goes system by
 * system: a changed location or profile logs the system off, then the folders come either from
 * matching patterns against the live folder list or from the numbered keys; after that, empty
 * locations are filled from other mail programs' records. Writing uses the path stored by the last
 * read, so a read must come first. Patterns are not written back: what they matched is stored as
 * numbered keys.
 */
#include "mailstore/config/mail_ini.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/shared/wildcard.h"
#include "mailstore/ini_file.h"
#include "mailstore/short_string.h"
#include "platform/ini/ini_document.h"
#include "platform/ini/profile.h"
#include "platform/registry/registry.h"

namespace kelm::mail {

namespace {

constexpr std::string_view kMapiSection = "KELM MAPI";

std::string SectionOf(int kind) { return "KELM " + std::string(kMailSystemKinds[kind].name); }

// Copies rather than cutting in place: gcc 12 warns falsely (stringop-overflow)
// on resize() of a string moved in.
std::string Cut(std::string_view s) { return std::string(s.substr(0, kShortStringMax)); }

// A value as the system's profile functions give it: up to its first NUL,
// and at most a short string long.
std::string CutValue(std::string_view s) { return Cut(s.substr(0, s.find('\0'))); }

// Lower case of the single-byte Windows-1252 text (letters only).
std::string Lower(std::string_view s) {
  // The bytes are handled as unsigned, since a plain char may be negative above 0x7F and would
  // miss these ranges. 0xC4 becomes 0xE4 by adding 0x20; 0xD7 is left out because it is the
  // multiplication sign, not a letter.
  std::string out(s);
  for (char& ch : out) {
    const uint8_t c = static_cast<uint8_t>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
      ch = static_cast<char>(c + 0x20);
    } else if (c == 0x8A || c == 0x8C || c == 0x8E) {
      // These three letters lie outside the Latin-1 block, and their small forms are only 0x10
      // further on, so 0x8A becomes 0x9A.
      ch = static_cast<char>(c + 0x10);
    } else if (c == 0x9F) {
      ch = static_cast<char>(0xFF);
    }
  }
  return out;
}

// The folders of a system whose names match one of the comma-separated
// patterns, each once, in the system's order.
void SelectFolders(TMailState& state, int kind, std::string_view patterns) {
  TMailSystemSettings& s = state.MailSystems[kind];
  // A failed logon leaves the selection empty, because the caller cleared it just before. The
  // caller has also stored the new Dir and Profile by then.
  if (!EnsureLoggedOn(state, static_cast<TMailSystemKind>(kind))) return;
  const std::unique_ptr<TFolderList> list = s.System->GetFolderList();
  CollectUnread(state, static_cast<TMailSystemKind>(kind));
  // Empty stores are gathered before the null check below, so they are recorded even when the
  // system gives no list. The search keeps a store from being noted twice.
  for (const std::string& store : s.System->EmptyStores)
    if (std::find(state.empty_stores.begin(), state.empty_stores.end(), store) == state.empty_stores.end())
      state.empty_stores.push_back(store);
  if (!list) return;
  const std::string lowered = Lower(patterns);
  std::vector<std::string> tokens;
  // An empty token ends the list, because GetListToken gives the same answer for an empty token
  // and for one past the end. With "inbox,,drafts" only "inbox" is used.
  for (int n = 0;; ++n) {
    std::string t = GetListToken(n, lowered, ',');
    if (t.empty()) break;
    tokens.push_back(std::move(t));
  }
  for (int i = 0; i < list->Count(); ++i) {
    const TFolder* f = list->GetFolder(i);
    const std::string name = Lower(f->Name);
    for (const std::string& t : tokens) {
      if (Rule_Match_Wildcard(name, t)) {
        // The entry keeps the folder's own spelling; lower case serves the comparison only.
        // Stopping at the first match keeps a folder from being listed twice under "*,inbox".
        s.Folders.push_back(MakeFolderSpec(f->Name, f->Path));
        break;
      }
    }
  }
}

// A missing key, a missing value and a failed read all give an empty text, which callers take as a
// sign to try the next source.
std::string UserRegistryString(std::string_view key, std::string_view value) {
  plat::RegKey k;
  std::string out;
  if (k.Open(plat::RegRoot::kCurrentUser, key, plat::kRegRead) != plat::kRegOk) return {};
  if (!k.ReadString(value, &out)) return {};
  return out;
}

// The folder (with its trailing backslash) of the program that Eudora's
// command line names.
std::string EudoraFolder() {
  std::string line = UserRegistryString("\\Software\\Qualcomm\\Eudora\\Commandline", "Current");
  std::string file;
  if (!line.empty() && line[0] == '"') {
    const size_t close = line.find('"', 1);
    file = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  } else {
    file = line.substr(0, line.find(' '));
  }
  const size_t slash = file.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

// Tries the sources in a fixed order and returns the first text that is not empty: Netscape's ini
// file, Netscape's registry key, Eudora, then Internet Mail and News. The last one names a root,
// so C:\IMN becomes C:\IMN\Mail.
std::string DiscoverInternetDir() {
  const std::string netscape_ini = plat::WinIniGetString("Netscape", "INI");
  if (!netscape_ini.empty()) {
    std::string dir = TIniFile(netscape_ini).ReadString("Mail", "Mail Directory");
    if (!dir.empty()) return dir;
  }
  std::string dir = UserRegistryString("Software\\Netscape\\Netscape Navigator\\Mail", "Mail Directory");
  if (!dir.empty()) return dir;
  dir = EudoraFolder();
  if (!dir.empty()) return dir;
  dir = UserRegistryString("Software\\Microsoft\\Internet Mail and News", "Store Root");
  if (!dir.empty()) {
    if (dir.back() != '\\') dir += '\\';
    return dir + "Mail";
  }
  return {};
}

// The location a system ends up with, for telling a changed one.
std::string EffectiveDir(int kind, const std::string& dir) {
  return kind == kPublicMapi && dir != "NONE" ? "PUBLIC" : dir;
}

void CreateEmptyCfgBeside(const std::string& mal_path) {
  // The last three characters are replaced below, so a shorter path has nothing to work on and its
  // length would wrap around in the subtraction.
  if (mal_path.size() < 3) return;
  // A name in lower case ("kelm.mal") gets its companion in lower case too.
  const std::string_view ext = std::string_view(mal_path).substr(mal_path.size() - 3);
  const bool lower = std::all_of(ext.begin(), ext.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  const std::string cfg = mal_path.substr(0, mal_path.size() - 3) + (lower ? "cfg" : "CFG");
  bool exists = false;
  const std::string native = ResolveMailPath(cfg, &exists);
  // A companion that exists, also in another letter case, is left as it is. O_EXCL keeps that true
  // if the file appears between this check and the open.
  if (native.empty() || exists) return;
  int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // A failed write is ignored: the settings are already saved, and the companion does not change
  // the result of WriteMailIni.
  ssize_t ignored = write(fd, "\r\n", 2);
  (void)ignored;
  close(fd);
}

}  // namespace

// Walks past n separators; blanks are kept, so token 1 of "a, b" is " b".
std::string GetListToken(int n, std::string_view text, char separator) {
  size_t start = 0;
  for (int i = 0; i < n; ++i) {
    const size_t next = text.find(separator, start);
    if (next == std::string_view::npos) return {};
    start = next + 1;
  }
  const size_t end = text.find(separator, start);
  return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::string MakeFolderSpec(std::string_view name, std::string_view path) {
  // The cut takes from the end, so a long path loses its tail, and a name of 255 characters or
  // more leaves neither separator nor path.
  return Cut(std::string(name) + kFolderSeparator + std::string(path));
}

int ReadMailIni(TMailState& state, std::string_view path) {
  // Remembered even if the file turns out to be unreadable, since WriteMailIni writes to this
  // path.
  state.ini_path = std::string(path);
  state.listing = false;
  state.unread_letters.clear();
  state.unread_count = 0;
  state.empty_stores.clear();
  const TIniFile ini(path);
  state.mapi_logon_flags = ini.ReadInteger(kMapiSection, "MAPILogonFlags", kDefaultMapiLogonFlags);
  state.mapi_open_store_flags = ini.ReadInteger(kMapiSection, "MAPIOpenStoreFlags", kDefaultMapiOpenStoreFlags);
  for (int kind = 0; kind < kMailSystemCount; ++kind) {
    TMailSystemSettings& s = state.MailSystems[kind];
    // One pass over the section: a file of many numbered keys reads in time
    // proportional to its size.
    std::unordered_map<std::string, std::string> values;
    // Keys are lowered here, so the lookups below must use lower-case names. As emplace does not
    // replace, the first of several equal keys counts.
    for (auto& [key, value] : ini.ReadSectionValues(SectionOf(kind))) values.emplace(Lower(key), std::move(value));
    const auto value = [&values](const char* key) {
      const auto it = values.find(key);
      return it == values.end() ? std::string() : it->second;
    };
    const std::string dir = CutValue(value("dir"));
    const std::string profile = CutValue(value("profile"));
    // The process shares one set of systems: one logged on to another
    // location (another index's settings) must not serve this one.
    if (s.System && s.System->LoggedOn &&
        (EffectiveDir(kind, dir) != EffectiveDir(kind, s.Dir) || profile != s.Profile))
      s.System->Logoff();
    s.Dir = dir;
    s.Profile = profile;
    s.Attachments = plat::ini::ParseInt(value("attachments"), 0) != 0;
    s.Folders.clear();
    const std::string patterns = CutValue(value("folders"));
    // A Folders line takes precedence and the numbered keys are then not looked at, even if the
    // patterns match nothing or there is no system to ask.
    if (!patterns.empty()) {
      if (s.System) SelectFolders(state, kind, patterns);
    } else {
      // Numbering starts at 1 and ends at the first missing or empty key, so keys 1, 2 and 4 give
      // two folders.
      for (int n = 1;; ++n) {
        std::string spec = CutValue(value(std::to_string(n).c_str()));
        if (spec.empty()) break;
        s.Folders.push_back(std::move(spec));
      }
    }
    // Unread mail is noted only for a system the file asks for, be it by patterns that matched
    // nothing or by numbered folders.
    const bool wanted = !patterns.empty() || !s.Folders.empty();
    if (wanted && s.System && s.System->LoggedOn && s.LogonIncomplete) NoteUnread(state, static_cast<TMailSystemKind>(kind));
  }
  std::string& public_dir = state.MailSystems[kPublicMapi].Dir;
  if (public_dir != "NONE") public_dir = "PUBLIC";
  std::string& cserve_dir = state.MailSystems[kCompuServe].Dir;
  if (cserve_dir.empty()) cserve_dir = CutValue(plat::ProfileGetString("CSERVE.INI", "general", "cserve"));
  std::string& inet_dir = state.MailSystems[kInternet].Dir;
  if (inet_dir.empty()) inet_dir = CutValue(DiscoverInternetDir());
  return ini.ReadError();
}

int WriteMailIni(TMailState& state) {
  TIniFile ini(state.ini_path);
  for (int kind = 0; kind < kMailSystemCount; ++kind) {
    const TMailSystemSettings& s = state.MailSystems[kind];
    std::vector<std::pair<std::string, std::string>> values;
    if (!s.Dir.empty()) values.emplace_back("Dir", s.Dir);
    if (!s.Profile.empty()) values.emplace_back("Profile", s.Profile);
    // Without a system to ask, the three kinds named here decide, so the key is written the same
    // way when only the settings are loaded.
    const bool attachments = s.System ? s.System->SupportsAttachments()
                                      : kind == kMapi || kind == kPublicMapi || kind == kOutlookExpress5;
    if (attachments) values.emplace_back("Attachments", s.Attachments ? "1" : "0");
    for (size_t n = 0; n < s.Folders.size(); ++n) values.emplace_back(std::to_string(n + 1), s.Folders[n]);
    // Removes the section named without the "KELM " prefix, so its settings do not stay in the
    // file beside the current ones.
    ini.EraseSection(kMailSystemKinds[kind].name);
    ini.ReplaceSection(SectionOf(kind), values);
  }
  // The flags share the MAPI section, so they must be added after ReplaceSection, which would drop
  // them. A default value is left out, and reading supplies it again.
  if (state.mapi_logon_flags != kDefaultMapiLogonFlags)
    ini.WriteInteger(kMapiSection, "MAPILogonFlags", state.mapi_logon_flags);
  if (state.mapi_open_store_flags != kDefaultMapiOpenStoreFlags)
    ini.WriteInteger(kMapiSection, "MAPIOpenStoreFlags", state.mapi_open_store_flags);
  const int err = ini.UpdateFile();
  if (err == 0) CreateEmptyCfgBeside(state.ini_path);
  return err;
}

}  // namespace kelm::mail
