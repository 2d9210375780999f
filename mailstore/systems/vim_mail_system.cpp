/*
 * Logs on to a mail post office through the VIM calls, lists its folders and messages, and renders
 * one message at a time as plain text for reading character by character. A listing gives each
 * message a document name that ends in a key made of its date and subject hash. Opening starts
 * from such a name: the folder is cut out of it, the folder's messages are walked once into a
 * cache, and the key picks the entry. Logon must succeed first, since listing and opening return
 * nothing without it. The installed provider and login hook are shared by the whole process under
 * one lock, while the rest belongs to each system object.
 */
#include "mailstore/systems/vim_mail_system.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "mailstore/files/fcabinet_file.h"
#include "mailstore/mail_key.h"
#include "mailstore/systems/mail_system_kind.h"
#include "mailstore/systems/vim_library.h"
#include "platform/fs/dos_time.h"
#include "platform/registry/registry.h"
#include "platform/win/message_box.h"

namespace kelm::mail {

namespace {

constexpr const char* kAutoLogonKey = "Software\\KELM\\Mail";
constexpr const char* kAutoLogonValue = "AutoLogon";
constexpr int32_t kVimVersion = 100;
constexpr int32_t kVimCharset = 16;
constexpr int32_t kMaxFolders = 5000;
constexpr size_t kFolderValueSize = 64;
constexpr size_t kCacheMax = 8192;
// Listing and opening hash the same 40 characters, so changing this number makes document names
// formed earlier fail to open.
constexpr size_t kSubjectHashChars = 40;
constexpr size_t kFolderNameMax = 128;
constexpr size_t kTextMax = 0x1FFFF;  // room of the 128 KB text buffer, the final zero kept
constexpr int32_t kMaxItems = 10;
constexpr int32_t kListingSize = 100000;
constexpr char kParagraph = 14;
constexpr char kSeparator = '\xB7';

// Guards the two process-wide values below; hold it whenever Provider() or LoginHook() is read or
// replaced.
std::mutex g_mu;
std::shared_ptr<TVimProvider>& Provider() {
  static std::shared_ptr<TVimProvider> p;
  return p;
}
TVimLoginHook& LoginHook() {
  static TVimLoginHook h;
  return h;
}

// Cuts a fixed-size field at its first zero byte; with no zero, find gives npos and substr keeps
// the whole string.
std::string Zstr(const std::string& s) { return s.substr(0, s.find('\0')); }

// The packed DOS date-time of a VIM date value; 0 when it has none.
int32_t DosOfVimDate(const std::string& d) {
  // The size test comes first because the bytes up to index 11 are read without further checks.
  if (d.size() < kVimDateSize) return 0;
  plat::DosDateTime t;
  t.day = static_cast<uint8_t>(d[4]);
  t.month = static_cast<uint8_t>(d[5]);
  // The year is stored low byte first: 0xD6, 0x07 gives 0x07D6, which is 2006. The casts to
  // uint8_t keep bytes from 0x80 up from turning negative.
  t.year = static_cast<uint16_t>(static_cast<uint8_t>(d[6]) | (static_cast<uint8_t>(d[7]) << 8));
  t.second = static_cast<uint8_t>(d[9]);
  t.minute = static_cast<uint8_t>(d[10]);
  t.hour = static_cast<uint8_t>(d[11]);
  return static_cast<int32_t>(plat::PackDosTime(t));
}

// The cut at the zero comes before the cut at 40, so bytes behind the terminator never reach the
// hash.
uint32_t SubjectHash(const std::string& subject) { return MailTextHash(Zstr(subject).substr(0, kSubjectHashChars)); }

bool ParseHex8(const std::string& s, uint32_t* v) {
  // Checking the length and the digits first means stoul can neither throw nor stop early; on
  // false *v is left untouched.
  if (s.size() != 8 || s.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) return false;
  *v = static_cast<uint32_t>(std::stoul(s, nullptr, 16));
  return true;
}

void Box(const std::string& text) { plat::MessageBox(0, text.c_str(), "VIM", plat::MB_OK | plat::MB_ICONERROR); }

// What is needed to match a document key and open its message: date and hash are computed just as
// FindNextHeader does, and ref is what VIMOpenMessage takes.
struct CacheEntry {
  uint64_t ref;
  int32_t date;
  uint32_t hash;
};

// Members are used without a lock, as g_mu covers only the shared provider and hook. vim_ is set
// from a successful Logon until EndSession, and LoggedOn tells the other methods that it may be
// used.
class TVIMMailSystem : public TMailSystem {
 public:
  ~TVIMMailSystem() override { Logoff(); }

