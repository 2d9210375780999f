// Writes mail-store files from their layouts, for fuzz seeds and for trying
// the mail systems by hand:
//
//   kelm-mail-fixtures seeds DIR          the seed corpora DIR/dbx and DIR/fcabinet
//                                         (tests/fuzz holds what this wrote)
//   kelm-mail-fixtures oe-store DIR [N]   an Outlook Express store folder: folders.dbx
//                                         and three folder files with N messages
//   kelm-mail-fixtures fcabinet DIR       DIR/FCABINET/FCABINET.DAT of each message kind
//   kelm-mail-fixtures oe-from-mbox DIR MBOX
//                                         an Outlook Express store whose Inbox holds the
//                                         messages of the mailbox MBOX (the demo's store)
#include <strings.h>
//   kelm-mail-fixtures oe-folder DIR      an Outlook Express store folder with one folder,
//                                         Inbox.dbx, of the message files named on stdin
//                                         (one path a line; the benchmark's corpus)
//   kelm-mail-fixtures oe-change DIR      changes DIR/Inbox.dbx as Outlook Express does
//                                         before a compaction: stdin lines "-MESSAGE-ID"
//                                         leave the tree, "+PATH" are appended
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <set>
#include <vector>
#include <iostream>
#include <sstream>
#include <string>

#include "mailstore/files/mbox_date.h"
#include "mailstore/files/mbox_text.h"
#include "mailstore/test_support/dbx_builder.h"
#include "mailstore/test_support/fcabinet_builder.h"
#include "platform/fs/dos_time.h"

