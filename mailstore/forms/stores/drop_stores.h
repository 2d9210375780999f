// The drop bar's stores: folders below one root folder that the engine
// indexes as one index, the store list KELMKNOW.INI with the bar's general
// settings, the root's index configuration and its line in the list of
// indexes, store folder and file names, the per-store sequence counter and the
// bar's one engine instance.
//
// Text: store names, field specs and profile text are engine text
// (Windows-1252; the field separator is the byte 0xA6); folders are
// Windows-form paths whose name bytes are the file system's. Everything runs
// on the bar's thread; the state is the library's own, one bar per process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm632.h"
#include "mailstore/forms/stores/display_path.h"

namespace kelm::forms {

// --- Store table -----------------------------------------------------------

constexpr int kMaxStores = 50;
constexpr int kMinStoreLevel = 1;
constexpr int kMaxStoreLevel = 4;

struct TStore {
  std::string Name;                 // shown in menus and dialogs
  std::string Dir;                  // the store's folder, ending in "\" once loaded
  int16_t Level = 1;                // menu depth, 1 to 4
  std::vector<std::string> Fields;  // profile field specs in order
};

// The library-wide state of the drop bar. stores holds the stores in use,
// store n at index n - 1 (at most kMaxStores).
struct TDropState {
  std::vector<TStore> stores;

  // General settings.
  std::string root;                  // the root folder, ends in "\" when set
  bool display_done_message = true;  // "Display Done Message"
  bool stay_on_top = true;           // "Stay On Top"
  int32_t left = 0;                  // the bar's position
  int32_t top = 0;
  // What the position defaults come from: set by the bar before it reads the
  // store list (the full screen's size and its own).
  int32_t screen_width = 0;
  int32_t screen_height = 0;
  int32_t bar_width = 0;
  int32_t bar_height = 0;

  // The home folder given to the bar's export, ending in "\".
  std::string home;

  // The bar's engine instance.
  bool engine_open = false;
  TInstanceInfo info{};
  char err_text[241] = {};
};

TDropState& DropState();
// Store n (1-based); null outside 1..count.
TStore* StoreAt(int n);
int StoreCount();

// --- Profile field specs -----------------------------------------------------

constexpr char kFieldSeparator = '\xA6';
// Longest spec, and longest part after the first separator that readers look at.
constexpr size_t kMaxFieldSpec = 255;
constexpr size_t kMaxFieldSpecTail = 99;

// A field spec decoded. kind is 'T', 'L', 'N', 'D', 'P', or 0 for a spec
// without any separator (a label with no kind, shown as a one-line field).
struct TFieldSpec {
  std::string label;
  char kind = 0;
  bool flag = false;      // "+": N+ automatic sequence, D+ today's date
  std::string choices;    // for P: the choices separated by ";"
  bool mandatory = false;
};

TFieldSpec DecodeFieldSpec(std::string_view spec);
// label, 0xA6, the kind (with "+" or the choices), 0xA6, and "M" when
// mandatory; cut to kMaxFieldSpec. A flag on kinds other than N and D and
// choices on kinds other than P are not written; separators in the label or
// the choices are left out.
std::string EncodeFieldSpec(const TFieldSpec& field);
// The choices of a pick list, each ";" a new item.
std::vector<std::string> SplitChoices(std::string_view choices);
// Display name of a kind: "Free Form", "Long Free Form", "Numeric", "Date",
// "Pick List"; empty for any other letter.
std::string KindDisplayName(char kind);

// --- Files ---------------------------------------------------------------------

constexpr char kStoreListFile[] = "KELMKNOW.INI";
constexpr char kSequenceFile[] = "KELMCTR.SEQ";
constexpr char kStoreConfigFile[] = "KELM.CFG";
constexpr char kDropholdTitle[] = "Knowledge Drophold";
constexpr char kRootFolderName[] = "KELM Knowledge Drophold";

// The ten lines of the root's KELM.CFG, in order.
const std::vector<std::string>& StoreConfigLines();
// The list of indexes: "KELM Indexes\KELM.DB" in the application-data folder
// + "KELM Text Retrieval\" (the Windows folder + the same when there is none).
std::string IndexListPath();
// The line of a folder in the list of indexes (quoted when it holds a blank).
std::string IndexListLine(std::string_view folder);
// The folder proposed for a new root: the documents folder + "\KELM
// Knowledge Drophold" (the Windows folder when there is no documents folder).
std::string ProposedRootFolder();

// --- How the store functions talk to the user ------------------------------------

// The root dialog: given the proposal, the box's text after OK, or nothing
// after Cancel. The default shows TCreateWindow.
using RootAsker = std::function<std::optional<std::string>(const std::string& proposal)>;
// Message boxes: text, caption, platform/win button type; the button pressed
// (plat::IDOK ...). The default shows a Qt box when a Qt application runs,
// else the platform's.
using StoreMessenger = std::function<int(const std::string& text, const std::string& caption, unsigned type)>;
// The notice TNewDrophold after the default stores are made.
using NewStoreNotice = std::function<void()>;

struct TStoreUi {
  RootAsker ask_root;
  StoreMessenger message;
  NewStoreNotice new_drophold;
};
// Tests answer in place of the dialogs; empty members restore the defaults.
// Returns the former hooks.
TStoreUi SetStoreUiForTests(TStoreUi ui);
int StoreMessage(const std::string& text, const std::string& caption, unsigned type);

// --- Operations ------------------------------------------------------------------

// Loads the general settings and the store table from KELMKNOW.INI; makes sure
// of the root (CreateStore); makes the three default stores when there are none.
void ReadStoreList();
// Writes the general settings and the whole store table; false when the file
// could not be written.
bool WriteStoreList();
// Makes sure a root folder exists with its KELM.CFG, asking for one when
// needed; sets the root (empty when none was chosen).
void CreateStore(std::string root);
// Writes the folder's KELM.CFG and enters the folder in the list of indexes;
// false (after the message) when KELM.CFG cannot be written.
bool WriteStoreConfig(const std::string& folder);
// Creates the folder (a trailing "\" dropped first); errors are ignored.
void MakeStoreDir(std::string_view folder);
// A new folder for a store named name in the root, ending in "\"; empty when
// no candidate is free or no root is set.
std::string MakePrivateStoreDir(std::string_view name);
// The next number of store s's KELMCTR.SEQ, as decimal text (the file keeps it).
std::string NextStoreSequence(int store);
// A path in store s's folder that names no existing file; empty for a store
// that does not exist.
std::string MakeStoreFileName(std::string_view title, std::string_view ext, int store);
// Directory entries matching the mask (a Windows-form pattern) whose names do
// not begin with ".".
int CountStoreFiles(std::string_view mask);
// Deletes every file matching the mask whose name does not begin with ".";
// false, deleting nothing, for a mask in a folder that must never be wiped
// (see IsWipeableStoreDir).
bool DeleteStoreFiles(std::string_view mask);
// Whether a store folder may be emptied and removed: an existing folder, not
// a drive or file-system root, not the user's or the bar's home folder, not
// the drophold root, nor above any of them, and not the folder (or above the
// folder) of another store in the table.
bool IsWipeableStoreDir(std::string_view folder);

// The bar's engine instance, opened with the home folder; false (after the
// error box) when it cannot be opened.
bool OpenStoreEngine();
void CloseStoreEngine();
// Whether the engine can index the file (a format above "ByPass").
bool CanIndexFile(std::string_view path);

}  // namespace kelm::forms