  bool Logon(const TMailSettings& Settings) override {
    (void)Settings;
    if (LoggedOn) return true;
    {
      std::lock_guard<std::mutex> lock(g_mu);
      // Taking a shared reference keeps this provider alive for the session even if SetVimProvider
      // replaces it meanwhile.
      vim_ = Provider();
    }
    if (!vim_) vim_ = LoadVimLibrary();
    if (!vim_) return false;  // no VIM library, or not one
    if (vim_->VIMInitialize() != 0) {
      vim_.reset();
      return false;
    }
    TVimLoginValues v;
    // The defaults go in first, so they remain when there is no remembered logon or it does not
    // unscramble; a remembered one replaces name, password and path together.
    vim_->VIMGetDefaultSessionInfo(&v.Path, &v.Name);
    plat::RegKey key;
    std::string remembered;
    if (key.Open(plat::RegRoot::kCurrentUser, kAutoLogonKey, plat::kRegRead) == plat::kRegOk &&
        key.ReadString(kAutoLogonValue, &remembered) && !remembered.empty() && UnscrambleVimLogon(remembered, &v)) {
      v.Remember = true;
    } else {
      v.Remember = false;
    }
    session_ = 0;
    for (int failures = 0;;) {
      const int32_t status = vim_->VIMOpenSession(v.Path, v.Name, v.Password, kVimVersion, kVimCharset, &session_);
      if (status == 0) break;
      // The first failure stays silent because it may only mean that no password has been given
      // yet. From the second on, the status is shown before the dialog returns.
      if (++failures >= 2) ShowStatus(status);
      TVimLoginHook hook;
      {
        std::lock_guard<std::mutex> lock(g_mu);
        // The hook is copied and then called outside the lock, so a dialog may stay open for long,
        // or call SetVimLoginHook itself, without a deadlock.
        hook = LoginHook();
      }
      if (!hook || !hook(&v)) {
        EndSession();
        return false;
      }
    }
    // Written only after a session has opened, so values that failed are never stored, and a
    // cancelled dialog leaves the old value in place. Without Remember an empty string overwrites
    // it, which Logon treats as nothing remembered.
    plat::RegKey w;
    if (w.Create(plat::RegRoot::kCurrentUser, kAutoLogonKey) == plat::kRegOk)
      w.WriteString(kAutoLogonValue, v.Remember ? ScrambleVimLogon(v) : std::string());
    const int32_t status = vim_->VIMOpenMessageContainer(session_, "", &container_);
    if (status != 0) {
      ShowStatus(status);
      EndSession();
      return false;
    }
    LoggedOn = true;
    return true;
  }

  void Logoff() override {
    // The destructor calls this too. A failed Logon has already ended its own session, so there is
    // nothing left to do then.
    if (!LoggedOn) return;
    LoggedOn = false;
    cache_.clear();
    cache_folder_.clear();
    vim_->VIMCloseMessageContainer(container_);
    EndSession();
  }

  std::unique_ptr<TFolderList> GetFolderList() override {
    auto list = std::make_unique<TFolderList>();
    if (!LoggedOn) return list;
    uint64_t position = 0;
    std::vector<std::string> values;
    // One call fetches up to 5000 values from position 0; a failure gives an empty list rather
    // than null.
    if (vim_->VIMEnumerateMsgAttrValues(container_, kVimAttrFolder, &position, kMaxFolders, kFolderValueSize,
                                        &values) != 0)
      return list;
    for (const std::string& v : values) list->Add(Zstr(v.substr(0, kFolderValueSize)), "");
    return list;
  }

  bool FindFirstHeader(std::string_view Path, std::string_view FolderName, TMailHeader& Header,
                       bool WithAttachments) override {
    (void)Path;
    // Starts the walk over; position_ and folder_ then carry it from one FindNextHeader call to
    // the next.
    position_ = 0;
    folder_ = std::string(FolderName);
    return FindNextHeader(Header, WithAttachments);
  }

  bool FindNextHeader(TMailHeader& Header, bool WithAttachments) override {
    (void)WithAttachments;
    if (!LoggedOn) return false;
    std::vector<TVimMessageEntry> got;
    // Asks for one message at a time, straight from the provider and not from the cache, so a
    // listing can run past kCacheMax. An error and the end of the folder both end it.
    if (vim_->VIMEnumerateMessages(container_, &position_, 1, kVimAttrFolder, folder_, &got) != 0 || got.empty())
      return false;
    const TVimMessageEntry& e = got[0];
    // A fixed figure, as the listing does not render the message; the real length comes from
    // OpenMessage.
    Header.Size = kListingSize;
    Header.Date = DosOfVimDate(e.date);
    Header.IsAttachment = false;
    const std::string display =
        std::string(kMailSystemKinds[kVim].prefix) + folder_ + " " + kSeparator + " " + Zstr(e.subject);
    // The key is 16 hex digits, the date in the first 8 and the subject hash in the last 8;
    // OpenMessage takes it apart in the same order.
    Header.DocName = MakeDocName(display, Hex8(static_cast<uint32_t>(Header.Date)) + Hex8(SubjectHash(e.subject)));
    return true;
  }