namespace {

using namespace kelm::mail;
using namespace kelm::mail::test;

bool Save(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) std::fprintf(stderr, "kelm-mail-fixtures: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

DbxMessage Message(const std::string& id, const std::string& subject, const std::string& body,
                   const std::vector<TestAttachment>& attachments = {}) {
  DbxMessage m;
  if (!id.empty()) m.id = id;
  m.subject = subject;
  m.received = FileTimeOf(2006, 3, 7, 14, 5, 9);
  m.raw = MakeRfc822(subject, body, attachments);
  return m;
}

std::vector<CimMessage> CabinetKinds() {
  CimMessage a;
  a.kind = 1;
  a.subject = "Hello";
  a.sender_name = "Ann";
  a.sender_address = "70000,1";
  a.date = 0x346742A4;
  a.recipients = {{"Bob", "1"}, {"Cy", "2"}};
  a.bodies = {"body @b text\r\n"};
  CimMessage b;
  b.kind = 2;
  b.subject = "Forum";
  b.p = "P";
  b.q = "Q";
  b.bodies = {"forum body"};
  b.folder = "Forums";
  CimMessage c;
  c.kind = 9;
  c.subject = "Parts";
  c.part_lines = {"x.txt", ""};
  c.bodies = {"one", "two"};
  c.recipients = {{"Fay", "3"}};
  CimMessage d = a;
  d.flags = 1;
  return {a, b, c, d};
}

bool Seeds(const std::string& dir) {
  mkdir((dir + "/dbx").c_str(), 0755);
  mkdir((dir + "/fcabinet").c_str(), 0755);
  DbxBuilder messages(kDbxKindMessages, "Inbox", 0x110);
  messages.AddMessage(Message("<a@b>", "Hi", "short body", {{"a.txt", "text/plain", "file"}}));
  DbxMessage no_id = Message("", "No id", "x");
  no_id.received = 0;
  no_id.body_field = BodyField::kDirect;
  messages.AddMessage(no_id);
  DbxMessage at_position = Message("<c@d>", "Pos", std::string(600, 'p'));
  at_position.received = 0;
  at_position.body_field = BodyField::kAtPosition;
  at_position.block_size = 256;
  messages.AddMessage(at_position);
  DbxMessage bodiless;
  bodiless.id = "<e@f>";
  bodiless.subject = "No body";
  messages.AddMessage(bodiless);
  messages.BuildTree(2);

  DbxBuilder folders(kDbxKindFolders, "", 0x110);
  folders.AddFolder("Inbox.dbx", 1);
  folders.AddFolder("Sent Items.dbx", 2);
  folders.AddFolder("", 3);
  folders.BuildTree();

  // A node whose entries all lead on to one child that leads back to it.
  DbxBuilder cycle(kDbxKindMessages, "Loop", 0x110);
  DbxMessage loop = Message("<l@x>", "L", "loop");
  loop.received = 0;
  cycle.AddMessage(loop);
  const uint32_t n1 = static_cast<uint32_t>(cycle.bytes.size());
  const uint32_t n2 = n1 + static_cast<uint32_t>(kDbxNodeSize);
  cycle.AddNode(0, n1, 9, std::vector<DbxBuilder::Entry>(3, {cycle.objects()[0], n2, 9}));
  cycle.AddNode(n1, n1, 9, std::vector<DbxBuilder::Entry>(3, {cycle.objects()[0], n1, 9}));
  cycle.SetRoot(n1, 9);

  CimMessage wrapped = CabinetKinds()[0];
  wrapped.length = 0xFFFFFFC8u;
  return Save(dir + "/dbx/messages.dbx", messages.bytes) && Save(dir + "/dbx/folders.dbx", folders.bytes) &&
         Save(dir + "/dbx/cycle.dbx", cycle.bytes) && Save(dir + "/fcabinet/kinds.dat", BuildFcabinet(CabinetKinds())) &&
         Save(dir + "/fcabinet/wrapped.dat", BuildFcabinet({CabinetKinds()[0], wrapped, CabinetKinds()[1]}));
}

bool OeStore(const std::string& dir, int count) {
  const char* files[] = {"Inbox.dbx", "Sent Items.dbx", "Drafts.dbx"};
  DbxBuilder list(kDbxKindFolders);
  bool ok = true;
  for (int f = 0; f < 3; ++f) {
    const std::string name = std::string(files[f]).substr(0, std::string(files[f]).rfind('.'));
    list.AddFolder(files[f], static_cast<uint32_t>(f + 1));
    DbxBuilder b(kDbxKindMessages, name);
    for (int n = f; n < count; n += 3) {
      std::vector<TestAttachment> att;
      if (n % 10 == 9) att.push_back({"notes" + std::to_string(n) + ".txt", "text/plain", "notes of message " + std::to_string(n) + "\r\n"});
      b.AddMessage(Message("<" + std::to_string(n) + "@example.com>", "Message " + std::to_string(n) + " of " + name,
                           "The text of message " + std::to_string(n) + ".", att));
    }
    b.BuildTree();
    ok = ok && Save(dir + "/" + files[f], b.bytes);
  }
  list.BuildTree();
  return ok && Save(dir + "/folders.dbx", list.bytes);
}

// The value of a header line of a raw message ("" when it has none).
std::string Header(const std::string& raw, const std::string& name) {
  std::istringstream in(raw);
  std::string line;
  while (std::getline(in, line) && !(line.empty() || line == "\r")) {
    if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 && line[name.size()] == ':') {
      std::string v = line.substr(name.size() + 1);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.erase(0, 1);
      while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.pop_back();
      return v;
    }
  }
  return {};
}

// Each message of the mailbox (separated by "From " lines, the date taken
// from there) becomes a message of the store's Inbox.
bool OeFromMbox(const std::string& dir, const std::string& mbox) {
  std::ifstream in(mbox, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kelm-mail-fixtures: cannot read %s\n", mbox.c_str());
    return false;
  }
  std::vector<std::pair<std::string, std::string>> messages;  // "From " line, raw message
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("From ", 0) == 0) {
      messages.emplace_back(line.substr(5), std::string());
      continue;
    }
    if (messages.empty()) continue;
    if (line.rfind(">From ", 0) == 0) line.erase(0, 1);
    messages.back().second += line + "\n";
  }
  DbxBuilder inbox(kDbxKindMessages, "Inbox");
  for (auto& [from_line, raw] : messages) {
    while (raw.size() > 1 && raw[raw.size() - 1] == '\n' && raw[raw.size() - 2] == '\n') raw.pop_back();
    DbxMessage m;
    const std::string id = Header(raw, "Message-ID");
    if (!id.empty()) m.id = id;
    m.subject = MboxDecodeHeader(Header(raw, "Subject"));  // the store keeps it decoded
    kelm::plat::DosDateTime t;
    if (kelm::plat::UnpackDosTime(static_cast<uint32_t>(MboxParseDate(from_line, false)), &t))
      m.received = FileTimeOf(t.year, t.month, t.day, t.hour, t.minute, t.second);
    m.raw = raw;
    inbox.AddMessage(m);
  }
  inbox.BuildTree();
  DbxBuilder list(kDbxKindFolders);
  list.AddFolder("Inbox.dbx", 1);
  list.BuildTree();
  return !messages.empty() && Save(dir + "/Inbox.dbx", inbox.bytes) && Save(dir + "/folders.dbx", list.bytes);
}

