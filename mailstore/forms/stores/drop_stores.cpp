/*
 * Keeps the table of stores in one process-wide state, loads it from the settings file and saves
 * it there, and does the file work of a store: making folders, choosing free names, numbering,
 * counting and deleting. ReadStoreList comes first, since it settles the root folder through
 * CreateStore before it fills the table, and private store folders are placed under that root. The
 * other functions name a store by its number in the table, counted from 1. Engine calls depend on
 * OpenStoreEngine having succeeded.
 */
#include "mailstore/forms/stores/drop_stores.h"

#include <limits.h>
#include <stdlib.h>

#include <QApplication>
#include <algorithm>
#include <QMessageBox>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mailstore/forms/stores/create_window.h"
#include "mailstore/forms/stores/display_path.h"
#include "mailstore/forms/controls/win1252_text.h"
#include "mailstore/ini_file.h"
#include "mailstore/native_path.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/find.h"
#include "platform/fs/path_resolve.h"
#include "platform/ini/ini_document.h"
#include "platform/ini/profile.h"
#include "platform/registry/atomic_write.h"
#include "platform/win/message_box.h"

namespace kelm::forms {

namespace {

constexpr char kGeneralSection[] = "Store General";
constexpr char kIndexListEntry[] = "KELM Knowledge Drophold";

// An empty member means that the real dialog is used.
TStoreUi g_ui;

std::string StoreSection(int n) { return "Store " + std::to_string(n); }

// The native path of a Windows-form path whose folder exists (the last
// component in any case); empty when the folder is missing.
std::string NativeFor(std::string_view win_path, bool* exists = nullptr) {
  std::string native;
  bool found = false;
  // kCreate accepts a missing last component, so a file still to be written resolves as well, and
  // found tells the two cases apart. After an error native is cleared, so that no partial path
  // gets out.
  if (plat::ResolvePath(win_path, plat::ResolveMode::kCreate, &native, &found) != 0) native.clear();
  if (exists) *exists = !native.empty() && found;
  return native;
}

bool EntryExists(std::string_view win_path) {
  bool exists = false;
  NativeFor(win_path, &exists);
  return exists;
}

// The Windows form of a native folder, ending in "\"; empty outside every mapping.
std::string WinFolder(const std::string& native) {
  if (native.empty()) return {};
  const auto win = plat::NativeToWin(native);
  return win ? mail::WithBackslash(*win) : std::string();
}

// The "Windows folder": where profile files named without a folder lie.
std::string WindowsFolderWin() { return WinFolder(plat::ProfileFolder()); }

// A result of false leaves out unchanged, so a caller that starts with an empty string can treat a
// missing file as an empty one.
bool ReadTextFile(std::string_view win_path, std::string* out) {
  bool exists = false;
  const std::string native = NativeFor(win_path, &exists);
  if (!exists) return false;
  FILE* f = std::fopen(native.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char buf[4096];
  size_t n;
  // The files read here are a few lines; a runaway file is read no further.
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && out->size() < (1u << 24)) out->append(buf, n);
  std::fclose(f);
  return true;
}

// Fails when the folder is missing, which is why WriteStoreConfig makes it first. The replacement
// is atomic: a reader finds the old content or the new, not a part of it.
bool WriteTextFile(std::string_view win_path, std::string_view bytes) {
  const std::string native = NativeFor(win_path);
  if (native.empty()) return false;
  return plat::ReplaceFileAtomically(native, bytes, 0644, /*keep_mode=*/true) == 0;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
      // The end of the text closes a line just when characters are left over. So "a\r\nb\n" gives
      // "a" and "b" without an empty third line, while blank lines in between are kept.
      if (i < text.size() || start < i) lines.emplace_back(text.substr(start, i - start));
      if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  return lines;
}

// Folds the letters a to z alone, independent of the locale; other bytes must match exactly.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// The folder part of a mask: everything up to its last "\" or "/".
std::string MaskFolder(std::string_view mask) {
  const size_t p = mask.find_last_of("\\/");
  return p == std::string_view::npos ? std::string() : std::string(mask.substr(0, p + 1));
}

// The real native path of an existing folder, without a trailing "/"
// (the file-system root stays "/"); empty when it does not exist.
std::string RealFolder(std::string_view folder) {
  std::string native;
  if (!mail::NativeExistingPath(folder, &native)) return {};
  char buf[PATH_MAX];
  // realpath resolves symbolic links, so Inside compares where folders really lie and not how they
  // are spelled.
  if (!realpath(native.c_str(), buf)) return {};
  return buf;
}

// a lies in b or is b (both real paths).
bool Inside(const std::string& a, const std::string& b) {
  // An empty path lies in nothing and holds nothing. The test for the separator keeps "/a/bc" out
  // of "/a/b", although its text starts the same.
  if (a.empty() || b.empty()) return false;
  if (b == "/") return true;
  return a == b || (a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/');
}

int DefaultMessage(const std::string& text, const std::string& caption, unsigned type) {
  // Qt widgets need a QApplication; without one the question goes to the platform layer.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    return plat::MessageBox(0, text.c_str(), caption.c_str(), type);
  QMessageBox box;
  box.setWindowTitle(FromDisplayText(caption));
  box.setText(FromDisplayText(text));
  // As in the Win32 MessageBox, bits 4 to 7 of type choose the icon and the low four bits the
  // buttons.
  switch (type & 0xF0) {
    case plat::MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case plat::MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case plat::MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case plat::MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  struct Button {
    QMessageBox::StandardButton button;
    int id;
  };
  std::vector<Button> buttons;
  switch (type & 0x0F) {
    case plat::MB_OKCANCEL: buttons = {{QMessageBox::Ok, plat::IDOK}, {QMessageBox::Cancel, plat::IDCANCEL}}; break;
    case plat::MB_YESNO: buttons = {{QMessageBox::Yes, plat::IDYES}, {QMessageBox::No, plat::IDNO}}; break;
    case plat::MB_YESNOCANCEL:
      buttons = {{QMessageBox::Yes, plat::IDYES}, {QMessageBox::No, plat::IDNO}, {QMessageBox::Cancel, plat::IDCANCEL}};
      break;
    default: buttons = {{QMessageBox::Ok, plat::IDOK}}; break;
  }
  QMessageBox::StandardButtons set;
  for (const Button& b : buttons) set |= b.button;
  box.setStandardButtons(set);
  // The first button is OK or Yes, so Enter confirms.
  box.setDefaultButton(buttons.front().button);
  const int pressed = box.exec();
  for (const Button& b : buttons)
    if (pressed == b.button) return b.id;
  // Closed without a button: the answer that does nothing.
  return buttons.size() > 1 ? (buttons.back().id) : plat::IDOK;
}

}  // namespace

// --- State -------------------------------------------------------------------------

TDropState& DropState() {
  // Made on first use and kept until the process ends; the reference stays valid throughout.
  static TDropState state;
  return state;
}

// 0 and numbers out of range give null, so callers can pass an empty selection straight in. The
// pointer leads into the vector: adding, erasing or reloading stores makes it invalid.
TStore* StoreAt(int n) {
  auto& stores = DropState().stores;
  return n >= 1 && n <= static_cast<int>(stores.size()) ? &stores[static_cast<size_t>(n - 1)] : nullptr;
}

int StoreCount() { return static_cast<int>(DropState().stores.size()); }

// --- Field specs ----------------------------------------------------------------------

TFieldSpec DecodeFieldSpec(std::string_view spec) {
  // With | for the separator, "Date Added: |D+|" gives the label "Date Added: ", kind D and flag
  // true, and is not mandatory as no M follows. A spec without a separator is all label and keeps
  // the default kind.
  TFieldSpec f;
  const size_t sep = spec.find(kFieldSeparator);
  if (sep == std::string_view::npos) {
    f.label = std::string(spec);
    return f;
  }
  f.label = std::string(spec.substr(0, sep));
  const std::string_view tail = spec.substr(sep + 1, kMaxFieldSpecTail);
  if (tail.empty()) return f;
  f.kind = tail[0];
  if ((f.kind == 'N' || f.kind == 'D') && tail.size() > 1 && tail[1] == '+') f.flag = true;
  if (f.kind == 'P') {
    // The choices run from behind the P to the next separator, or to the end if there is none. For
    // the tail "PA;B|M" end is 4, so three characters are taken: "A;B".
    const size_t end = tail.find(kFieldSeparator, 1);
    f.choices = std::string(tail.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
  }
  f.mandatory = tail.find(std::string{kFieldSeparator, 'M'}) != std::string_view::npos;
  return f;
}

// A kind outside N, D, P and L is written as T, so a label decoded without a kind comes back as
// free form. The flag is written for N and D alone, matching what DecodeFieldSpec reads.
std::string EncodeFieldSpec(const TFieldSpec& field) {
  // A separator inside the label or the choices would end them early.
  auto clean = [](std::string t) {
    t.erase(std::remove(t.begin(), t.end(), kFieldSeparator), t.end());
    return t;
  };
  std::string s = clean(field.label);
  s += kFieldSeparator;
  switch (field.kind) {
    case 'N':
    case 'D':
      s += field.kind;
      if (field.flag) s += '+';
      break;
    case 'P':
      s += 'P';
      s += clean(field.choices);
      break;
    case 'L':
      s += 'L';
      break;
    default:
      s += 'T';
      break;
  }
  s += kFieldSeparator;
  if (field.mandatory) s += 'M';
  // The cut falls at the end, so in an overlong spec the mandatory mark is the first thing to go.
  if (s.size() > kMaxFieldSpec) s.resize(kMaxFieldSpec);
  return s;
}

// Empty items are kept: "A;;B" gives three, and an empty string gives one empty item.
std::vector<std::string> SplitChoices(std::string_view choices) {
  std::vector<std::string> items;
  size_t start = 0;
  for (size_t i = 0; i <= choices.size(); ++i) {
    if (i == choices.size() || choices[i] == ';') {
      items.emplace_back(choices.substr(start, i - start));
      start = i + 1;
    }
  }
  return items;
}

std::string KindDisplayName(char kind) {
  switch (kind) {
    case 'T': return "Free Form";
    case 'L': return "Long Free Form";
    case 'N': return "Numeric";
    case 'D': return "Date";
    case 'P': return "Pick List";
    default: return {};
  }
}

// --- Files --------------------------------------------------------------------------

const std::vector<std::string>& StoreConfigLines() {
  static const std::vector<std::string> lines = {
      std::string("NAME KELM ") + kDropholdTitle,
      "",
      "FORMATS  AMIPRO ASCII SOURCE HTML EXCEL RTF MSWORD WINWORD MULTIMATE XYWRITE SGML",
      "FORMATS  PDF POWERPOINT SPREADSHEET WINWRITE WORDPERFECT WORDSTAR4 WORDSTAR5",
      "",
      "Concurrent Set",
      "AnnotationIndexing Set",
      "",
      "UNDER HERE",
      "   AUTO **\\*.*  ",
  };
  return lines;
}

std::string IndexListPath() {
  // The engine's application-data folder: the XDG data folder.
  std::string data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    data = xdg;
  else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    data = std::string(home) + "/.local/share";
  // WinFolder gives an empty string for a folder outside the drive mappings, and the Windows
  // folder is tried next. If that is not mapped either, the result is empty and WriteStoreConfig
  // leaves the list alone.
  std::string base = WinFolder(data);
  if (base.empty()) base = WindowsFolderWin();
  if (base.empty()) return {};
  return base + "KELM Text Retrieval\\KELM Indexes\\KELM.DB";
}

std::string IndexListLine(std::string_view folder) {
  std::string line(folder);
  if (line.find(' ') != std::string::npos) line = "\"" + line + "\"";
  return line + " " + kIndexListEntry;
}

std::string ProposedRootFolder() {
  std::string docs = WinFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString());
  if (docs.empty()) docs = WindowsFolderWin();
  return docs + kRootFolderName;
}

// --- User interface hooks -----------------------------------------------------------------

TStoreUi SetStoreUiForTests(TStoreUi ui) {
  // The former hooks are returned so that a test can put them back.
  TStoreUi old = std::move(g_ui);
  g_ui = std::move(ui);
  return old;
}

// Questions and notices of the stores come through here, so one hook can answer them without a
// window.
int StoreMessage(const std::string& text, const std::string& caption, unsigned type) {
  return g_ui.message ? g_ui.message(text, caption, type) : DefaultMessage(text, caption, type);
}

// --- Operations ---------------------------------------------------------------------------

void MakeStoreDir(std::string_view folder) {
  std::string f(folder);
  while (f.size() > 1 && (f.back() == '\\' || f.back() == '/')) f.pop_back();
  if (f.empty()) return;
  // Missing parents are made too: a root typed into the dialog may lie
  // several folders deep.
  std::string native;
  if (plat::FullWinPath(f, &native) != 0) return;
  // The first backslash ends the drive, which is not created. For C:\root\S the loop then tries
  // C:\root and, when no further backslash is found, the whole path. Errors are not reported; a
  // later write into the folder shows them.
  size_t p = native.find('\\');
  while (p != std::string::npos) {
    p = native.find('\\', p + 1);
    const std::string part = native.substr(0, p);
    if (!plat::DirectoryExists(part)) plat::CreateDirectory(part);
  }
}

// The result tells whether the configuration file was written; the entry in the index list is
// extra and cannot make it false.
bool WriteStoreConfig(const std::string& folder) {
  MakeStoreDir(folder);
  const std::string dir = mail::WithBackslash(folder);
  std::string text;
  for (const std::string& line : StoreConfigLines()) text += line + "\r\n";
  if (!WriteTextFile(dir + kStoreConfigFile, text)) {
    StoreMessage("Error writing configuration file in " + DisplayPath(dir), kDropholdTitle, plat::MB_OK | plat::MB_ICONERROR);
    return false;
  }
  const std::string list = IndexListPath();
  if (list.empty()) return true;
  const std::string line = IndexListLine(dir);
  const std::string prefix = line.substr(0, line.size() - std::strlen(kIndexListEntry));
  std::string old;
  ReadTextFile(list, &old);
  for (const std::string& l : SplitLines(old))
    if (StartsWithNoCase(l, prefix)) return true;
  MakeStoreDir(MaskFolder(list));
  // A last line without a line end would otherwise run together with the new one.
  if (!old.empty() && old.back() != '\n' && old.back() != '\r') old += "\r\n";
  WriteTextFile(list, old + line + "\r\n");  // errors on the list are ignored
  return true;
}

// An existing root is taken as it is, without a question and without writing its configuration
// file. Otherwise the user is asked until a folder works or the dialog is given up, which leaves
// state.root empty. No store is made here.
void CreateStore(std::string root) {
  auto& state = DropState();
  if (root.empty() || !plat::DirectoryExists(root)) {
    std::string proposal = ProposedRootFolder();
    for (;;) {
      const std::optional<std::string> answer = g_ui.ask_root ? g_ui.ask_root(proposal) : AskStoreRoot(proposal);
      if (!answer || Trim(*answer).empty()) {
        // An earlier round may have set root before it failed or was declined, so giving up has to
        // clear it.
        root.clear();
        break;
      }
      // The next round proposes what was typed, so the user can correct it.
      proposal = *answer;
      std::string full;
      if (plat::FullWinPath(Trim(*answer), &full) != 0) continue;
      root = mail::WithBackslash(full);
      if (EntryExists(root + kStoreConfigFile)) {
        char text[600];
        std::snprintf(text, sizeof text, "KELM index already exists in %s\r\rAre you sure you want to over-write it ?",
                      DisplayPath(root).c_str());
        if (StoreMessage(text, kDropholdTitle, plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES) continue;
      }
      if (WriteStoreConfig(root)) break;
    }
  }
  state.root = root.empty() ? std::string() : mail::WithBackslash(root);
}

// Returns a free name under the root but does not make the folder, so the caller must make it
// before asking again, or a similar name gets the same folder. Without a root, or with all
// candidates taken, the result is empty.
std::string MakePrivateStoreDir(std::string_view name) {
  const std::string& root = DropState().root;
  if (root.empty()) return {};
  MakeStoreDir(root);
  std::string letters;
  for (char c : name.substr(0, 100)) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') letters += c;
  }
  if (letters.empty()) letters = "STORE";
  if (letters.size() > 8) letters.resize(8);
  if (!EntryExists(root + letters)) return root + letters + "\\";
  for (int i = 1; i <= 99; ++i) {
    // Dropping a letter when the number gains a digit keeps the name within eight characters:
    // USEFULFA is followed by USEFULF1 to USEFULF9, then USEFUL10 to USEFUL99.
    if ((i == 1 || i == 10) && !letters.empty()) letters.pop_back();
    const std::string candidate = root + letters + std::to_string(i);
    if (!EntryExists(candidate)) return candidate + "\\";
  }
  return {};
}

// The file holds the last number given out, so a file with 41 gives 42 and then holds 42. A
// missing or empty file, or a negative number, starts at 1. A store without a folder gets "1" each
// time, and nothing is written.
std::string NextStoreSequence(int store) {
  const TStore* s = StoreAt(store);
  if (!s || s->Dir.empty()) return "1";
  const std::string file = mail::WithBackslash(s->Dir) + kSequenceFile;
  int64_t number = 1;
  std::string text;
  if (ReadTextFile(file, &text)) {
    const std::vector<std::string> lines = SplitLines(text);
    const int32_t last = lines.empty() ? 0 : plat::ini::ParseInt(Trim(lines[0]), 0);
    number = static_cast<int64_t>(last < 0 ? 0 : last) + 1;
    // The sum is made in 64 bits, so that after 2147483647 it can be seen to leave the 32-bit
    // range and starts again at 1.
    if (number > INT32_MAX) number = 1;
  }
  WriteTextFile(file, std::to_string(number) + "\r\n");
  return std::to_string(number);
}

// Gives a full path that is free at the time of the call, without creating the file. The result is
// empty for an unknown store, for one without a folder, or when the numbers run out.
std::string MakeStoreFileName(std::string_view title, std::string_view ext, int store) {
  const TStore* s = StoreAt(store);
  if (!s || s->Dir.empty()) return {};
  std::string e(ext);
  if (e.empty()) e = ".TXT";
  if (e[0] != '.') e = "." + e;

  // A carriage return after the fifth character ends the title; the filer
  // hands text over in CR LF lines, so a lone LF is a character like any other.
  std::string t = Trim(title);
  const size_t brk = t.find('\r');
  // "Notes\rmore" has its return at index 5 and becomes "Notes". In "ab\r\ncd" it is at index 2,
  // so nothing is cut: the return turns into a blank, the line feed is dropped, and kept becomes
  // "ab cd".
  if (brk != std::string::npos && brk >= 5) t.resize(brk);
  std::string kept;
  for (char c : t) {
    if (c == '\r') c = ' ';
    const bool keep = c == ' ' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Runs of blanks shrink to one, also where dropped characters stood between them.
    if (keep && !(c == ' ' && !kept.empty() && kept.back() == ' ')) kept += c;
  }
  std::string base = Trim(kept);
  if (base.size() > 30) base.resize(30);
  // Cut before the last blank, so that no word is left cut in two; a base
  // without a blank is one word and stays whole.
  const size_t blank = base.rfind(' ');
  if (blank != std::string::npos) base = Trim(base.substr(0, blank));

  const std::string dir = mail::WithBackslash(s->Dir);
  std::string number;
  for (int next = 2; next <= 100000; ++next) {
    const std::string candidate = dir + base + number + e;
    if (!EntryExists(candidate)) return candidate;
    // The base gives up a letter each time the number grows by a digit, so a base of ten letters
    // stays at ten characters: nine and "2", then eight and "10". While base and number are under
    // eight characters together, the name may grow instead.
    if ((next == 2 || next == 10 || next == 100 || next == 1000) && base.size() + number.size() >= 8 && base.size() > 1)
      base.pop_back();
    number = std::to_string(next);
  }
  return {};
}

// Folders matching the mask count too, names with a leading dot do not. A mask that finds nothing
// gives 0.
int CountStoreFiles(std::string_view mask) {
  plat::FindEntry entry;
  int32_t handle = 0;
  int count = 0;
  if (plat::FindFirst(mask, plat::kAttrAnyFile, &entry, &handle) != 0) return 0;
  do {
    if (!entry.name.empty() && entry.name[0] != '.') ++count;
  } while (plat::FindNext(handle, &entry) == 0);
  plat::FindClose(handle);
  return count;
}

// Refuses a folder that is missing, that is the file-system root, or that contains or equals the
// home folder, the drophold's root or the state's home folder. The comparison runs on real paths,
// so a link to such a folder is refused as well.
bool IsWipeableStoreDir(std::string_view folder) {
  const std::string real = RealFolder(Trim(folder));
  if (real.empty() || real == "/") return false;
  auto refuses = [&](const std::string& other) { return !other.empty() && Inside(other, real); };
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    char buf[PATH_MAX];
    if (realpath(home, buf) && refuses(buf)) return false;
  }
  const TDropState& state = DropState();
  if (refuses(RealFolder(state.root))) return false;
  if (refuses(RealFolder(state.home))) return false;
  // Nor a folder that holds the files of more than one store.
  int stores = 0;
  for (const TStore& s : state.stores)
    if (!s.Dir.empty() && Inside(RealFolder(s.Dir), real)) ++stores;
  // The store being deleted counts as one. With stores in C:\A and C:\A\B, wiping C:\A finds two
  // and is refused, while C:\A\B finds one and is allowed; two stores sharing a folder block each
  // other.
  return stores <= 1;
}

// The folder is checked here again, so the rule holds for callers that skip the check. False means
// refused; true does not promise that each file could be deleted. Subfolders and names with a
// leading dot stay.
bool DeleteStoreFiles(std::string_view mask) {
  const std::string folder = MaskFolder(mask);
  if (!IsWipeableStoreDir(folder)) return false;
  // The names are collected first, so that the search does not run over a folder that is changing.
  std::vector<std::string> names;
  plat::FindEntry entry;
  int32_t handle = 0;
  if (plat::FindFirst(mask, plat::kAttrAnyFile & ~plat::kAttrDirectory, &entry, &handle) == 0) {
    do {
      if (!entry.name.empty() && entry.name[0] != '.' && !(entry.attributes & plat::kAttrDirectory))
        names.push_back(entry.name);
    } while (plat::FindNext(handle, &entry) == 0);
    plat::FindClose(handle);
  }
  for (const std::string& name : names) plat::DeleteFile(folder + name);
  return true;
}

// Replaces the whole table, so pointers from StoreAt are invalid afterwards. It can open dialogs,
// when the root is missing or the default stores are made.
void ReadStoreList() {
  auto& state = DropState();
  mail::TIniFile ini(plat::ProfilePath(kStoreListFile));

  // The limits keep the bar from lying beyond the right or lower edge: with a screen 1024 wide and
  // a bar of 64, a saved 1200 becomes 960. Smaller values are kept as read.
  const int32_t def_left = state.screen_width - state.bar_width;
  const int32_t def_top = state.screen_height - state.bar_height;
  state.left = ini.ReadInteger(kGeneralSection, "Left", def_left);
  if (state.left > def_left) state.left = def_left;
  state.top = ini.ReadInteger(kGeneralSection, "Top", def_top);
  if (state.top > def_top) state.top = def_top;

  const std::string root = ini.ReadString(kGeneralSection, "Default Root");
  state.display_done_message = ini.ReadBool(kGeneralSection, "Display Done Message", true);
  state.stay_on_top = ini.ReadBool(kGeneralSection, "Stay On Top", true);
  // Must come before the stores are read, because MakePrivateStoreDir needs state.root.
  CreateStore(root);

  state.stores.clear();
  for (int n = 1;; ++n) {
    const std::string section = StoreSection(n);
    const std::string name = ini.ReadString(section, "Name");
    // The first section without a name ends the list, so the numbers must have no gap: with Store
    // 1 and Store 3 in the file, just the first is read. The fields below follow the same rule.
    if (name.empty()) break;
    // Stores beyond the limit are passed over and do not enter the table.
    if (StoreCount() >= kMaxStores) continue;
    TStore store;
    store.Name = name;
    store.Dir = Trim(ini.ReadString(section, "Dir"));
    if (store.Dir.empty()) store.Dir = MakePrivateStoreDir(name);
    // No free folder name in the root: the store has no folder (never "\",
    // which would be the drive's root).
    if (!store.Dir.empty()) {
      store.Dir = mail::WithBackslash(store.Dir);
      MakeStoreDir(store.Dir);
    }
    int32_t level = ini.ReadInteger(section, "Level", 1);
    if (level < kMinStoreLevel) level = kMinStoreLevel;
    if (level > kMaxStoreLevel) level = kMaxStoreLevel;
    store.Level = static_cast<int16_t>(level);
    for (int k = 1;; ++k) {
      const std::string spec = ini.ReadString(section, "Field " + std::to_string(k));
      if (spec.empty()) break;
      store.Fields.push_back(spec);
    }
    state.stores.push_back(std::move(store));
  }

  // Runs on a first start, and also when the list was saved with no stores left in it. Without a
  // root nothing is made, so the table stays empty.
  if (state.stores.empty() && !state.root.empty()) {
    const std::string sep(1, kFieldSeparator);
    struct Default {
      const char* name;
      std::vector<std::string> fields;
    };
    const Default defaults[] = {
        {"Useful facts for the future",
         {"Description: " + sep + "T" + sep, "Date Added: " + sep + "D+" + sep,
          "Category: " + sep + "PThings from the Net;Clever things I wrote;E-mail gems" + sep, "Other: " + sep + "L" + sep}},
        {"Snippets of text",
         {"Ref# " + sep + "N+" + sep,
          "Knowledge Rating: " + sep + "PIndependently verified;High Quality;Low Quality;Unsubstantiated" + sep,
          "Description: " + sep + "T" + sep}},
        {"Personal", {}},
    };
    for (const Default& d : defaults) {
      TStore store;
      store.Name = d.name;
      store.Level = 1;
      // Each folder is made before the next name is chosen, so that the search for a free name
      // sees it.
      store.Dir = MakePrivateStoreDir(d.name);
      if (!store.Dir.empty()) MakeStoreDir(store.Dir);
      store.Fields = d.fields;
      state.stores.push_back(std::move(store));
    }
    if (g_ui.new_drophold)
      g_ui.new_drophold();
    else
      ShowNewDropholdNotice();
    // Saved at once, so that the next start finds these stores and does not make them again.
    WriteStoreList();
  }
}

// False means that the file could not be updated; the table in memory is unchanged either way.
bool WriteStoreList() {
  const auto& state = DropState();
  plat::MakeFolders(plat::ProfileFolder());
  mail::TIniFile ini(plat::ProfilePath(kStoreListFile));
  ini.WriteString(kGeneralSection, "Default Root", state.root);
  ini.WriteInteger(kGeneralSection, "Left", state.left);
  ini.WriteInteger(kGeneralSection, "Top", state.top);
  ini.WriteBool(kGeneralSection, "Display Done Message", state.display_done_message);
  ini.WriteBool(kGeneralSection, "Stay On Top", state.stay_on_top);
  int n = 0;
  for (const TStore& store : state.stores) {
    std::vector<std::pair<std::string, std::string>> values = {
        {"Name", store.Name}, {"Dir", store.Dir}, {"Level", std::to_string(store.Level)}};
    int k = 0;
    // Fields are numbered from 1 without gaps, as ReadStoreList expects.
    for (const std::string& field : store.Fields) values.emplace_back("Field " + std::to_string(++k), field);
    ini.ReplaceSection(StoreSection(++n), values);
  }
  // Removing one section is enough, since reading stops there. If five stores shrink to three,
  // Store 4 goes and Store 5 remains unread; once a fourth store is saved, Store 5 is the one
  // removed.
  ini.EraseSection(StoreSection(n + 1));
  return ini.UpdateFile() == 0;
}

// --- Engine instance -------------------------------------------------------------------

bool OpenStoreEngine() {
  auto& state = DropState();
  // A second call while the engine is open succeeds without starting another instance.
  if (state.engine_open) return true;
  std::memset(&state.info, 0, sizeof state.info);
  std::memset(state.err_text, 0, sizeof state.err_text);
  int16_t handle = 0;
  Init_Instance(0, state.home.c_str(), &state.info, &handle, state.err_text);
  // Failure shows in the error text, not in a return value, which is why the buffer was cleared
  // before the call.
  if (state.err_text[0] != '\0') {
    const std::string text = state.err_text;
    // An instance that took a slot before it failed is closed again.
    if (handle > 0) {
      // Close_Instance takes no handle, so the failed instance is made the current one first. Both
      // calls write to a buffer of their own, and the message shown stays that of the first error.
      char ignored[241] = {};
      Switch_Instance(handle, ignored);
      Close_Instance(ignored);
    }
    StoreMessage(text, "KELM", plat::MB_OK | plat::MB_ICONERROR);
    return false;
  }
  state.engine_open = true;
  return true;
}

// May be called when nothing is open. The flag is cleared whatever the engine reports, so a later
// OpenStoreEngine starts a new instance.
void CloseStoreEngine() {
  auto& state = DropState();
  if (!state.engine_open) return;
  Close_Instance(state.err_text);
  state.engine_open = false;
}

// Gives false while the engine is closed, so open it first. A format number of 1 or below counts
// as not indexable, and the error text is dropped.
bool CanIndexFile(std::string_view path) {
  auto& state = DropState();
  if (!state.engine_open) return false;
  char err[241] = {};
  const std::string p(path);
  return Auto_Determine_File_Format(p.c_str(), err) > 1;
}

}  // namespace kelm::forms
