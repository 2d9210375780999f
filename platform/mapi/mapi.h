// A MAPI-shaped interface to mail kept in personal folders files (.pst/.ost),
// read through libpst: a session logged on to a profile, its message-store
// table, each store's folder hierarchy and contents, messages with their
// properties, recipients and attachments, and entry identifiers that find any
// of them again.
//
// Profiles. A profile is a named list of such files in the settings store:
// key "SOFTWARE\Microsoft\Windows messaging subsystem\Profiles" of the user
// root holds "DefaultProfile" and one subkey per profile whose values
// "Store1", "Store2", ... name the files (native paths, or Windows-form paths
// that the file layer maps). Logon asks the logon hook (the program's dialog)
// for a profile when the caller allows it (MAPI_LOGON_UI) and names none; the
// default hook takes the profile named "DefaultProfile" and shows nothing.
//
// Texts are UTF-8. Times are FILETIMEs in UTC. Results are the MAPI result
// numbers (0 for success); a file that is not a store or is damaged beyond
// use gives MAPI_E_CORRUPT_STORE, never a crash or a hang: every file is
// checked before libpst reads it, libpst is first run over every node in a
// helper process (a node on which it crashes or stalls there is never read
// here), and parts of a store that cannot be read are passed over and
// counted (MsgStore::damaged_items()). Messages attached to messages are
// opened four levels deep at most.
//
// Entry identifiers are 24 bytes, as a personal-folders provider makes them:
// four zero flag bytes, the 16-byte identifier of the store (its record key)
// and the 4-byte node identifier; a message's long-term identifier is the same.
//
// Objects keep their store open; one object is used by one thread at a time
// (calls into libpst are serialised inside the layer).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mapi/mapi_rows.h"

namespace kelm::plat::mapi {

using HResult = uint32_t;

constexpr HResult S_OK = 0;
constexpr HResult MAPI_E_CALL_FAILED = 0x80004005;
constexpr HResult MAPI_E_NO_ACCESS = 0x80070005;
constexpr HResult MAPI_E_NOT_ENOUGH_MEMORY = 0x8007000E;
constexpr HResult MAPI_E_INVALID_PARAMETER = 0x80070057;
constexpr HResult MAPI_E_NO_SUPPORT = 0x80040102;
constexpr HResult MAPI_E_INVALID_ENTRYID = 0x80040107;
constexpr HResult MAPI_E_NOT_FOUND = 0x8004010F;
constexpr HResult MAPI_E_LOGON_FAILED = 0x80040111;
constexpr HResult MAPI_E_USER_CANCEL = 0x80040113;
constexpr HResult MAPI_E_DISK_ERROR = 0x80040116;
constexpr HResult MAPI_E_CORRUPT_DATA = 0x8004011B;
constexpr HResult MAPI_E_CORRUPT_STORE = 0x80040600;
constexpr HResult MAPI_E_NOT_INITIALIZED = 0x80040605;

// A short English text of a result ("MAPI_E_CORRUPT_STORE: ...").
const char* ResultText(HResult hr);

// Logon flags the layer heeds.
constexpr uint32_t MAPI_LOGON_UI = 0x00000001;
constexpr uint32_t MAPI_NEW_SESSION = 0x00000002;
constexpr uint32_t MAPI_EXPLICIT_PROFILE = 0x00000010;
constexpr uint32_t MAPI_USE_DEFAULT = 0x00000040;

// --- profiles --------------------------------------------------------------

constexpr const char* kProfilesKey = "SOFTWARE\\Microsoft\\Windows messaging subsystem\\Profiles";

// The files of a profile; false when there is no such profile.
bool ReadProfile(std::string_view name, std::vector<std::string>* files);
// Writes (replaces) a profile; default_profile also makes it "DefaultProfile".
// Returns the settings store's result (0 on success).
int32_t WriteProfile(std::string_view name, const std::vector<std::string>& files, bool default_profile);
std::vector<std::string> ProfileNames();
std::string DefaultProfileName();

// Asks for a profile: fills *profile and returns true, or false for Cancel.
// Given the profile the caller named (maybe empty).
using LogonHook = std::function<bool(std::string* profile)>;
// Installs the program's hook; an empty one restores the default. Returns the
// previous hook (empty for the default).
LogonHook SetLogonHook(LogonHook hook);

class MsgStore;
struct StoreFile;

class Message {
 public:
  ~Message();
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  const std::string& entry_id() const { return entry_id_; }  // empty for an attached message
  std::string subject;
  std::string message_class;
  std::string sender_name;
  std::string sender_email;
  std::string display_to, display_cc, display_bcc;
  std::string transport_headers;
  std::optional<uint64_t> delivery_time;
  std::optional<uint64_t> last_modification_time;
  std::optional<uint64_t> submit_time;
  std::optional<int32_t> message_size;
  int32_t message_flags = 0;
  // PR_BODY. A message stored with only an HTML body gets the text of that
  // body here (body_from_html), as MAPI supplies one.
  std::string body;
  bool body_from_html = false;
  std::optional<std::string> html;  // PR_HTML in UTF-8
  std::string html_charset;         // the charset the HTML was stored in
  std::vector<Recipient> recipients;
  std::vector<AttachmentRow> attachments;