  bool OpenMessage(std::string_view DocName, int32_t& Size, int32_t& Date) override {
    if (!LoggedOn) return false;
    const std::string key = ExtractDocKey(DocName);
    uint32_t date = 0, hash = 0;
    if (key.size() < 16 || !ParseHex8(key.substr(0, 8), &date) || !ParseHex8(key.substr(8, 8), &hash)) return false;
    std::string name(DocName);
    const std::string prefix(kMailSystemKinds[kVim].prefix);
    // Undoes the display name: "Vim: Inbox \xB7 Budget   [key]" loses its prefix, then the bracket
    // and the spaces before it, leaving "Inbox \xB7 Budget".
    if (name.compare(0, prefix.size(), prefix) == 0) name.erase(0, prefix.size());
    const size_t bracket = name.rfind('[');
    if (bracket != std::string::npos) name.resize(bracket);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // The search leaves out the space after the separator, because with an empty subject the
    // trimming above has removed it and the name ends in the separator.
    const size_t sep = name.find(std::string(" ") + kSeparator);
    if (sep == std::string::npos) return false;
    const std::string folder = name.substr(0, std::min(sep, kFolderNameMax));
    // An empty cache is filled again even for the same folder, so a folder that had no messages is
    // asked for anew.
    if (folder != cache_folder_ || cache_.empty()) FillCache(folder);
    // Messages with equal date and hash cannot be told apart, and the first in folder order is
    // opened.
    auto hit = std::find_if(cache_.begin(), cache_.end(), [&](const CacheEntry& c) {
      return static_cast<uint32_t>(c.date) == date && c.hash == hash;
    });
    if (hit == cache_.end()) return false;
    uint64_t msg = 0;
    if (vim_->VIMOpenMessage(container_, hit->ref, &msg) != 0) return false;
    std::string subject, sender;
    if (vim_->VIMGetMessageHeader(msg, kVimAttrSubject, 80, &subject) != 0 ||
        vim_->VIMGetMessageHeader(msg, kVimAttrSender, kVimSenderSize, &sender) != 0) {
      vim_->VIMCloseMessage(msg);
      return false;
    }
    // Padding to the full record size keeps the substr calls below from throwing when a shorter
    // record comes back.
    sender.resize(kVimSenderSize, '\0');
    std::string t = "From: " + Zstr(sender.substr(kVimSenderName)) + "   (" + Zstr(sender.substr(kVimSenderAddress)) +
                    ")" + kParagraph;
    t += "Date: " + FcabDateText(static_cast<int32_t>(date)) + kParagraph;
    const struct {
      int32_t cls;
      const char* label;
    } classes[] = {{kVimClassTo, "To: "}, {kVimClassCc, "Cc: "}, {kVimClassBcc, "Bcc: "}};
    for (const auto& c : classes) {
      uint64_t pos = 0;
      TVimRecipient r;
      bool first = true;
      bool have = vim_->VIMEnumerateMessageRecipients(msg, c.cls, &pos, &r) == 0;
      while (have) {
        TVimRecipient next;
        // Reads one recipient ahead, because the ending depends on it: a line break when another
        // follows, the paragraph mark after the last. Later lines are indented by the width of the
        // label, four spaces for "To: ". A class without recipients adds no line.
        const bool more = vim_->VIMEnumerateMessageRecipients(msg, c.cls, &pos, &next) == 0;
        t += first ? std::string(c.label) : std::string(std::char_traits<char>::length(c.label), ' ');
        t += r.name + "   (" + r.address + ")";
        if (more) t += "\r\n";
        else t += kParagraph;
        first = false;
        r = next;
        have = more;
      }
    }
    t += "Subject: " + Zstr(subject) + kParagraph + "\r\n";
    std::vector<uint64_t> items;
    if (vim_->VIMEnumerateMessageItems(msg, kMaxItems, &items) == 0) {
      for (size_t i = 0; i < items.size() && i < static_cast<size_t>(kMaxItems) && t.size() < kTextMax; ++i) {
        std::string data;
        // The room shrinks as the text grows, and the result is cut again in case more comes back.
        // An item that fails is left out and the next one tried.
        if (vim_->VIMGetMessageItem(msg, items[i], "VIM_TEXT", kTextMax - t.size(), &data) == 0)
          t += data.substr(0, kTextMax - t.size());
      }
    }
    vim_->VIMCloseMessage(msg);
    // Text and position change only here, after the calls that can fail, so a failed open leaves
    // the previous text readable.
    text_ = t.substr(0, kTextMax);
    position_read_ = 0;
    Size = static_cast<int32_t>(text_.size());
    Date = static_cast<int32_t>(date);
    return true;
  }

  bool SetReadPosition(int32_t Position) override {
    position_read_ = Position;
    return true;
  }

