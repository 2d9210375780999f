/*
 * Holds the mail selection while it is edited. Open creates the systems, reads the ini file into
 * the shared state and logs each system on to get its folder list. The page methods then work on
 * whichever system g_current_system names, so ChangePage has to come before edits meant for
 * another page. Edits change only the state until Write stores it. Apart from Open and Close, the
 * model's methods that touch the state need an Open not yet followed by Close.
 */
#include "mailstore/config/mail_config.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "mailstore/config/mail_ini.h"
#include "mailstore/systems/mapi_mail_system.h"
#include "platform/fs/drive_map.h"

namespace kelm::mail {

const std::array<TMailSystemKind, kMailConfigPageCount> kMailConfigPageSystem = {
    kMapi, kPublicMapi, kVim, kInternet, kCompuServe, kOutlookExpress5};

namespace {

// Lengths at which selected specs and their paths are compared.
constexpr size_t kSpecCompareMax = 128;
constexpr size_t kPathCompareMax = 99;

// Lives outside the model, so Close and a later Open leave the current system as it was.
TMailSystemKind g_current_system = kMapi;  // the dialogs run on one thread

bool HasDirectory(TMailSystemKind kind) {
  return kind == kCompuServe || kind == kInternet || kind == kOutlookExpress5;
}

}  // namespace

TMailSystemKind CurrentMailSystem() { return g_current_system; }

std::string MailIniPathOf(std::string_view folder) {
  std::string path(folder);
  // The empty test guards back(), which is undefined on an empty string. "C:\Mail" becomes
  // "C:\Mail\kelm.mal"; an empty folder gives "\kelm.mal".
  if (path.empty() || path.back() != '\\') path += '\\';
  return path + kMailIniFileName;
}

std::string ProcessFolder() {
  char* cwd = get_current_dir_name();
  if (!cwd) return {};
  // get_current_dir_name returns a malloc'd string, so it is copied before being freed. A failed
  // call gives an empty result.
  const std::string native = cwd;
  std::free(cwd);
  return plat::NativeToWin(native).value_or(native);
}

int TMailConfigModel::Open(std::string_view folder) {
  Close();
  CreateMailSystems();
  state_ = CurrentMailState();
  ini_path_ = MailIniPathOf(folder);
  // Read before the logons, which are handed these settings. An error does not stop the loop; it
  // is only returned at the end.
  const int err = ReadMailIni(*state_, ini_path_);
  for (int k = 0; k < kMailSystemCount; ++k) {
    TMailSystemSettings& s = state_->MailSystems[k];
    lists_[k].reset();
    // A system that is absent or fails to log on keeps a null list, which CurrentPage shows as
    // has_folder_list false.
    if (s.System && s.System->Logon(s)) lists_[k] = s.System->GetFolderList();
  }
  // Only shown: choosing the custom folder here would drop the selection.
  oe5_custom_at_start_ = !state_->MailSystems[kOutlookExpress5].Dir.empty();
  return err;
}

// The lists go before the systems that produced them. The null state_ afterwards makes a second
// call, such as the destructor's, do nothing.
void TMailConfigModel::Close() {
  if (!state_) return;
  for (auto& list : lists_) list.reset();
  state_.reset();
  FreeMailSystems();
}

// Two passes, so a selection outranks a logon: with page 0 logged on but nothing selected and page
// 4 holding a folder, the result is 4.
int TMailConfigModel::StartPage() const {
  for (int page = 0; page < kMailConfigPageCount; ++page)
    if (!state_->MailSystems[kMailConfigPageSystem[page]].Folders.empty()) return page;
  for (int page = 0; page < kMailConfigPageCount; ++page) {
    const TMailSystemSettings& s = state_->MailSystems[kMailConfigPageSystem[page]];
    if (s.System && s.System->LoggedOn) return page;
  }
  return 0;
}

TMailConfigPage TMailConfigModel::ChangePage(int page) {
  // A page out of range leaves the current system alone, and its view is returned.
  if (page >= 0 && page < kMailConfigPageCount) g_current_system = kMailConfigPageSystem[page];
  return CurrentPage();
}

TMailConfigPage TMailConfigModel::CurrentPage() const {
  TMailConfigPage view;
  view.system = g_current_system;
  const TMailSystemSettings& s = state_->MailSystems[view.system];
  if (HasDirectory(view.system)) view.dir = s.Dir;
  view.attachments_enabled = s.System && s.System->SupportsAttachments();
  view.attachments = s.Attachments;
  if (const TFolderList* list = lists_[view.system].get()) {
    view.has_folder_list = true;
    for (int i = 0; i < list->Count(); ++i) {
      const TFolder* f = list->GetFolder(i);
      // Items keep the list's order, so an item's position is the index CheckFolder expects.
      view.items.push_back({f->Name, FindFolderSpec(MakeFolderSpec(f->Name, f->Path)) >= 0});
    }
  }
  return view;
}

// With text after the separator only paths are compared, so a folder whose name changed is still
// found. A spec with no separator, or with nothing after it, must equal the stored one exactly.
int TMailConfigModel::FindFolderSpec(std::string_view spec) const {
  const std::vector<std::string>& folders = state_->MailSystems[g_current_system].Folders;
  const size_t sep = spec.find(kFolderSeparator);
  const bool by_path = sep != std::string_view::npos && sep + 1 < spec.size();
  const std::string_view path = by_path ? spec.substr(sep + 1, kPathCompareMax) : std::string_view();
  for (size_t i = 0; i < folders.size(); ++i) {
    if (!by_path) {
      if (folders[i] == spec) return static_cast<int>(i);
      continue;
    }
    const std::string_view selected = std::string_view(folders[i]).substr(0, kSpecCompareMax);
    const size_t at = selected.find(kFolderSeparator);
    // A stored spec without a separator is treated as being all path.
    const std::string_view after = at == std::string_view::npos ? selected : selected.substr(at + 1);
    if (after.substr(0, kPathCompareMax) == path) return static_cast<int>(i);
  }
  return -1;
}

void TMailConfigModel::CheckFolder(int index, bool checked) {
  const TFolderList* list = lists_[g_current_system].get();
  const TFolder* f = list ? list->GetFolder(index) : nullptr;
  if (!f) return;
  const std::string spec = MakeFolderSpec(f->Name, f->Path);
  const int found = FindFolderSpec(spec);
  std::vector<std::string>& folders = state_->MailSystems[g_current_system].Folders;
  // Checking a folder already selected adds no duplicate, and unchecking one not selected does
  // nothing.
  if (checked && found < 0) folders.push_back(spec);
  if (!checked && found >= 0) folders.erase(folders.begin() + found);
}

void TMailConfigModel::SelectAll() {
  std::vector<std::string>& folders = state_->MailSystems[g_current_system].Folders;
  // Cleared even when the system has no list, which leaves nothing selected.
  folders.clear();
  if (const TFolderList* list = lists_[g_current_system].get())
    for (int i = 0; i < list->Count(); ++i)
      folders.push_back(MakeFolderSpec(list->GetFolder(i)->Name, list->GetFolder(i)->Path));
}

void TMailConfigModel::Reset() { state_->MailSystems[g_current_system].Folders.clear(); }

void TMailConfigModel::SetAttachments(bool on) { state_->MailSystems[g_current_system].Attachments = on; }

bool TMailConfigModel::Relogon(std::string_view dir) {
  TMailSystemSettings& s = state_->MailSystems[g_current_system];
  lists_[g_current_system].reset();
  if (!s.System) return false;
  s.System->Logoff();
  // The new directory goes into a copy, so the stored Dir is left for the callers to set or clear.
  // After a failed logon the system stays logged off with no list.
  TMailSettings settings = s;
  settings.Dir = std::string(dir);
  if (!s.System->Logon(settings)) return false;
  lists_[g_current_system] = s.System->GetFolderList();
  return true;
}

TMailConfigModel::DirResult TMailConfigModel::ChooseDirectory(std::string_view former, std::string_view chosen) {
  if (chosen == former || chosen.empty() || !HasDirectory(g_current_system)) return DirResult::kUnchanged;
  TMailSystemSettings& s = state_->MailSystems[g_current_system];
  if (Relogon(chosen)) {
    s.Dir = std::string(chosen);
    return DirResult::kChanged;
  }
  // By now the old logon is gone, so the old directory and its selection are dropped too. After a
  // success the selection is kept.
  s.Dir.clear();
  s.Folders.clear();
  return DirResult::kMailNotFound;
}

// Works on the current system, so the Outlook Express page must be the current one. Dir is emptied
// on success so that the next Open does not take the folder as custom.
bool TMailConfigModel::DetectOe5() {
  if (!Relogon("")) return false;
  state_->MailSystems[g_current_system].Dir.clear();
  return true;
}

// Everything is cleared first, so an empty box or a failed logon leaves no directory, selection or
// list. The box must not be a view of the stored Dir, which is emptied before it is read.
void TMailConfigModel::CustomOe5(std::string_view box) {
  TMailSystemSettings& s = state_->MailSystems[g_current_system];
  s.Folders.clear();
  s.Dir.clear();
  lists_[g_current_system].reset();
  if (!box.empty() && g_current_system == kOutlookExpress5 && Relogon(box)) s.Dir = std::string(box);
}

std::optional<std::string> TMailConfigModel::ShowMapiProfile() {
  std::optional<std::string> profile = MapiSessionProfile();
  // Without a session the stored profile keeps its value.
  if (profile) state_->MailSystems[kMapi].Profile = *profile;
  return profile;
}

void TMailConfigModel::ChangeProfile() {
  state_->MailSystems[kMapi].Profile = kChangeProfileNow;
  state_->MailSystems[kMapi].Folders.clear();
  state_->MailSystems[kPublicMapi].Folders.clear();
}

// Only the state is passed, so changing ini_path_ alone does not redirect the output.
int TMailConfigModel::Write() { return WriteMailIni(*state_); }

}  // namespace kelm::mail
