/*
 * Plays a mail system from a script in memory: World() keeps, for each kind, the folders, items
 * and logon outcome to act out, and counts what was done. A system steps through one folder with
 * folder_ and next_, and reads one opened item through text_ and pos_. The two states are
 * separate, so an item can be opened in the middle of a listing. The script is consulted at the
 * time of the call, so a changed scenario acts on existing systems too.
 */
#include "mailstore/test_support/fake_mail_system.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace kelm::mail::test {

namespace {

class FakeMailSystem final : public TMailSystem {
 public:
  explicit FakeMailSystem(TMailSystemKind kind) : kind_(kind) { ++World().created; }
  ~FakeMailSystem() override { ++World().destroyed; }

  std::unique_ptr<TFolderList> GetFolderList() override {
    auto list = std::make_unique<TFolderList>();
    // When logged off the caller gets an empty list, not null.
    if (LoggedOn)
      for (const FakeFolder& f : Scenario().folders) list->Add(f.name, f.path);
    return list;
  }

  bool FindFirstHeader(std::string_view Path, std::string_view FolderName, TMailHeader& Header,
                       bool WithAttachments) override {
    // With no match folder_ stays null and FindNextHeader reports the end. If two folders share
    // path and name, the later one is used.
    folder_ = nullptr;
    for (const FakeFolder& f : Scenario().folders)
      if (f.path == Path && f.name == FolderName) folder_ = &f;
    next_ = 0;
    return FindNextHeader(Header, WithAttachments);
  }

  bool FindNextHeader(TMailHeader& Header, bool WithAttachments) override {
    while (folder_ && next_ < folder_->items.size()) {
      // next_ moves on before the attachment test, so a skipped item is not met again.
      const FakeItem& item = folder_->items[next_++];
      if (item.attachment && !WithAttachments) continue;
      Header.DocName = MakeDocName(FakeDisplay(kind_, folder_->name, item.subject), item.key);
      Header.Date = item.date;
      Header.Size = item.size;
      Header.IsAttachment = item.attachment;
      return true;
    }
    return false;
  }

  bool OpenMessage(std::string_view DocName, int32_t& Size, int32_t& Date) override {
    // Closing first lets an item still open count as closed. The open is then counted even if no
    // item is found, so opens can exceed closes.
    CloseMessage();
    ++World().opens[kind_];
    const FakeItem* item = Find(DocName);
    if (!item) return false;
    text_ = item->text;
    open_ = true;
    pos_ = 0;
    // This is the length of the text, not the item's listed size that FindNextHeader reports.
    Size = static_cast<int32_t>(text_.size());
    Date = item->date;
    return true;
  }

  bool SupportsAttachments() const override { return World().scenario[kind_].attachments; }

  bool OpenAttachment(std::string_view DocName, std::string& TempFile, int32_t) override {
    const FakeItem* item = Find(DocName);
    if (!item || !item->attachment) return false;
    const char* tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/fakeattXXXXXX";
    // mkstemp creates the file and writes its real name into path. The file stays on disk, and
    // TempFile is set even when the write falls short and the result is false.
    int fd = mkstemp(path.data());
    if (fd < 0) return false;
    const bool ok = write(fd, item->text.data(), item->text.size()) == static_cast<ssize_t>(item->text.size());
    close(fd);
    TempFile = path;
    return ok;
  }

  bool SetReadPosition(int32_t Position) override {
    // A position equal to the length is allowed and means the end.
    if (Position < 0 || static_cast<size_t>(Position) > text_.size()) return false;
    pos_ = static_cast<size_t>(Position);
    return true;
  }

  int32_t ReadChar(TMailReadState& State) override {
    if (pos_ >= text_.size() || text_[pos_] == '\0') {
      // Moving to the end makes a zero byte final: later reads give the end code again.
      pos_ = text_.size();
      return KELMU_CODE_END;
    }
    return MapMailChar(static_cast<uint8_t>(text_[pos_++]), State);
  }

  void CloseMessage() override {
    if (open_) ++World().closes[kind_];
    open_ = false;
    text_.clear();
    pos_ = 0;
  }

  void Logoff() override {
    if (!LoggedOn) return;
    ++World().logoffs[kind_];
    LoggedOn = false;
  }

  bool Logon(const TMailSettings& Settings) override {
    // Being logged on already is a success that is not counted. A failure is counted but not
    // remembered, so a repeated attempt would show in the count.
    if (LoggedOn) return true;
    ++World().logons[kind_];
    World().logon_dir[kind_] = Settings.Dir;
    LoggedOn = Scenario().logon_ok;
    return LoggedOn;
  }

 private:
  const FakeScenario& Scenario() const { return World().scenario[kind_]; }

  const FakeItem* Find(std::string_view doc_name) const {
    // Only the key decides; the display text is ignored, and the first item with that key in any
    // folder is taken.
    const std::string key = ExtractDocKey(doc_name);
    for (const FakeFolder& f : Scenario().folders)
      for (const FakeItem& item : f.items)
        if (item.key == key) return &item;
    return nullptr;
  }

  TMailSystemKind kind_;
  // Points into the folder list in World(), so that list must not change or be reset during a
  // listing.
  const FakeFolder* folder_ = nullptr;
  size_t next_ = 0;
  std::string text_;
  bool open_ = false;
  size_t pos_ = 0;
};

}  // namespace

FakeMailWorld& World() {
  // Built on first use and shared by the fake systems and the control functions.
  static FakeMailWorld world;
  return world;
}

void ResetWorld() { World() = FakeMailWorld(); }

std::unique_ptr<TMailSystem> NewFakeMailSystem(TMailSystemKind kind) {
  return std::make_unique<FakeMailSystem>(kind);
}

std::string FakeDisplay(TMailSystemKind kind, const std::string& folder, const std::string& subject) {
  return std::string(kMailSystemKinds[kind].prefix) + folder + " - " + subject;
}

}  // namespace kelm::mail::test