  int32_t ReadChar(TMailReadState& State) override {
    // Positions are checked here and not in SetReadPosition, so a negative or too large one reads
    // as the end.
    if (position_read_ < 0 || static_cast<size_t>(position_read_) >= text_.size()) return KELMU_CODE_END;
    return MapMailChar(static_cast<uint8_t>(text_[static_cast<size_t>(position_read_++)]), State);
  }

  void CloseMessage() override {
    text_.clear();
    text_.shrink_to_fit();
    position_read_ = 0;
  }

 private:
  void EndSession() {
    // A zero session means none was opened, so only the library is terminated. vim_ is dropped
    // last, as both calls go through it.
    if (session_) vim_->VIMCloseSession(session_);
    session_ = 0;
    vim_->VIMTerminate();
    vim_.reset();
  }

  void ShowStatus(int32_t status) {
    std::string text, extended;
    vim_->VIMStatusText(session_, status, &text, &extended);
    Box(text + "\r\r" + extended);
  }

  // The folder's messages, enumerated once while its messages are opened.
  void FillCache(const std::string& folder) {
    cache_.clear();
    cache_folder_ = folder;
    // Uses its own position, so opening a message in the middle of a listing does not move the
    // listing.
    uint64_t position = 0;
    // Messages beyond the first 8192 are not cached, so OpenMessage cannot find them.
    while (cache_.size() < kCacheMax) {
      std::vector<TVimMessageEntry> got;
      if (vim_->VIMEnumerateMessages(container_, &position, 1, kVimAttrFolder, folder, &got) != 0 || got.empty())
        break;
      cache_.push_back({got[0].ref, DosOfVimDate(got[0].date), SubjectHash(got[0].subject)});
    }
  }

  std::shared_ptr<TVimProvider> vim_;
  uint64_t session_ = 0, container_ = 0;
  uint64_t position_ = 0;
  std::string folder_;
  std::vector<CacheEntry> cache_;
  std::string cache_folder_;
  std::string text_;
  int32_t position_read_ = 0;
};

// The remembered values: name, password and path joined by a control
// character, each byte mixed with a running key and written as hex.
constexpr uint8_t kScrambleSeed = 0xA7;

}  // namespace

std::string ScrambleVimLogon(const TVimLoginValues& v) {
  const std::string plain = v.Name + '\x01' + v.Password + '\x01' + v.Path;
  std::string out;
  uint8_t k = kScrambleSeed;
  // The key depends on the position alone, not on the text: it starts at 0xA7, then 167 * 31 + 17
  // = 5194 gives 0x4A, then 0x07. The name "ann" thus begins the result with "C62469".
  for (unsigned char c : plain) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(c ^ k));
    out += buf;
    k = static_cast<uint8_t>(k * 31 + 17);
  }
  return out;
}

bool UnscrambleVimLogon(const std::string& text, TVimLoginValues* v) {
  // Accepts only what ScrambleVimLogon writes, pairs of uppercase hex digits, which also keeps
  // stoul from throwing. Empty text passes here but fails below for lack of separators.
  if (text.size() % 2 || text.find_first_not_of("0123456789ABCDEF") != std::string::npos) return false;
  std::string plain;
  uint8_t k = kScrambleSeed;
  for (size_t i = 0; i < text.size(); i += 2) {
    // XOR with the same key sequence restores the byte, so seed and step must stay equal in both
    // functions.
    plain.push_back(static_cast<char>(std::stoul(text.substr(i, 2), nullptr, 16) ^ k));
    k = static_cast<uint8_t>(k * 31 + 17);
  }
  const size_t a = plain.find('\x01');
  // When the first separator is missing, b takes npos as well, so one test covers both. v is
  // written only after it, and its Remember is left to the caller.
  const size_t b = a == std::string::npos ? a : plain.find('\x01', a + 1);
  if (b == std::string::npos) return false;
  v->Name = plain.substr(0, a);
  v->Password = plain.substr(a + 1, b - a - 1);
  v->Path = plain.substr(b + 1);
  return true;
}

void SetVimProvider(std::shared_ptr<TVimProvider> provider) {
  std::lock_guard<std::mutex> lock(g_mu);
  Provider() = std::move(provider);
}

TVimLoginHook SetVimLoginHook(TVimLoginHook hook) {
  std::lock_guard<std::mutex> lock(g_mu);
  // Moving the old hook out lets the caller put it back later; an empty new hook makes Logon act
  // as if the dialog were cancelled.
  TVimLoginHook old = std::move(LoginHook());
  LoginHook() = std::move(hook);
  return old;
}

std::unique_ptr<TMailSystem> NewVimMailSystem(TMailSystemKind kind) {
  (void)kind;
  return std::make_unique<TVIMMailSystem>();
}

}  // namespace kelm::mail