bool OeFolder(const std::string& dir) {
  DbxBuilder b(kDbxKindMessages, "Inbox");
  std::string path;
  size_t count = 0;
  while (std::getline(std::cin, path)) {
    if (path.empty()) continue;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream raw;
    raw << in.rdbuf();
    if (!in) {
      std::fprintf(stderr, "kelm-mail-fixtures: cannot read %s\n", path.c_str());
      return false;
    }
    DbxMessage m;
    m.raw = raw.str();
    m.id = Header(*m.raw, "Message-ID");
    m.subject = Header(*m.raw, "Subject");
    m.received = FileTimeOf(2024, 1, 1, 0, 0, 0);
    b.AddMessage(m);
    ++count;
  }
  b.BuildTree();
  DbxBuilder list(kDbxKindFolders);
  list.AddFolder("Inbox.dbx", 1);
  list.BuildTree();
  std::printf("%zu messages, %zu bytes\n", count, b.bytes.size());
  return Save(dir + "/Inbox.dbx", b.bytes) && Save(dir + "/folders.dbx", list.bytes);
}

// Deletes and adds messages as Outlook Express does between compactions:
// a deleted message leaves the index tree and its bytes stay; a new one is
// appended; every other message keeps its position, and so its key.
bool OeChange(const std::string& dir) {
  const std::string file = dir + "/Inbox.dbx";
  std::ifstream in(file, std::ios::binary);
  std::ostringstream raw;
  raw << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "kelm-mail-fixtures: cannot read %s\n", file.c_str());
    return false;
  }
  std::set<std::string> gone;
  std::vector<std::string> added;
  for (std::string line; std::getline(std::cin, line);) {
    if (line.size() > 1 && line[0] == '-') gone.insert(line.substr(1));
    if (line.size() > 1 && line[0] == '+') added.push_back(line.substr(1));
  }
  std::vector<uint32_t> kept;
  size_t removed = 0;
  try {
    TDBXfile reader(file);
    std::vector<std::pair<uint32_t, bool>> objects;
    for (reader.First(); !reader.Eof(); reader.Next()) {
      TDBXMsgInfo info;
      const bool drop = reader.ReadMsgInfo(info) == 0 && gone.count(info.Text(kDbxMsgId)) != 0;
      objects.emplace_back(reader.Position(), drop);
    }
    // The tree in file order, as the folder grew.
    std::sort(objects.begin(), objects.end());
    for (const auto& [pos, drop] : objects) {
      if (drop) ++removed;
      else kept.push_back(pos);
    }
  } catch (const DbxError& e) {
    std::fprintf(stderr, "kelm-mail-fixtures: %s: %s\n", file.c_str(), e.what());
    return false;
  }
  DbxBuilder b(raw.str(), std::move(kept));
  for (const std::string& path : added) {
    std::ifstream one(path, std::ios::binary);
    std::ostringstream body;
    body << one.rdbuf();
    if (!one) {
      std::fprintf(stderr, "kelm-mail-fixtures: cannot read %s\n", path.c_str());
      return false;
    }
    DbxMessage m;
    m.raw = body.str();
    m.id = Header(*m.raw, "Message-ID");
    m.subject = Header(*m.raw, "Subject");
    m.received = FileTimeOf(2024, 1, 1, 0, 0, 0);
    b.AddMessage(m);
  }
  b.BuildTree();
  std::printf("%zu messages deleted, %zu added, %zu bytes\n", removed, added.size(), b.bytes.size());
  // Written into the file itself, as Outlook Express writes into its folder
  // file between compactions: the file stays the one an index listed (its
  // device and inode), and only what changed in it is new.
  return Save(file, b.bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (argc < 3 ||
      (command != "seeds" && command != "oe-store" && command != "fcabinet" && command != "oe-from-mbox" &&
       command != "oe-folder" && command != "oe-change") ||
      (command == "oe-from-mbox" && argc < 4)) {
    std::fprintf(stderr, "usage: kelm-mail-fixtures seeds|oe-store|fcabinet|oe-folder|oe-change DIR [N] | oe-from-mbox DIR MBOX\n");
    return 2;
  }
  const std::string dir = argv[2];
  mkdir(dir.c_str(), 0755);
  bool ok = false;
  if (command == "seeds") ok = Seeds(dir);
  if (command == "oe-store") ok = OeStore(dir, argc > 3 ? std::atoi(argv[3]) : 30);
  if (command == "oe-from-mbox") ok = OeFromMbox(dir, argv[3]);
  if (command == "oe-folder") ok = OeFolder(dir);
  if (command == "oe-change") ok = OeChange(dir);
  if (command == "fcabinet") {
    mkdir((dir + "/FCABINET").c_str(), 0755);
    ok = Save(dir + "/FCABINET/FCABINET.DAT", BuildFcabinet(CabinetKinds()));
  }
  return ok ? 0 : 1;
}
