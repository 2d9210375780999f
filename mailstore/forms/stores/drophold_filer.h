// Filing the drop bar's pending material into a store: text becomes a new
// .TXT file, files are copied in (asking before one overwrites another), and
// the profile the user gave is kept as the note of each filed file's .ANN
// annotation file. The filing itself shows nothing: what it asks of the user
// and of the engine goes through hooks, which the bar fills with its dialogs
// and tests with answers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "mailstore/forms/stores/drop_material.h"

namespace kelm::forms {

// Pieces in which a file is copied.
constexpr size_t kCopyPiece = 16000;

enum class TOverwriteAnswer { kAddNew, kReplace, kCancel };

// What "File Exists" shows (engine text; sizes and dates as FileSizeText and
// FileDateText give them).
struct TOverwriteQuestion {
  std::string file_name;
  std::string store_name;
  std::string existing_size, existing_date;
  std::string new_size, new_date;
};

struct TFilerHooks {
  // The profile of store s into *profile; false when cancelled.
  std::function<bool(int store, std::string* profile)> ask_profile;
  // "File Exists".
  std::function<TOverwriteAnswer(const TOverwriteQuestion&)> ask_overwrite;
  // A message box with OK (engine text, platform/win icon bits).
  std::function<void(const std::string& text, unsigned icon)> message;
  // The done notice; true when "Don't show this again" was checked.
  std::function<bool()> done_notice;
  // Whether the engine can index the file (Windows form).
  std::function<bool(const std::string& path)> can_index;
  // The hourglass while a file is copied.
  std::function<void(bool busy)> busy;
};

// How a filing ended.
enum class TFilingResult {
  kNothing,    // no material, or no such store
  kCancelled,  // the profile or "File Exists" was cancelled
  kFailed,     // a write or copy failed (reported); no notice
  kFiled,      // everything filed; the notice was offered
};

class DropholdFiler {
 public:
  explicit DropholdFiler(TFilerHooks hooks);

  // MyCatMenuHandler's work for store s (1-based).
  TFilingResult File(int store, const TDropMaterial& material);

  // Copies source to target (both Windows form) in pieces, giving the copy
  // the source's date; reports a failure; true on success. The copy is made
  // beside the target and put in its place only when whole, so a failed copy
  // leaves an existing target as it was.
  bool CopyFileToStore(const std::string& source, const std::string& target);
  // The .ANN file beside path holding profile as one note; errors ignored.
  static void WriteAnnotationFile(const std::string& path, std::string_view profile);
  // The notice, when "Display Done Message" is on.
  void ShowDoneNotice();

 private:
  TFilingResult FileText(int store, const std::string& profile, const TDropMaterial& material);
  TFilingResult FileFiles(int store, const std::string& profile, const TDropMaterial& material);
  void Message(const std::string& text, unsigned icon);

  TFilerHooks hooks_;
};

// The file's size in bytes as decimal text ("" when it cannot be read).
std::string FileSizeText(const std::string& path);
// Its date as "mmm, dd, yyyy" (the locale's month abbreviation).
std::string FileDateText(const std::string& path);
// The .ANN path of a filed file: its extension replaced, or ".ANN" appended.
std::string AnnotationPathOf(const std::string& path);
// The bytes of a filed text: an empty line; the profile, 40 "-" and an empty
// line when there is a profile; the text; every line ended by CR LF.
std::string FiledTextBytes(std::string_view profile, std::string_view text);
// Text whose lines end in CR LF, whichever ends (CR, LF, CR LF) they had.
std::string WithCrLf(std::string_view text);

}  // namespace kelm::forms
