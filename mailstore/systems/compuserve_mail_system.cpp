/*
 * Reads CompuServe mail out of one cabinet file, which Logon opens and checks by its signature and
 * Logoff closes. The folder list and the header walk both go from record to record, skipping
 * deleted ones and those that are not messages. A header's DocName carries the record's file
 * position as eight hex digits; OpenMessage turns them back into a position and renders the whole
 * message into text_, which ReadChar then hands out code by code. The header walk has a single
 * cursor, so two listings cannot run side by side.
 */
#include "mailstore/systems/compuserve_mail_system.h"

#include <algorithm>
#include <cstdlib>

#include "mailstore/files/fcabinet_file.h"
#include "mailstore/mail_key.h"
#include "mailstore/native_path.h"

namespace kelm::mail {

namespace {

constexpr const char* kCabinetFile = "FCABINET\\FCABINET.DAT";

class TCompuServeMailSystem final : public TMailSystem {
 public:
  bool Logon(const TMailSettings& Settings) override {
    // A second Logon keeps the cabinet already open and does not look at Settings; another Dir
    // needs a Logoff first.
    if (LoggedOn) return true;
    std::string root = Settings.Dir.substr(0, kCimRootMax);
    if (root.empty()) return false;
    root = WithBackslash(root);
    std::string native;
    if (!NativeExistingPath(root + kCabinetFile, &native) || !file_.Open(native)) return false;
    file_.Seek(0);
    if (file_.Bytes(kFcabSignature.size()) != kFcabSignature) {
      // LoggedOn is still false here, so a later Logon starts from the beginning.
      file_.Close();
      return false;
    }
    LoggedOn = true;
    return true;
  }

  void Logoff() override {
    if (!LoggedOn) return;
    LoggedOn = false;
    file_.Close();
    text_.clear();
    has_text_ = false;
  }

  std::unique_ptr<TFolderList> GetFolderList() override {
    auto list = std::make_unique<TFolderList>();
    if (!LoggedOn) return list;
    std::vector<std::string> seen;
    FcabRecord rec;
    for (uint64_t pos = kFcabFirstRecord; pos < file_.Size() && file_.ReadHeader(pos, &rec); pos = rec.next()) {
      if (rec.deleted() || !rec.is_message()) continue;
      // Keeps one entry per name, in the order in which the folders first turn up in the file.
      if (std::find(seen.begin(), seen.end(), rec.folder) != seen.end()) continue;
      seen.push_back(rec.folder);
      list->Add(rec.folder, "");
    }
    return list;
  }

  bool FindFirstHeader(std::string_view Path, std::string_view FolderName, TMailHeader& Header,
                       bool WithAttachments) override {
    (void)Path;
    folder_ = std::string(FolderName.substr(0, kCimFolderMax));
    pos_ = kFcabFirstRecord;
    return FindNextHeader(Header, WithAttachments);
  }

  bool FindNextHeader(TMailHeader& Header, bool WithAttachments) override {
    (void)WithAttachments;
    if (!LoggedOn) return false;
    FcabRecord rec;
    while (pos_ < file_.Size() && file_.ReadHeader(pos_, &rec)) {
      // The cursor moves on before the record is judged, so a skipped record and a returned one
      // both leave it at the next.
      pos_ = rec.next();
      // An empty folder_ lets the records of every folder through.
      if (rec.deleted() || !rec.is_message() || (!folder_.empty() && rec.folder != folder_)) continue;
      Header.IsAttachment = false;
      Header.Size = static_cast<int32_t>(std::min<uint32_t>(rec.length, INT32_MAX));
      Header.Date = rec.date;
      Header.DocName = MakeDocName("CIM: " + rec.subject, Hex8(static_cast<uint32_t>(rec.position)));
      return true;
    }
    pos_ = file_.Size();
    return false;
  }

  bool OpenMessage(std::string_view DocName, int32_t& Size, int32_t& Date) override {
    has_text_ = false;
    text_.clear();
    if (!LoggedOn) return false;
    const std::string key = ExtractDocKey(DocName);
    if (key.size() < 8) return false;
    const std::string hex = key.substr(key.size() - 8);
    // strtoull would stop quietly at the first character that is no hex digit, so "0000000G" would
    // be taken as position 0.
    if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    const uint64_t position = std::strtoull(hex.c_str(), nullptr, 16);
    FcabRecord rec;
    if (!RenderFcabMessage(file_, position, &text_, &rec)) {
      text_.clear();
      return false;
    }
    Size = static_cast<int32_t>(std::min<uint32_t>(rec.length, INT32_MAX));
    Date = rec.date;
    has_text_ = true;
    read_pos_ = 0;
    return true;
  }

  bool SetReadPosition(int32_t Position) override {
    // The position counts bytes of text_, escapes included. One equal to the size is allowed, and
    // the next ReadChar gives the end.
    if (!has_text_ || Position < 0 || static_cast<size_t>(Position) > text_.size()) return false;
    read_pos_ = static_cast<size_t>(Position);
    return true;
  }

  // "@" escapes the character after it, which passes unmapped; "@b" gives
  // nothing. The text ends at its first zero byte.
  int32_t ReadChar(TMailReadState& State) override {
    if (!has_text_ || read_pos_ >= text_.size()) return KELMU_CODE_END;
    const uint8_t c = static_cast<uint8_t>(text_[read_pos_]);
    // The position stays on the zero byte, so further calls give the end again.
    if (c == 0) return KELMU_CODE_END;
    ++read_pos_;
    if (c != '@') return MapMailChar(c, State);
    if (read_pos_ >= text_.size()) return KELMU_CODE_NOTHING;
    const uint8_t next = static_cast<uint8_t>(text_[read_pos_++]);
    if (next == 'b') return KELMU_CODE_NOTHING;
    if (next == 0) {
      // A zero byte after "@" ends the text too; the jump keeps what follows it from being read.
      read_pos_ = text_.size();
      return KELMU_CODE_NOTHING;
    }
    // The escaped character bypasses MapMailChar, so the line feed state is cleared here;
    // otherwise it would carry over to the next mapped character.
    State.after_line_feed = 0;
    return next;
  }

  // The text buffer lives as long as the logon.
  void CloseMessage() override {}

 private:
  FcabReader file_;
  std::string folder_;
  uint64_t pos_ = kFcabFirstRecord;
  std::string text_;
  bool has_text_ = false;
  size_t read_pos_ = 0;
};

}  // namespace

std::unique_ptr<TMailSystem> NewCompuServeMailSystem(TMailSystemKind kind) {
  (void)kind;
  return std::make_unique<TCompuServeMailSystem>();
}

}  // namespace kelm::mail
