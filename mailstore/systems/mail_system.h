// The mail-system base class: what the mail-store functions and the mail
// configuration ask of every mail system, and the folders a system offers.
//
// Adding a mail system:
// 1. Derive a class from TMailSystem and fill the pure virtual slots under the
//    contract below (LoggedOn, one listing and one rendered item at a time).
// 2. Give it a factory, `std::unique_ptr<TMailSystem> New...(TMailSystemKind)`,
//    declared in its header.
// 3. Add the factory to the table of built-in systems in
//    mail_system_registry.cpp, on the line of its TMailSystemKind (MAPI and
//    PUBLIC MAPI share one class: the kind tells them apart).
// emInit then creates the system logged off; the functions log it on when
// they first need it, once until emDiscard (which logs it off and frees it).
// A kind without a factory has no system: its folders are never listed and
// its items never open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "include/kelmu632.h"
#include "mailstore/systems/mail_system_kind.h"

namespace kelm::mail {

// One item of a folder listing.
struct TMailHeader {
  int32_t Size = 0;          // the item's size as the system estimates it
  int32_t Date = 0;          // packed DOS date-time, local time
  std::string DocName;       // exactly 250 characters (MakeDocName)
  bool IsAttachment = false; // an attachment of the message listed next to it
};

// A system's settings from KELM.MAL: what Logon is given.
struct TMailSettings {
  std::string Dir;                   // location: store folder, mailbox folder, "PUBLIC", "NONE"
  std::vector<std::string> Folders;  // selected folder entries, in order read
  bool Attachments = false;          // list attachments as items of their own
  std::string Profile;               // messaging profile name (MAPI)
};

class TFolder {
 public:
  TFolder(std::string name, std::string path) : Name(std::move(name)), Path(std::move(path)) {}
  std::string Name;  // as shown (at most 255 characters)
  std::string Path;  // what the system needs to find the folder again
};

class TFolderList {
 public:
  void Add(std::string name, std::string path) {
    folders_.push_back(std::make_unique<TFolder>(std::move(name), std::move(path)));
  }
  int Count() const { return static_cast<int>(folders_.size()); }
  // The folder at a 0-based index; null outside 0..Count()-1.
  const TFolder* GetFolder(int index) const {
    return index >= 0 && index < Count() ? folders_[static_cast<size_t>(index)].get() : nullptr;
  }

 private:
  std::vector<std::unique_ptr<TFolder>> folders_;
};

class TMailSystem {
 public:
  TMailSystem() = default;
  virtual ~TMailSystem() = default;
  TMailSystem(const TMailSystem&) = delete;
  TMailSystem& operator=(const TMailSystem&) = delete;

  // Every folder the system offers; an empty list when not logged on.
  virtual std::unique_ptr<TFolderList> GetFolderList() = 0;
  // Positions the system on the first item of the folder that Path and
  // FolderName denote and fills Header; FindNextHeader moves on. With
  // WithAttachments, systems that support attachments list each attachment
  // as an item of its own next to its message.
  virtual bool FindFirstHeader(std::string_view Path, std::string_view FolderName, TMailHeader& Header,
                               bool WithAttachments) = 0;
  virtual bool FindNextHeader(TMailHeader& Header, bool WithAttachments) = 0;
  // Renders the item DocName denotes (releasing any text rendered before),
  // resets the read position and gives the length to read and the date.
  virtual bool OpenMessage(std::string_view DocName, int32_t& Size, int32_t& Date) = 0;
  virtual bool SupportsAttachments() const { return false; }
  // Saves an attachment into a new temporary file and gives its full path;
  // the base leaves TempFile alone and fails.
  virtual bool OpenAttachment(std::string_view DocName, std::string& TempFile, int32_t MaxLen) {
    (void)DocName, (void)TempFile, (void)MaxLen;
    return false;
  }
  // Moves the read position within the rendered text.
  virtual bool SetReadPosition(int32_t Position) = 0;
  // The next character of the rendered text, mapped by MapMailChar.
  virtual int32_t ReadChar(TMailReadState& State) = 0;
  // Releases the rendered text.
  virtual void CloseMessage() = 0;
  // Logoff undoes Logon and clears LoggedOn; nothing when not logged on.
  virtual void Logoff() = 0;
  // True at once when LoggedOn; otherwise connects to the store the settings
  // name and sets LoggedOn on success.
  virtual bool Logon(const TMailSettings& Settings) = 0;

  // The document-name rule every system shares (mail_doc_name.h).
  static std::string MakeDocName(std::string_view Display, std::string_view Key);
  static std::string ExtractDocKey(std::string_view Name);

  bool LoggedOn = false;
  // Set by a system when its store, a folder or an item could not be read
  // while it logged on or listed; the mail store collects and clears it, so
  // that an indexer keeps what it could not see instead of removing it.
  bool ListingIncomplete = false;
  // Set by a system when an item it opens (OpenMessage, OpenAttachment) is
  // not all there, say what of it is missing ("only the first 64 MB of its
  // message read"); the mail store clears it before each open.
  std::string ItemNote;
  // Set by GetFolderList: the stores (their files) that opened and hold no
  // folder the system indexes, say a store whose only folder is the
  // wastebasket. Holding nothing is no failure to read.
  std::vector<std::string> EmptyStores;
};

// The character mapping of rendered mail, common to every system: CR gives
// 0 (nothing, state unchanged); LF gives 13, or 14 right after a line end
// that came from a LF; any other character passes and clears that mark.
int32_t MapMailChar(uint8_t c, TMailReadState& State);

}  // namespace kelm::mail