  // PR_ATTACH_DATA_BIN of an attachment.
  HResult OpenAttachmentData(int32_t attach_num, std::string* data);
  // PR_ATTACH_DATA_OBJ: the attached message of an embedded attachment.
  HResult OpenAttachedMessage(int32_t attach_num, std::unique_ptr<Message>* out);

 private:
  friend class MsgStore;
  Message() = default;
  std::shared_ptr<StoreFile> file_;
  void* item_ = nullptr;  // the libpst item
  std::vector<void*> attach_;  // libpst attachments in the table's order
  std::string entry_id_;
  int depth_ = 0;  // attached messages: how deep inside the stored one
  uint64_t sub_bid_ = 0;  // the message's subnode list in the file; 0 when not found
};

class Folder {
 public:
  const std::string& entry_id() const { return entry_id_; }
  std::string display_name;
  std::string container_class;
  // The folders below, and the messages (in the store's order).
  HResult GetHierarchyTable(std::vector<FolderRow>* rows);
  HResult GetContentsTable(std::vector<ContentsRow>* rows);
  // The messages the folder holds by the node tree, without reading them
  // (some of them may not be readable).
  size_t MessageCount() const;

 private:
  friend class MsgStore;
  std::shared_ptr<StoreFile> file_;
  uint64_t nid_ = 0;
  std::string entry_id_;
};

class MsgStore {
 public:
  // Opens a file as a store outside any session (tests and tools). With a
  // record folder the store reads the record of its last listing there
  // (pst_listing_record.h): items unchanged since are neither tried in the
  // helper again nor parsed for the contents table.
  static HResult OpenFile(const std::string& path, std::shared_ptr<MsgStore>* out,
                          const std::string& record_folder = {});
  // Writes the record of what this store has seen, when it holds anything
  // new and the file is still the one opened; 0 or an errno.
  int SaveListingRecord();

  const std::string& display_name() const;
  const std::string& provider() const;  // the 16-byte store identifier
  const std::string& path() const;
  // PR_IPM_SUBTREE_ENTRYID, PR_IPM_WASTEBASKET_ENTRYID, PR_IPM_SENTMAIL_ENTRYID
  // (empty when the store names none).
  const std::string& ipm_subtree() const;
  const std::string& wastebasket() const;
  const std::string& sent_mail() const;
  // Items (folders, messages) that could not be read so far.
  int damaged_items() const;
  // Why the first of them could not be read; empty when none.
  std::string damage_text() const;

  HResult OpenFolder(std::string_view entry_id, std::unique_ptr<Folder>* out);
  HResult OpenMessage(std::string_view entry_id, std::unique_ptr<Message>* out);
  // The object type an identifier of this store names (0 when none).
  uint32_t ObjectType(std::string_view entry_id) const;

  std::shared_ptr<StoreFile> file_;
};

class Session {
 public:
  // Logs on to a profile (flags: MAPI_LOGON_UI lets the hook be asked).
  // MAPI_E_USER_CANCEL when the hook is cancelled, MAPI_E_NOT_FOUND for an
  // unknown profile, MAPI_E_LOGON_FAILED for a profile without files.
  // record_folder: where the stores keep the records of their listings
  // (empty: none); Logoff writes them.
  static HResult Logon(std::string_view profile, uint32_t flags, std::shared_ptr<Session>* out,
                       const std::string& record_folder = {});

  const std::string& profile() const { return profile_; }
  // One row per file of the profile, also for files that cannot be opened
  // (OpenMsgStore then reports why).
  const std::vector<StoreRow>& GetMsgStoresTable() const { return stores_; }
  HResult OpenMsgStore(std::string_view entry_id, std::shared_ptr<MsgStore>* out);
  // The store an identifier belongs to, opening it when needed.
  HResult StoreOfEntry(std::string_view entry_id, std::shared_ptr<MsgStore>* out);
  HResult OpenMessage(std::string_view entry_id, std::unique_ptr<Message>* out);
  HResult OpenFolder(std::string_view entry_id, std::unique_ptr<Folder>* out);
  void Logoff();

 private:
  std::string profile_;
  std::vector<StoreRow> stores_;
  std::vector<std::shared_ptr<MsgStore>> opened_;
};

// Builds and reads entry identifiers.
std::string MakeEntryId(std::string_view provider, uint32_t nid);
bool SplitEntryId(std::string_view entry_id, std::string* provider, uint32_t* nid);

struct TrialWork;  // helper_trial.h

// What libpst is to do with the store file `path` (native) before a store is
// opened here: open it, then read each node (the items) as the layer's
// callers may. The helper program does it as the kind kStoreTrial.
constexpr char kStoreTrial[] = "pst";
TrialWork StoreTrialWork(const std::string& path);

}  // namespace kelm::plat::mapi
