// What the mail configuration dialog does with the mail-store state, without
// its widgets: which folders of the six systems are indexed, where three of
// them keep their mail, whether attachments are indexed and the messaging
// profile. The selection is read from the mail-ini file of a folder, changed
// in the state of the process and written back only on OK.
//
// Pages, in order, and the system each edits:
//   0 MAPI (profile)  1 PUBLIC MAPI  2 VIM  3 INTERNET (directory)
//   4 COMPUSERVE (directory)  5 OUTLOOK EXPRESS 5 (automatic or custom directory)
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailstore/systems/mail_state.h"

namespace kelm::mail {

constexpr int kMailConfigPageCount = 6;
extern const std::array<TMailSystemKind, kMailConfigPageCount> kMailConfigPageSystem;

constexpr char kMailIniFileName[] = "kelm.mal";
constexpr char kChangeProfileNow[] = "KELMChangeProfileNow";

// The system of the page shown last: library-wide, set by every page change
// and kept after the dialog.
TMailSystemKind CurrentMailSystem();

// The mail-ini file of a folder: the folder, "\" added when it does not end
// in one, and "kelm.mal".
std::string MailIniPathOf(std::string_view folder);
// The process's current folder in the engine's form (native when it lies
// outside every drive).
std::string ProcessFolder();

// What a page shows of its system.
struct TMailConfigPage {
  TMailSystemKind system = 0;
  std::string dir;                   // the directory box (pages 3 to 5)
  bool attachments_enabled = false;  // the system can index attachments
  bool attachments = false;
  bool has_folder_list = false;      // the system is logged on and listed
  struct Item {
    std::string name;
    bool checked = false;
  };
  std::vector<Item> items;  // the system's folders, in its order
};

class TMailConfigModel {
 public:
  TMailConfigModel() = default;
  ~TMailConfigModel() { Close(); }
  TMailConfigModel(const TMailConfigModel&) = delete;
  TMailConfigModel& operator=(const TMailConfigModel&) = delete;

  // Creates the systems, reads the mail-ini file of folder and lists the
  // folders of every system whose logon succeeds. Returns the numbered
  // reason an existing file could not be read, or 0.
  int Open(std::string_view folder);
  // Frees the folder lists and the systems (logging them off).
  void Close();

  const std::string& IniPath() const { return ini_path_; }
  // The lowest page whose system has a selected folder; else the lowest whose
  // system is logged on; else 0.
  int StartPage() const;
  // Whether the Outlook Express page opens with its custom folder chosen.
  bool Oe5CustomAtStart() const { return oe5_custom_at_start_; }

  // Makes the page's system the current one and gives what the page shows.
  TMailConfigPage ChangePage(int page);
  TMailConfigPage CurrentPage() const;

  // The index of a folder spec in the current system's selection, or -1:
  // specs with a path compare by path, others whole.
  int FindFolderSpec(std::string_view spec) const;
  // The folder at index of the current list checked or unchecked.
  void CheckFolder(int index, bool checked);
  void SelectAll();
  void Reset();
  void SetAttachments(bool on);

  enum class DirResult { kUnchanged, kChanged, kMailNotFound };
  // A directory chosen for the current system (pages 3 to 5), the box having
  // held former: a different, non-empty one logs the system on there.
  DirResult ChooseDirectory(std::string_view former, std::string_view chosen);
  // Outlook Express found automatically: false when it is not found (the
  // caller then turns to the custom folder).
  bool DetectOe5();
  // Outlook Express in a folder of the user's: the selection is dropped; a
  // non-empty box logs the system on there.
  void CustomOe5(std::string_view box);

  // The profile of the MAPI session, which then becomes the MAPI system's;
  // nothing while no session exists.
  std::optional<std::string> ShowMapiProfile();
  // Asks for a new profile at the next MAPI logon: the MAPI and public
  // selections are dropped (written by the OK that follows).
  void ChangeProfile();
  // Writes the selection to the file read. 0, or the numbered reason it
  // could not be written.
  int Write();

  TMailSystemSettings& Settings(TMailSystemKind kind) { return state_->MailSystems[kind]; }
  const TFolderList* FolderList(TMailSystemKind kind) const { return lists_[kind].get(); }

 private:
  // Logs the current system off and on with dir; lists it on success.
  bool Relogon(std::string_view dir);

  std::shared_ptr<TMailState> state_;
  std::array<std::unique_ptr<TFolderList>, kMailSystemCount> lists_;
  std::string ini_path_;
  bool oe5_custom_at_start_ = false;
};

}  // namespace kelm::mail
