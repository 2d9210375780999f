/*
 * Writes small personal-folders files with the test writer, reads them back through the MAPI layer
 * and compares what comes out with what went in. The usual path is OpenFile, then OpenFolder on
 * the store's ipm_subtree, then the hierarchy and contents tables, whose entry identifiers open
 * the messages. The damage tests change chosen bytes of a sound file, found through the writer's
 * Layout, and check which messages survive. Where readpst is installed, its output for the same
 * file serves as a second opinion. The tests share one directory on disk, and the profile test
 * also changes the settings store and the program-wide logon hook, which it puts back.
 */
#include "platform/mapi/mapi.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "platform/mapi/html_text.h"
#include "platform/mapi/pst_check.h"
#include "platform/mapi/pst_table_context.h"
#include "platform/registry/registry.h"
#include "tests/support/pst_writer.h"

namespace kelm::plat::mapi {
namespace {

namespace pst = kelm::test::pst;
namespace fs = std::filesystem;

std::string TempDir() {
  const char* t = std::getenv("TMPDIR");
  return t ? t : "/tmp";
}

// A file that cannot be opened gives an empty string, not an error, so a caller sees a missing
// file as one without text.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The stream is closed when the function returns, so the bytes are in the file before a caller
// opens it as a store.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A store of three folders (one with non-ASCII letters), a deleted-items and
// a calendar folder, plain, HTML-only and attached messages.
pst::Store SampleStore() {
  pst::Store s;
  s.display_name = "Ann's Mail";
  pst::Folder inbox;
  inbox.name = "Inbox";
  // Delivery times lie a minute apart, so message i has 1136456430 + 60 * i seconds. The tests
  // find these messages by their place in the contents table and count on the order in which they
  // are added here.
  for (int i = 0; i < 4; ++i) {
    pst::Message m;
    m.subject = "Report " + std::to_string(i);
    m.sender_name = "Bob Baker";
    m.sender_email = "bob@example.com";
    m.display_to = "Ann Archer; Carl";
    m.display_cc = "Dora";
    // The sample has no recipient table, so the recipients must come from these headers. The To
    // line is folded (its second address stands on a line that begins with a space) and the Cc
    // name has a comma inside quotes, so a plain split at line ends or commas would give wrong
    // recipients.
    m.transport_headers = "From: Bob Baker <bob@example.com>\r\nTo: Ann Archer <ann@example.com>,\r\n carl@example.com\r\n"
                          "Cc: \"Dora, D.\" <dora@example.com>\r\nSubject: Report " + std::to_string(i) + "\r\n";
    m.body = "Quarterly figures " + std::to_string(i) + "\r\nSecond line";
    m.delivery_time = pst::FileTimeOfUnix(1136456430 + i * 60);
    m.modification_time = pst::FileTimeOfUnix(1136456500);
    inbox.messages.push_back(m);
  }
  // 20003 bytes, more than one block of the format can hold, so reading it back also tests the
  // joining of blocks. The word "end" shows that the tail arrived and not just the right number of
  // bytes.
  inbox.messages[1].attachments.push_back({"NOTES.TXT", "meeting notes.txt", std::string(20000, 'n') + "end", nullptr});
  auto inner = std::make_shared<pst::Message>();
  inner->subject = "Forwarded note";
  inner->sender_name = "Eve";
  inner->body = "inner words";
  inner->attachments.push_back({"", "deep.txt", "deep data", nullptr});
  // The message pointer in the last field makes this an embedded message rather than a file. It
  // becomes attachment number 1, the number the tests open.
  inbox.messages[1].attachments.push_back({"", "Forwarded note.msg", "", inner});
  // Without a plain body the layer has to derive one from the HTML. The title, the style sheet,
  // the entities and the two paragraphs each test a different part of that conversion.
  inbox.messages[2].body.reset();
  inbox.messages[2].html = "<html><head><title>t</title><style>p{}</style></head><body><p>Only&nbsp;<b>HTML</b> "
                           "words &amp; more</p><p>Gr&uuml;&szlig;e</p></body></html>";
  inbox.messages[2].internet_cpid = 1252;
  pst::Folder umlaut;
  umlaut.name = "Größe Ordner";
  pst::Message u;
  u.subject = "Grüße aus Köln";
  u.body = std::string(30000, 'k') + " Schluss";
  umlaut.messages.push_back(u);
  pst::Folder sub;
  sub.name = "Projects";
  pst::Message p;
  p.subject = "Plan";
  p.body = "plan body";
  sub.messages.push_back(p);
  umlaut.folders.push_back(sub);
  pst::Folder deleted;
  deleted.name = "Deleted Items";
  // The role, not the name, ties this folder to the store's wastebasket identifier. No folder gets
  // a sent-mail role, which is why the tests expect that identifier to be empty.
  deleted.role = pst::FolderRole::kDeletedItems;
  pst::Message d;
  d.subject = "Gone";
  d.body = "gone";
  deleted.messages.push_back(d);
  pst::Folder calendar;
  calendar.name = "Calendar";
  calendar.container_class = "IPF.Appointment";
  // The folders are copied into the store here, as "Projects" was copied into its parent above, so
  // a folder has to be complete before it is handed on. Anything added to it later would not reach
  // the file.
  s.folders = {inbox, umlaut, deleted, calendar};
  return s;
}

class MapiTest : public ::testing::Test {
 protected:
  // Runs before each test and writes ann.pst anew, so no test sees another's changes to it. Other
  // files in the directory stay from test to test. A failed ASSERT here keeps the test body from
  // running.
  void SetUp() override {
    dir_ = TempDir() + "/mapi_test";
    fs::create_directories(dir_);
    path_ = dir_ + "/ann.pst";
    ASSERT_TRUE(pst::WritePstFile(SampleStore(), path_));
  }
  std::string dir_, path_;
};

// Indexes the folders below f by display name, so of two folders with the same name only the later
// row would stay. Looking up a missing name with [] adds an empty row instead of failing, so tests
// that check the size do so before their first lookup.
std::map<std::string, FolderRow> Children(Folder& f) {
  std::vector<FolderRow> rows;
  EXPECT_EQ(f.GetHierarchyTable(&rows), S_OK);
  std::map<std::string, FolderRow> out;
  for (auto& r : rows) out[r.display_name] = r;
  return out;
}

TEST_F(MapiTest, StoreFoldersAndContents) {
  std::shared_ptr<MsgStore> store;
  ASSERT_EQ(MsgStore::OpenFile(path_, &store), S_OK);
  EXPECT_EQ(store->display_name(), "Ann's Mail");
  EXPECT_EQ(store->provider().size(), 16u);
  EXPECT_EQ(store->ipm_subtree(), MakeEntryId(store->provider(), pst::kTopOfFoldersNid));
  std::unique_ptr<Folder> top;
  ASSERT_EQ(store->OpenFolder(store->ipm_subtree(), &top), S_OK);
  auto kids = Children(*top);
  ASSERT_EQ(kids.size(), 4u);
  EXPECT_EQ(kids["Inbox"].container_class, "IPF.Note");
  EXPECT_EQ(kids["Calendar"].container_class, "IPF.Appointment");
  EXPECT_TRUE(kids["Größe Ordner"].has_subfolders);
  EXPECT_EQ(kids["Deleted Items"].entry_id, store->wastebasket());
  EXPECT_TRUE(store->sent_mail().empty());

  std::unique_ptr<Folder> inbox;
  ASSERT_EQ(store->OpenFolder(kids["Inbox"].entry_id, &inbox), S_OK);
  std::vector<ContentsRow> rows;
  ASSERT_EQ(inbox->GetContentsTable(&rows), S_OK);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].subject, "Report 0");
  EXPECT_EQ(rows[0].delivery_time.value_or(0), pst::FileTimeOfUnix(1136456430));
  EXPECT_FALSE(rows[0].has_attach);
  EXPECT_TRUE(rows[1].has_attach);
  // The size takes in the attachments: the body alone is a few dozen bytes, while the first
  // attachment brings 20003.
  EXPECT_GT(rows[1].message_size.value_or(0), 20000);
  EXPECT_EQ(store->ObjectType(rows[0].entry_id), MAPI_MESSAGE);
  EXPECT_EQ(store->ObjectType(inbox->entry_id()), MAPI_FOLDER);
  // Checked last, because the count grows as items are read: it has to be still zero after the
  // folders and the contents table have been walked.
  EXPECT_EQ(store->damaged_items(), 0);
}

TEST_F(MapiTest, MessagePropertiesRecipientsAndBodies) {
  std::shared_ptr<MsgStore> store;
  ASSERT_EQ(MsgStore::OpenFile(path_, &store), S_OK);
  std::unique_ptr<Folder> top, inbox;
  ASSERT_EQ(store->OpenFolder(store->ipm_subtree(), &top), S_OK);
  ASSERT_EQ(store->OpenFolder(Children(*top)["Inbox"].entry_id, &inbox), S_OK);
  std::vector<ContentsRow> rows;
  ASSERT_EQ(inbox->GetContentsTable(&rows), S_OK);

  std::unique_ptr<Message> m;
  ASSERT_EQ(store->OpenMessage(rows[0].entry_id, &m), S_OK);
  EXPECT_EQ(m->subject, "Report 0");
  EXPECT_EQ(m->sender_name, "Bob Baker");
  EXPECT_EQ(m->sender_email, "bob@example.com");
  EXPECT_EQ(m->body, "Quarterly figures 0\r\nSecond line");
  EXPECT_FALSE(m->body_from_html);
  EXPECT_EQ(m->last_modification_time.value_or(0), pst::FileTimeOfUnix(1136456500));
  // Two recipients from the unfolded To line and one from Cc. The name "Dora, D." is in the
  // headers only, since display_cc says "Dora", so it shows which of the two the layer used.
  ASSERT_EQ(m->recipients.size(), 3u);
  EXPECT_EQ(m->recipients[0].display_name, "Ann Archer");
  EXPECT_EQ(m->recipients[0].email_address, "ann@example.com");
  EXPECT_EQ(m->recipients[1].email_address, "carl@example.com");
  EXPECT_EQ(m->recipients[2].display_name, "Dora, D.");
  EXPECT_EQ(m->recipients[2].recipient_type, MAPI_CC);

  ASSERT_EQ(store->OpenMessage(rows[2].entry_id, &m), S_OK);
  ASSERT_TRUE(m->html.has_value());
  EXPECT_TRUE(m->body_from_html);
  // The title and the style text are gone, &nbsp; and &amp; have become a blank and an ampersand,
  // and the paragraph border has become a single CR LF with none after the last paragraph. The
  // entities &uuml; and &szlig; arrive as UTF-8 although the HTML was stored as windows-1252.
  EXPECT_EQ(m->body, "Only HTML words & more\r\nGrüße");
  EXPECT_EQ(m->html_charset, "windows-1252");

  ASSERT_EQ(store->OpenMessage(rows[1].entry_id, &m), S_OK);
  ASSERT_EQ(m->attachments.size(), 2u);
  EXPECT_EQ(m->attachments[0].attach_num, 0);
  EXPECT_EQ(m->attachments[0].filename, "NOTES.TXT");
  EXPECT_EQ(m->attachments[0].long_filename, "meeting notes.txt");
  EXPECT_EQ(m->attachments[1].method, ATTACH_EMBEDDED_MSG);
  std::string data;
  ASSERT_EQ(m->OpenAttachmentData(0, &data), S_OK);
  EXPECT_EQ(data, std::string(20000, 'n') + "end");
  // The two ways to open an attachment exclude each other: an embedded message has no data to
  // give, and below, a plain file does not open as a message.
  EXPECT_NE(m->OpenAttachmentData(1, &data), S_OK);
  std::unique_ptr<Message> inner;
  ASSERT_EQ(m->OpenAttachedMessage(1, &inner), S_OK);
  EXPECT_EQ(inner->subject, "Forwarded note");
  EXPECT_EQ(inner->body, "inner words");
  ASSERT_EQ(inner->attachments.size(), 1u);
  ASSERT_EQ(inner->OpenAttachmentData(0, &data), S_OK);
  EXPECT_EQ(data, "deep data");
  EXPECT_NE(m->OpenAttachedMessage(0, &inner), S_OK);

  // Identifiers of another store, or of nothing, do not open.
  EXPECT_EQ(store->OpenMessage(MakeEntryId(std::string(16, 'x'), 0x200004), &m), MAPI_E_INVALID_ENTRYID);
  EXPECT_EQ(store->OpenMessage("short", &m), MAPI_E_INVALID_ENTRYID);
  // The low five bits of a node identifier are its type, and 0x7FFFFE4 & 0x1F is 4, a message. The
  // identifier is therefore well formed and belongs to this store but names no node, which gives
  // MAPI_E_NOT_FOUND rather than MAPI_E_INVALID_ENTRYID.
  EXPECT_EQ(store->OpenMessage(MakeEntryId(store->provider(), 0x7FFFFE4), &m), MAPI_E_NOT_FOUND);
}

// An RFC 2047 "=?utf-8?B?...?=" word as readpst writes non-ASCII subjects.
std::string DecodeWord(const std::string& w) {
  const std::string head = "=?utf-8?B?";
  // A plain ASCII subject is returned as it stands. The two extra bytes asked for are the closing
  // "?=", which the next line cuts off; without the check its length would wrap below zero.
  if (w.rfind(head, 0) != 0 || w.size() < head.size() + 2) return w;
  const std::string b64 = w.substr(head.size(), w.size() - head.size() - 2);
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : b64) {
    const size_t v = kAlphabet.find(c);
    if (v == std::string::npos) continue;
    // Each letter adds six bits, and a byte is taken from the top once eight have gathered. "R3I="
    // gives 17, 55 and 8: after two letters 12 bits hold 1143, and 1143 >> 4 is 71, 'G'. The third
    // leaves 10 bits, whose upper eight are 114, 'r'. The '=' is not in the alphabet and is passed
    // over. Bits shifted out of the top of acc were written out long before.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// What readpst (pst-utils) makes of the same file: one folder per folder,
// one .eml per message, with the subjects we read.
// Messages forwarded as attachments of attachments open to the depth the
// layer reads them, each level with its own words; deeper ones do not.
TEST_F(MapiTest, AttachedMessagesOpenToTheLayersDepth) {
  pst::Store s;
  pst::Folder inbox;
  inbox.name = "Inbox";
  pst::Message top;
  top.subject = "level 0";
  top.body = "words 0";
  std::shared_ptr<pst::Message> inner;
  // Built from the inside out, because a message must be complete before the one that carries it
  // can point to it. Level 5 is made first and carries only its note; levels 4 to 1 carry the note
  // as attachment 0 and the next level as attachment 1.
  for (int level = 5; level >= 1; --level) {
    auto m = std::make_shared<pst::Message>();
    m->subject = "level " + std::to_string(level);
    m->body = "words " + std::to_string(level);
    m->attachments.push_back({"", "note.txt", "data " + std::to_string(level), nullptr});
    if (inner) m->attachments.push_back({"", "fwd.msg", "", inner});
    inner = m;
  }
  top.attachments.push_back({"", "fwd.msg", "", inner});
  inbox.messages.push_back(top);
  s.folders = {inbox};
  const std::string path = dir_ + "/deep.pst";
  ASSERT_TRUE(pst::WritePstFile(s, path));
  std::shared_ptr<MsgStore> store;
  ASSERT_EQ(MsgStore::OpenFile(path, &store), S_OK);
  std::unique_ptr<Folder> root, folder;
  ASSERT_EQ(store->OpenFolder(store->ipm_subtree(), &root), S_OK);
  ASSERT_EQ(store->OpenFolder(Children(*root)["Inbox"].entry_id, &folder), S_OK);
  std::vector<ContentsRow> rows;
  ASSERT_EQ(folder->GetContentsTable(&rows), S_OK);
  ASSERT_EQ(rows.size(), 1u);
  std::unique_ptr<Message> m;
  ASSERT_EQ(store->OpenMessage(rows[0].entry_id, &m), S_OK) << store->damage_text();
  for (int level = 1; level <= 4; ++level) {
    // The stored message has the forwarded one as its only attachment, number 0. On the attached
    // levels note.txt comes first, so there the next message is number 1.
    const int32_t fwd = level == 1 ? 0 : 1;
    std::unique_ptr<Message> next;
    ASSERT_EQ(m->OpenAttachedMessage(fwd, &next), S_OK) << "level " << level << ": " << store->damage_text();
    EXPECT_EQ(next->subject, "level " + std::to_string(level));
    EXPECT_EQ(next->body, "words " + std::to_string(level));
    std::string data;
    ASSERT_EQ(next->OpenAttachmentData(0, &data), S_OK);
    EXPECT_EQ(data, "data " + std::to_string(level));
    // The outer message is destroyed here while the inner one is still to be read, so this also
    // checks that an attached message does not need its parent to stay open.
    m = std::move(next);
  }
  std::unique_ptr<Message> fifth;
  // After the loop m is level 4, whose attachment 1 does exist in the file. It is refused because
  // of its depth, and the next line requires that such a refusal is not counted as damage.
  EXPECT_NE(m->OpenAttachedMessage(1, &fifth), S_OK);
  EXPECT_EQ(store->damaged_items(), 0);
}

// Builds two maps from folder name to subjects, one from the .eml files that readpst writes and
// one from a walk through the layer, and compares them. Multisets keep equal subjects apart, so a
// message lost or given twice shows. A folder without messages gets no entry in either map.
TEST_F(MapiTest, AgreesWithReadpst) {
  if (std::system("command -v readpst >/dev/null 2>&1") != 0) GTEST_SKIP() << "readpst (pst-utils) is missing";
  const std::string out = dir_ + "/readpst";
  // Output left by an earlier run would be counted as messages of this one.
  fs::remove_all(out);
  fs::create_directories(out);
  // -j 0: no child processes, so every file is written when readpst returns.
  const std::string cmd = "readpst -q -j 0 -D -e -o '" + out + "' '" + path_ + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::map<std::string, std::multiset<std::string>> theirs;
  std::string all;
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    if (!e.is_regular_file()) continue;
    const std::string text = ReadAll(e.path());
    all += text;
    // The first match is the message's own header, since the headers stand before the body and the
    // attachments. The searched text is 10 characters long, so the subject starts at s + 10 and
    // runs to the next line end.
    const size_t s = text.find("\nSubject: ");
    ASSERT_NE(s, std::string::npos) << e.path();
    theirs[e.path().parent_path().filename().string()].insert(
        DecodeWord(text.substr(s + 10, text.find('\n', s + 10) - s - 10)));
  }
  std::shared_ptr<MsgStore> store;
  ASSERT_EQ(MsgStore::OpenFile(path_, &store), S_OK);
  std::map<std::string, std::multiset<std::string>> ours;
  std::vector<std::string> pending = {store->ipm_subtree()};
  while (!pending.empty()) {
    std::unique_ptr<Folder> f;
    // The identifier is passed on while it is still in the vector and is removed only afterwards.
    // Popping first would destroy the string that the call reads.
    ASSERT_EQ(store->OpenFolder(pending.back(), &f), S_OK);
    pending.pop_back();
    std::vector<FolderRow> sub;
    f->GetHierarchyTable(&sub);
    for (auto& r : sub) pending.push_back(r.entry_id);
    std::vector<ContentsRow> rows;
    f->GetContentsTable(&rows);
    // The entry for a folder is made here, inside the loop over its messages, so the top folder
    // and the empty calendar stay out of the map, as they leave no .eml files on the other side.
    for (auto& r : rows) ours[f->display_name].insert(r.subject);
  }
  EXPECT_EQ(ours, theirs);
  // The long body (stored over several blocks) is the one readpst gives.
  EXPECT_NE(all.find(std::string(30000, 'k') + " Schluss"), std::string::npos);
}

TEST_F(MapiTest, ProfilesAndLogon) {
  const std::string second = dir_ + "/copy.pst";
  fs::copy_file(path_, second, fs::copy_options::overwrite_existing);
  // The third file does not exist. Writing the profile accepts it all the same, and the session
  // later keeps a row for it, so the fault shows only when that store is opened.
  ASSERT_EQ(WriteProfile("Work", {path_, second, dir_ + "/missing.pst"}, true), 0);
  std::vector<std::string> files;
  ASSERT_TRUE(ReadProfile("Work", &files));
  EXPECT_EQ(files.size(), 3u);
  EXPECT_EQ(DefaultProfileName(), "Work");
  // The settings file that names the profile's files is the user's alone.
  struct stat st {};
  ASSERT_EQ(stat(RegRootFile(RegRoot::kCurrentUser).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::shared_ptr<Session> s;
  ASSERT_EQ(Session::Logon("Work", 0, &s), S_OK);
  const auto& table = s->GetMsgStoresTable();
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].display_name, "Ann's Mail");
  EXPECT_NE(table[0].provider, table[1].provider);  // a copy gets an identifier of its own
  std::shared_ptr<MsgStore> a, b;
  ASSERT_EQ(s->OpenMsgStore(table[0].entry_id, &a), S_OK);
  ASSERT_EQ(s->OpenMsgStore(table[1].entry_id, &b), S_OK);
  // The row of the missing file stays in the table, and opening it gives the reason. As this
  // failing call was handed b as its output, b is opened again further down before it is used.
  EXPECT_EQ(s->OpenMsgStore(table[2].entry_id, &b), MAPI_E_NOT_FOUND);
  std::unique_ptr<Folder> top;
  ASSERT_EQ(s->OpenFolder(a->ipm_subtree(), &top), S_OK);
  ASSERT_EQ(s->OpenMsgStore(table[1].entry_id, &b), S_OK);
  ASSERT_EQ(s->OpenFolder(b->ipm_subtree(), &top), S_OK);

  // No profile named: the default hook takes the default profile.
  ASSERT_EQ(Session::Logon("", MAPI_LOGON_UI, &s), S_OK);
  EXPECT_EQ(s->profile(), "Work");
  // A default profile exists at this point, but without MAPI_LOGON_UI the hook is not asked, and
  // an empty name by itself finds nothing.
  EXPECT_EQ(Session::Logon("", 0, &s), MAPI_E_NOT_FOUND);
  EXPECT_EQ(Session::Logon("Nobody", 0, &s), MAPI_E_NOT_FOUND);
  // The program's dialog chooses, or cancels.
  ASSERT_EQ(WriteProfile("Home", {second}, false), 0);
  int asked = 0;
  // The hook is held by the layer, outside any session, and this one refers to the local variable
  // asked. It must be replaced before the test returns.
  SetLogonHook([&](std::string* p) {
    ++asked;
    *p = "Home";
    return true;
  });
  ASSERT_EQ(Session::Logon("", MAPI_LOGON_UI, &s), S_OK);
  EXPECT_EQ(s->profile(), "Home");
  SetLogonHook([&](std::string*) { return false; });
  EXPECT_EQ(Session::Logon("", MAPI_LOGON_UI, &s), MAPI_E_USER_CANCEL);
  SetLogonHook(nullptr);
  // Still one: the cancelled logon went to the second hook, which does not count, and the logons
  // that name a profile ask nobody.
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(WriteProfile("Empty", {}, false), 0);
  // A profile that exists but lists no files is told apart from an unknown one, which gives
  // MAPI_E_NOT_FOUND above.
  EXPECT_EQ(Session::Logon("Empty", 0, &s), MAPI_E_LOGON_FAILED);
  // A backslash separates keys in the settings store, so this name would make a key inside another
  // key instead of one profile; it must be refused.
  EXPECT_NE(WriteProfile("a\\b", {path_}, false), 0);
}

// Reads everything a damaged file offers; true when the walk got through.
// Each message row of the folders below the top of the store.
void ForEachRow(MsgStore& store, const std::function<void(const ContentsRow&)>& visit) {
  std::vector<std::string> pending = {store.ipm_subtree()};
  // Stops the walk after 999 folders. In a damaged store a folder could turn up below itself, and
  // without the limit the stack would never run empty.
  int guard = 0;
  while (!pending.empty() && ++guard < 1000) {
    std::unique_ptr<Folder> f;
    const std::string id = pending.back();
    pending.pop_back();
    if (store.OpenFolder(id, &f) != S_OK) continue;
    std::vector<FolderRow> sub;
    f->GetHierarchyTable(&sub);
    for (auto& r : sub) pending.push_back(r.entry_id);
    std::vector<ContentsRow> rows;
    f->GetContentsTable(&rows);
    for (auto& r : rows) visit(r);
  }
}

// Returns the number of messages that opened, or -1 with the reason in *hr when the store itself
// did not open. Each attachment is tried both as data and as a message, and the results are
// dropped: the callers care that the calls come back, not what they give.
int ReadEverything(const std::string& path, HResult* hr) {
  std::shared_ptr<MsgStore> store;
  *hr = MsgStore::OpenFile(path, &store);
  if (*hr != S_OK) return -1;
  int messages = 0;
  ForEachRow(*store, [&](const ContentsRow& r) {
    std::unique_ptr<Message> m;
    if (store->OpenMessage(r.entry_id, &m) != S_OK) return;
    ++messages;
    std::string data;
    std::unique_ptr<Message> inner;
    for (auto& a : m->attachments) {
      m->OpenAttachmentData(a.attach_num, &data);
      m->OpenAttachedMessage(a.attach_num, &inner);
    }
  });
  return messages;
}

TEST_F(MapiTest, TruncatedFilesGiveNumberedErrorsOrWhatCanBeRead) {
  pst::Layout layout;
  const std::string bytes = pst::WritePst(SampleStore(), &layout);
  const std::string cut = dir_ + "/cut.pst";
  // Lengths from an empty file to one that lacks just its last byte. Either outcome is allowed,
  // since a store that is barely cut may still be readable, but when opening fails it must be with
  // MAPI_E_CORRUPT_STORE.
  for (size_t len : {size_t{0}, size_t{3}, size_t{100}, size_t{0x200}, size_t{0x4600}, bytes.size() / 2,
                     bytes.size() - 700, bytes.size() - 1}) {
    WriteAll(cut, bytes.substr(0, len));
    HResult hr = S_OK;
    const int n = ReadEverything(cut, &hr);
    if (n < 0) {
      EXPECT_EQ(hr, MAPI_E_CORRUPT_STORE) << len;
    }
  }
  WriteAll(cut, "not a store at all, just some text");
  HResult hr = S_OK;
  EXPECT_EQ(ReadEverything(cut, &hr), -1);
  EXPECT_EQ(hr, MAPI_E_CORRUPT_STORE);
  EXPECT_EQ(ReadEverything(dir_ + "/none.pst", &hr), -1);
  EXPECT_EQ(hr, MAPI_E_NOT_FOUND);
  // A directory in place of a file must fail too; which result it gives is left open.
  EXPECT_EQ(ReadEverything(dir_, &hr), -1);
}

TEST_F(MapiTest, DamagedTreesAndBlocksNeverCrashOrHang) {
  pst::Layout layout;
  const std::string bytes = pst::WritePst(SampleStore(), &layout);
  const std::string bad = dir_ + "/bad.pst";
  // The fixed seed gives the same damage on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  // Random bytes over each tree page and over each block, several times.
  std::vector<uint64_t> targets = layout.tree_pages;
  targets.insert(targets.end(), layout.data_blocks.begin(), layout.data_blocks.end());
  for (uint64_t at : targets) {
    for (int round = 0; round < 3; ++round) {
      std::string b = bytes;
      // The offset is first limited to 512 bytes and then to what is left of the file. For a block
      // that starts 100 bytes before the end, an offset of 250 becomes 50, so no write goes past
      // the string.
      for (int k = 0; k < 24; ++k) b[at + rng() % 512 % (b.size() - at)] = static_cast<char>(rng());
      WriteAll(bad, b);
      HResult hr = S_OK;
      // Neither the result nor the count matters here; the round passes when the call returns.
      ReadEverything(bad, &hr);
    }
  }
  // A tree page whose entry leads back to itself is refused, not followed.
  std::string b = bytes;
  const uint64_t root = layout.nbt_root;
  std::string page = b.substr(root, 512);
  // Make the root an intermediate page with one entry pointing at itself.
  std::string e(24, '\0');
  // An entry of an intermediate page is 24 bytes: key, page identifier and file offset, eight
  // bytes each. The identifier is copied from the page's own trailer at byte 504, so entry and
  // page agree with each other and the loop is not given away by a mismatch between them.
  uint64_t key = 0x21, bid = 0, ib = root;
  std::memcpy(&bid, &page[504], 8);
  std::memcpy(&e[0], &key, 8);
  std::memcpy(&e[8], &bid, 8);
  std::memcpy(&e[16], &ib, 8);
  b.replace(root, 24, e);
  // Byte 488 is the number of entries, 490 the size of an entry and 491 the level. Level 1 makes a
  // reader take the entry for a child page instead of a leaf's node.
  b[root + 488] = 1;
  b[root + 490] = 24;
  b[root + 491] = 1;
  WriteAll(bad, b);
  HResult hr = S_OK;
  EXPECT_EQ(ReadEverything(bad, &hr), -1);
  EXPECT_EQ(hr, MAPI_E_CORRUPT_STORE);
}

TEST_F(MapiTest, DamageIsCountedAndTheRestIsRead) {
  pst::Layout layout;
  const std::string bytes = pst::WritePst(SampleStore(), &layout);
  std::shared_ptr<MsgStore> store;
  ASSERT_EQ(MsgStore::OpenFile(path_, &store), S_OK);
  // Zero the first block of the Inbox's first message: that message is
  // damaged, the others open.
  std::unique_ptr<Folder> top, inbox;
  ASSERT_EQ(store->OpenFolder(store->ipm_subtree(), &top), S_OK);
  ASSERT_EQ(store->OpenFolder(Children(*top)["Inbox"].entry_id, &inbox), S_OK);
  std::vector<ContentsRow> before;
  ASSERT_EQ(inbox->GetContentsTable(&before), S_OK);
  // The block that holds "Report 2" (UTF-16): the heap of that message.
  std::string b = bytes;
  // Eight UTF-16 characters, 16 bytes; the length is given because the text contains zero bytes.
  // The literal is split before the 2, since "\02" would be read as a single octal escape.
  const size_t pos = b.rfind(std::string("R\0e\0p\0o\0r\0t\0 \0" "2\0", 16));
  ASSERT_NE(pos, std::string::npos);
  // Finds the block that holds pos: the greatest start that is not past it. With blocks at 1000,
  // 2000 and 3000 and pos at 2500, 2000 is kept. The starts need not be sorted.
  uint64_t block = 0;
  for (uint64_t at : layout.data_blocks)
    if (at <= pos && at > block) block = at;
  // Just the first 16 bytes are overwritten, which is where the heap's header stands. The subject
  // text is still in the file, but nothing leads to it any more.
  b.replace(block, 16, std::string(16, '\xEE'));
  const std::string bad = dir_ + "/one-bad.pst";
  WriteAll(bad, b);
  ASSERT_EQ(MsgStore::OpenFile(bad, &store), S_OK);
  ASSERT_EQ(store->OpenFolder(store->ipm_subtree(), &top), S_OK);
  ASSERT_EQ(store->OpenFolder(Children(*top)["Inbox"].entry_id, &inbox), S_OK);
  std::vector<ContentsRow> after;
  ASSERT_EQ(inbox->GetContentsTable(&after), S_OK);
  // The damaged message is left out of the table rather than listed with empty fields, and the
  // three others stay. It is counted once.
  EXPECT_EQ(after.size(), before.size() - 1);
  EXPECT_EQ(store->damaged_items(), 1);
  EXPECT_FALSE(store->damage_text().empty());
}

// What a store gives: the subject and body of each message that opens, and
// how many of the messages its folders list do not open.
struct StoreRead {
  HResult hr = S_OK;
  // Subject and body are joined into one string, so messages that agree in both would fall
  // together. The stores read this way number their messages to keep them apart.
  std::set<std::string> opened;
  int unopened = 0;
};

StoreRead ReadStore(const std::string& path) {
  StoreRead out;
  std::shared_ptr<MsgStore> store;
  // When the store does not open, the other fields stay empty, so hr has to be looked at first.
  out.hr = MsgStore::OpenFile(path, &store);
  if (out.hr != S_OK) return out;
  ForEachRow(*store, [&](const ContentsRow& r) {
    std::unique_ptr<Message> m;
    if (store->OpenMessage(r.entry_id, &m) == S_OK)
      out.opened.insert(m->subject + " / " + m->body);
    else
      ++out.unopened;
  });
  return out;
}

// Damage that libpst reads past (readpst still gives those messages) loses
// no more than libpst does.
TEST_F(MapiTest, DamageLibpstReadsPastLosesNoMore) {
  pst::Store s;
  pst::Folder inbox;
  inbox.name = "Inbox";
  for (int i = 0; i < 30; ++i) {  // two leaves of the node tree
    pst::Message m;
    m.subject = "Note " + std::to_string(i);
    m.body = "words " + std::to_string(i);
    if (i == 3) m.attachments.push_back({"A.TXT", "a.txt", "attached", nullptr});
    inbox.messages.push_back(m);
  }
  s.folders = {inbox};
  pst::Layout layout;
  const std::string sound = pst::WritePst(s, &layout);
  const std::string path = dir_ + "/damaged.pst";
  WriteAll(path, sound);
  const StoreRead all = ReadStore(path);
  ASSERT_EQ(all.hr, S_OK);
  ASSERT_EQ(all.opened.size(), 30u);

  const uint64_t root = layout.nbt_root;
  // The entry arithmetic below holds for a root directly above its leaves. If the writer ever put
  // all the nodes on one page, the cases would damage the wrong bytes, so the test stops here
  // instead.
  ASSERT_EQ(sound[root + 491], 1) << "the node tree is one page";
  const int root_entries = static_cast<uint8_t>(sound[root + 488]);
  ASSERT_GE(root_entries, 2);
  uint64_t last_leaf = 0;
  // The offset of a child page is the third field of its entry, 16 bytes in. With two entries it
  // is read at root + 24 + 16.
  std::memcpy(&last_leaf, &sound[root + 24 * (root_entries - 1) + 16], 8);
  const auto u64 = [&](uint64_t at) {
    uint64_t v = 0;
    std::memcpy(&v, &sound[at], 8);
    return v;
  };
  // Where a tree's leaf entry of this key stands (0: none); leaf entries
  // of the node tree are 32 bytes, of the block tree 24.
  const auto leaf_entry = [&](uint64_t tree, size_t size, uint64_t key) -> uint64_t {
    // A root at level 0 is itself the one leaf; at level 1 its entries name the leaves. Trees of
    // more levels are not followed. Zero can mean "not found" because the file's header stands at
    // offset 0, never an entry.
    std::vector<uint64_t> leaves = {tree};
    if (sound[tree + 491] == 1) {
      leaves.clear();
      for (int i = 0; i < static_cast<uint8_t>(sound[tree + 488]); ++i) leaves.push_back(u64(tree + 24 * i + 16));
    }
    for (uint64_t leaf : leaves)
      for (int i = 0; i < static_cast<uint8_t>(sound[leaf + 488]); ++i)
        if (u64(leaf + size * i) == key) return leaf + size * i;
    return 0;
  };
  // The block list of the subnodes of the one message with an attachment,
  // and the first block of the top folder's properties.
  uint64_t with_subnodes = 0;
  // The message identifiers go up by 0x20, as the low five bits are the type and the number starts
  // above them. In a node's leaf entry the data block's identifier is at byte 8 and that of the
  // subnode list at byte 16, which is zero for a message without subnodes.
  for (int i = 0; i < 30 && !with_subnodes; ++i)
    if (const uint64_t e = leaf_entry(root, 32, 0x200004 + 0x20 * i); e && u64(e + 16)) with_subnodes = u64(e + 16);
  ASSERT_NE(with_subnodes, 0u);
  // The lowest bit of a block identifier is not part of the key and is cleared before the lookup.
  // The entry found holds the block's file offset at byte 8. One case below flips a bit in byte 4
  // of that offset, which moves it by 2^37 bytes, far beyond the end of the file.
  const uint64_t subnode_list = leaf_entry(layout.bbt_root, 24, with_subnodes & ~uint64_t{1});
  const uint64_t top = leaf_entry(root, 32, pst::kTopOfFoldersNid);
  ASSERT_NE(subnode_list, 0u);
  ASSERT_NE(top, 0u);
  const uint64_t top_block = leaf_entry(layout.bbt_root, 24, u64(top + 8) & ~uint64_t{1});
  ASSERT_NE(top_block, 0u);
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    bool all_open;  // else only those of the first leaf
  };
  const Case cases[] = {
      // The second leaf's entry names the first leaf, whose backlink is not
      // the entry's: libpst stops there as at any damaged page.
      {"an entry names a page walked already",
       [&](std::string& b) { std::memcpy(&b[root + 24 + 16], &b[root + 16], 8); }, false},
      // libpst cannot resolve the row index and drops the attachment table
      // alone; the message is still read.
      {"an attachment table's row index names no item",
       [&](std::string& b) {
         const std::string info("\x7C\x02\x08\x00\x08\x00\x08\x00\x09\x00\x40", 11);
         // The table is recognised by its first bytes, and the last of the eleven is the one
         // changed. Should the writer lay the table out differently, the ASSERT stops the case
         // rather than letting it damage something else.
         const size_t at = b.find(info);
         ASSERT_NE(at, std::string::npos);
         b[at + 10] = '\x42';
       },
       true},
      // A bit of the high half of a node's 64-bit identifier: libpst lists
      // the node under it, and an entry id (32 bits) must still open it.
      {"the high bits of the last node's identifier",
       [&](std::string& b) {
         const int count = static_cast<uint8_t>(b[last_leaf + 488]);
         // Byte 6 of the eight holds bits 48 to 55, so the lower 32 bits, which are what an entry
         // identifier carries, stay as they were.
         b[last_leaf + 32 * (count - 1) + 6] ^= 1;
       },
       true},
      // The message is read without its attachment.
      {"a message's subnode list lies past the end of the file",
       [&](std::string& b) { b[subnode_list + 8 + 4] ^= 0x20; }, true},
      // Its folders are still found below it.
      {"the top folder's properties cannot be read",
       [&](std::string& b) { b[u64(top_block + 8) + 1] ^= 0x04; }, true},
      // A message's node named as a heap's: still the message libpst lists.
      {"the type bits of a message's identifier",
       [&](std::string& b) { b[leaf_entry(root, 32, 0x200004 + 0x20 * 5)] ^= 0x04; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string b = sound;
    c.damage(b);
    // An ASSERT inside a damage function leaves that function only. Without this check the loop
    // would go on and read an undamaged file as if the case had been applied.
    if (HasFatalFailure()) break;
    WriteAll(path, b);
    const StoreRead got = ReadStore(path);
    EXPECT_EQ(got.hr, S_OK);
    // What is lost must also be missing from the folder's table: no listed message may fail to
    // open.
    EXPECT_EQ(got.unopened, 0);
    if (c.all_open) {
      EXPECT_EQ(got.opened, all.opened);
    } else {
      EXPECT_FALSE(got.opened.empty());
      // With the second leaf out of reach some messages must be gone, but those that remain must
      // match the undamaged store in subject and body.
      EXPECT_LT(got.opened.size(), all.opened.size());
      for (const std::string& m : got.opened) EXPECT_EQ(all.opened.count(m), 1u) << m;
    }
  }
  fs::remove(path);
}

// An ANSI file (32-bit identifiers, 8-bit strings), as Outlook wrote them
// before 2003: read alike, its texts given in UTF-8, and readpst agrees.
TEST_F(MapiTest, AnsiFilesAreReadAlike) {
  pst::Store s = SampleStore();
  s.ansi = true;
  const std::string ansi = dir_ + "/ansi.pst";
  ASSERT_TRUE(pst::WritePstFile(s, ansi));
  std::shared_ptr<MsgStore> store;
  ASSERT_EQ(MsgStore::OpenFile(ansi, &store), S_OK);
  EXPECT_EQ(store->display_name(), "Ann's Mail");
  std::unique_ptr<Folder> top, inbox;
  ASSERT_EQ(store->OpenFolder(store->ipm_subtree(), &top), S_OK);
  auto kids = Children(*top);
  ASSERT_EQ(kids.size(), 4u);
  EXPECT_EQ(kids.count("Größe Ordner"), 1u);
  ASSERT_EQ(store->OpenFolder(kids["Inbox"].entry_id, &inbox), S_OK);
  std::vector<ContentsRow> rows;
  ASSERT_EQ(inbox->GetContentsTable(&rows), S_OK);
  ASSERT_EQ(rows.size(), 4u);
  std::unique_ptr<Message> m;
  ASSERT_EQ(store->OpenMessage(rows[1].entry_id, &m), S_OK);
  EXPECT_EQ(m->subject, "Report 1");
  EXPECT_EQ(m->body, "Quarterly figures 1\r\nSecond line");
  ASSERT_EQ(m->attachments.size(), 2u);
  std::string data;
  ASSERT_EQ(m->OpenAttachmentData(0, &data), S_OK);
  // 20000 letters and "end", as written; the smaller identifiers of this kind of file must not
  // change how the blocks are joined.
  EXPECT_EQ(data.size(), 20003u);
  std::unique_ptr<Message> inner;
  ASSERT_EQ(m->OpenAttachedMessage(1, &inner), S_OK);
  EXPECT_EQ(inner->subject, "Forwarded note");
  std::unique_ptr<Folder> umlaut;
  ASSERT_EQ(store->OpenFolder(kids["Größe Ordner"].entry_id, &umlaut), S_OK);
  ASSERT_EQ(umlaut->GetContentsTable(&rows), S_OK);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].subject, "Grüße aus Köln");
  EXPECT_EQ(store->damaged_items(), 0);
  if (std::system("command -v readpst >/dev/null 2>&1") == 0) {
    const std::string out = dir_ + "/readpst-ansi";
    fs::remove_all(out);
    fs::create_directories(out);
    ASSERT_EQ(std::system(("readpst -q -j 0 -e -o '" + out + "' '" + ansi + "' >/dev/null 2>&1").c_str()), 0);
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(out)) files += e.is_regular_file();
    // Four in the Inbox, one in the folder with the umlaut and one in "Projects". Without -D
    // readpst leaves out the deleted message, and the embedded message does not become a file of
    // its own.
    EXPECT_EQ(files, 6);  // the messages outside the deleted items
  }
}

// An ANSI file written on a Russian machine: its messages' 8-bit strings are
// read by the code page each names (PR_INTERNET_CPID here), into UTF-8.
TEST_F(MapiTest, AnsiStringsAreReadInTheMessagesCodePage) {
  pst::Store s;
  s.ansi = true;
  // The text is Cyrillic, so reading its bytes by a Western code page would give accented Latin
  // letters, and the comparisons at the end would fail.
  s.code_page = 1251;
  pst::Folder inbox;
  inbox.name = "Inbox";
  pst::Message m;
  m.subject = "Отчёт о проверке маяка";
  m.sender_name = "Иван Смотритель";
  m.body = "Маяк на северном мысе проверен.";
  m.internet_cpid = 1251;
  inbox.messages.push_back(m);
  s.folders.push_back(inbox);
  const std::string path = dir_ + "/cyrillic.pst";
  ASSERT_TRUE(pst::WritePstFile(s, path));
  std::shared_ptr<MsgStore> store;
  ASSERT_EQ(MsgStore::OpenFile(path, &store), S_OK);
  std::unique_ptr<Folder> top, folder;
  ASSERT_EQ(store->OpenFolder(store->ipm_subtree(), &top), S_OK);
  auto kids = Children(*top);
  ASSERT_EQ(kids.count("Inbox"), 1u);
  ASSERT_EQ(store->OpenFolder(kids["Inbox"].entry_id, &folder), S_OK);
  std::vector<ContentsRow> rows;
  ASSERT_EQ(folder->GetContentsTable(&rows), S_OK);
  ASSERT_EQ(rows.size(), 1u);
  std::unique_ptr<Message> read;
  ASSERT_EQ(store->OpenMessage(rows[0].entry_id, &read), S_OK);
  EXPECT_EQ(read->subject, m.subject);
  EXPECT_EQ(read->body, *m.body);
}

// --- recipient tables -----------------------------------------------------------

// A message whose recipient table differs from its transport headers, so that
// where the recipients came from shows.
pst::Store RecipientStore(bool ansi, bool permute) {
  pst::Store s;
  s.ansi = ansi;
  s.permute = permute;
  pst::Folder inbox;
  inbox.name = "Inbox";
  pst::Message m;
  m.subject = "Table";
  m.body = "table body";
  // The headers name one person who is not in the table. A single look at the recipients therefore
  // shows whether the table or the fallback was used.
  m.display_to = "Header Person";
  m.transport_headers = "To: Header Person <header@example.com>\r\n";
  // Each row tests a rule: a name outside ASCII, a row without a name, a row of type 0 that is no
  // recipient, and a name of 300 letters that is kept apart from the table's row.
  m.recipients = {{"Ann Archer", "ann@example.com", MAPI_TO},
                  {"Jürgen Müller", "jm@example.de", MAPI_TO},
                  {"Dora", "dora@example.com", MAPI_CC},
                  {"", "hidden@example.com", MAPI_BCC},
                  {"Originator", "orig@example.com", 0},
                  {std::string(300, 'L'), "long@example.com", MAPI_CC}};
  m.attachments.push_back({"", "a.txt", "attached", nullptr});
  auto inner = std::make_shared<pst::Message>();
  inner->subject = "Inner";
  inner->display_to = "Nobody";
  inner->recipients = {{"Eve", "eve@example.com", MAPI_TO}, {"Fay", "fay@example.com", MAPI_BCC}};
  m.attachments.push_back({"", "Inner.msg", "", inner});
  inbox.messages.push_back(m);
  s.folders = {inbox};
  return s;
}

std::string RecipientsText(const std::vector<Recipient>& rs) {
  std::string t;
  for (const Recipient& r : rs)
    t += std::to_string(r.recipient_type) + ":" + r.display_name + "<" + r.email_address + ">;";
  return t;
}

// The first message of the first folder of a file (null when it does not open).
std::unique_ptr<Message> FirstMessage(const std::string& path) {
  std::shared_ptr<MsgStore> store;
  std::unique_ptr<Folder> top, folder;
  std::vector<FolderRow> kids;
  std::vector<ContentsRow> rows;
  std::unique_ptr<Message> m;
  // Each step needs the result of the one before, and the tests for empty tables come before the
  // [0] that relies on them. The store and the folders end with this function, but the message
  // returned keeps the file open by itself.
  if (MsgStore::OpenFile(path, &store) != S_OK || store->OpenFolder(store->ipm_subtree(), &top) != S_OK ||
      top->GetHierarchyTable(&kids) != S_OK || kids.empty() || store->OpenFolder(kids[0].entry_id, &folder) != S_OK ||
      folder->GetContentsTable(&rows) != S_OK || rows.empty() || store->OpenMessage(rows[0].entry_id, &m) != S_OK)
    return nullptr;
  return m;
}

// Five of the six rows written by RecipientStore, in the table's order. The originator is missing
// because of its type, and the row without a name shows its address in place of one.
const std::string kTableRecipients = "1:Ann Archer<ann@example.com>;1:Jürgen Müller<jm@example.de>;"
                                     "2:Dora<dora@example.com>;3:hidden@example.com<hidden@example.com>;2:" +
                                     std::string(300, 'L') + "<long@example.com>;";
const std::string kHeaderRecipients = "1:Header Person<header@example.com>;";

// Both kinds of file, plain and permuted: the table's rows in its order,
// rows of other types left out, texts in UTF-8, a long name from a subnode,
// the attachments alone listed as attachments, and the table of a message
// attached to it.
TEST_F(MapiTest, RecipientsComeFromTheRecipientTable) {
  for (bool ansi : {false, true}) {
    for (bool permute : {false, true}) {
      SCOPED_TRACE(std::string(ansi ? "ansi" : "unicode") + (permute ? " permuted" : " plain"));
      const std::string path = dir_ + "/recipients.pst";
      ASSERT_TRUE(pst::WritePstFile(RecipientStore(ansi, permute), path));
      std::unique_ptr<Message> m = FirstMessage(path);
      ASSERT_TRUE(m);
      EXPECT_EQ(m->subject, "Table");
      EXPECT_EQ(m->body, "table body");
      EXPECT_EQ(RecipientsText(m->recipients), kTableRecipients);
      // libpst's rows of the table are not taken for attachments; an
      // attached message has a table of its own.
      ASSERT_EQ(m->attachments.size(), 2u);
      EXPECT_EQ(m->attachments[0].long_filename, "a.txt");
      std::unique_ptr<Message> inner;
      ASSERT_EQ(m->OpenAttachedMessage(1, &inner), S_OK);
      EXPECT_EQ(inner->subject, "Inner");
      EXPECT_EQ(RecipientsText(inner->recipients), "1:Eve<eve@example.com>;3:Fay<fay@example.com>;");
      // readpst decodes the same permuted blocks to the same message.
      if (permute && std::system("command -v readpst >/dev/null 2>&1") == 0) {
        const std::string out = dir_ + "/readpst-recipients";
        fs::remove_all(out);
        fs::create_directories(out);
        ASSERT_EQ(std::system(("readpst -q -j 0 -e -o '" + out + "' '" + path + "' >/dev/null 2>&1").c_str()), 0);
        std::string all;
        for (const auto& e : fs::recursive_directory_iterator(out))
          if (e.is_regular_file()) all += ReadAll(e.path());
        EXPECT_NE(all.find("Subject: Table"), std::string::npos);
        EXPECT_NE(all.find("table body"), std::string::npos);
      }
    }
  }
}

// A row matrix too large for the heap is kept in a subnode over several
// blocks, whole rows to a block.
TEST_F(MapiTest, LargeRecipientTablesSpanBlocks) {
  pst::Store s = RecipientStore(false, false);
  auto& rs = s.folders[0].messages[0].recipients;
  rs.clear();
  // Every hundredth row has a name and the rest have neither name nor address, yet all 900 must be
  // counted. The types run 1, 2, 3 in turn, so a row read from the wrong place tends to show: row
  // 100 is of type 2, since 100 % 3 is 1.
  for (int i = 0; i < 900; ++i) rs.push_back({i % 100 ? "" : "R" + std::to_string(i), "", MAPI_TO + i % 3});
  const std::string path = dir_ + "/many.pst";
  ASSERT_TRUE(pst::WritePstFile(s, path));
  std::unique_ptr<Message> m = FirstMessage(path);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->recipients.size(), 900u);
  for (int i : {0, 100, 400, 800}) {
    EXPECT_EQ(m->recipients[i].display_name, "R" + std::to_string(i));
    EXPECT_EQ(m->recipients[i].recipient_type, MAPI_TO + i % 3);
  }
  EXPECT_EQ(m->recipients[899].recipient_type, MAPI_TO + 899 % 3);
}

// A recipient table that does not read soundly gives the recipients of the
// headers, as a message without a table does; bytes at random over the
// table's block never crash.
TEST_F(MapiTest, DamagedRecipientTablesFallBack) {
  pst::Layout layout;
  pst::Store store = RecipientStore(false, false);
  // The attached message has a recipient table too. Dropping the attachments leaves a single table
  // in the file, so the layout names exactly the one to be damaged.
  store.folders[0].messages[0].attachments.clear();
  const std::string bytes = pst::WritePst(store, &layout);
  ASSERT_EQ(layout.recipient_tables.size(), 1u);
  const pst::Layout::Table t = layout.recipient_tables[0];
  // Writes the low byte first, as the file stores its numbers.
  auto put16 = [](std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
  };
  const struct {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"heap of a property context", [&](std::string& b) { b[t.block + 3] = '\xBC'; }},
      {"not a heap", [&](std::string& b) { b[t.block + 2] = '\x00'; }},
      {"root HID past the items", [&](std::string& b) { put16(b, t.block + 4, 0x7FE0); }},
      {"name HID past the items", [&](std::string& b) { put16(b, t.block + t.first_name_at, 0x7FE0); }},
      {"name HID on a missing page", [&](std::string& b) { put16(b, t.block + t.first_name_at + 2, 9); }},
      {"name in a missing subnode", [&](std::string& b) { b[t.block + t.first_name_at] = '\x7F'; }},
      {"row matrix cut short", [&](std::string& b) {
         const size_t at = t.block + t.matrix_end_at;
         // Reads the 16-bit end of the row matrix, takes 30 from it and writes it back: bytes 10
         // 01 are 272 and become F2 00, which is 242. The casts keep bytes above 127 from counting
         // as negative.
         put16(b, at, static_cast<uint16_t>(static_cast<uint8_t>(b[at]) + (static_cast<uint8_t>(b[at + 1]) << 8) - 30));
       }},
  };
  const std::string bad = dir_ + "/bad-table.pst";
  for (const auto& c : cases) {
    std::string b = bytes;
    c.damage(b);
    WriteAll(bad, b);
    std::unique_ptr<Message> m = FirstMessage(bad);
    // The message itself must still open. Damage to its recipient table costs that table alone,
    // and the header's recipient takes its place.
    ASSERT_TRUE(m) << c.what;
    EXPECT_EQ(RecipientsText(m->recipients), kHeaderRecipients) << c.what;
  }
  // The store reads messages in a helper process first, which would hide a
  // crash: the table is also read here, in this process.
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    std::string b = bytes;
    for (int k = 0; k < 6; ++k) b[t.block + rng() % 400] = static_cast<char>(rng());
    WriteAll(bad, b);
    const int fd = open(bad.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    PstCheck check;
    ASSERT_TRUE(check.Open(fd, b.size()));
    PstSubNode node;
    for (const PstNodeRef& n : check.nodes()) {
      // Type 4 in the low five bits picks the message nodes, and 0x692 is the identifier under
      // which a message keeps its recipient table among its subnodes.
      if ((n.nid & 0x1F) != 0x04 || !FindPstSubNode(check, n.sub_bid, 0x692, &node)) continue;
      PstTable table(check);
      // Refusing a damaged table is a good outcome. If it is accepted, its cells are read as well,
      // since a bad offset may do harm only when a cell is fetched.
      if (!table.Open(node)) continue;
      std::string v;
      // The low half of a property tag is its type, 0x001F for UTF-16 text and 0x0003 for a 32-bit
      // number, so both ways of reading a cell are used. The values are random and are not looked
      // at.
      for (size_t r = 0; r < table.rows(); ++r)
        for (uint32_t tag : {0x0C150003u, 0x3001001Fu, 0x3003001Fu, 0x67F20003u}) table.Cell(r, tag, &v);
    }
    close(fd);
    std::unique_ptr<Message> m = FirstMessage(bad);
    // Random bytes may make the message unreadable, which is allowed. If it opens, it may have no
    // more than the five recipients of the sound table; the fallback to the headers gives one.
    if (m) {
      EXPECT_LE(m->recipients.size(), 5u) << RecipientsText(m->recipients);
    }
  }
  // Without a table: the headers.
  pst::Store none = RecipientStore(false, false);
  none.folders[0].messages[0].recipients.clear();
  ASSERT_TRUE(pst::WritePstFile(none, bad));
  std::unique_ptr<Message> m = FirstMessage(bad);
  ASSERT_TRUE(m);
  EXPECT_EQ(RecipientsText(m->recipients), kHeaderRecipients);
}

// Blocks and table rows are separated by one CR LF with nothing at the end, cells by a blank, and
// runs of white space shrink to one blank. An unknown or unfinished entity stays as written, while
// an unfinished tag is dropped. A tag inside a script or a comment does not count: the "<p>" in
// the script leaves no trace. &#65; and &#x42; are the same kind of number in decimal and
// hexadecimal, 'A' and 'B'.
TEST(HtmlToText, Cases) {
  const struct {
    const char* html;
    const char* text;
  } cases[] = {
      {"<p>a</p><p>b</p>", "a\r\nb"},
      {"x<br>y<br/>z", "x\r\ny\r\nz"},
      {"<script>var a='<p>';</script>kept", "kept"},
      {"<STYLE>p{}</STYLE>  many    blanks\n here ", "many blanks here"},
      {"&lt;tag&gt; &#65;&#x42; &bogus; &amp", "<tag> AB &bogus; &amp"},
      {"<!-- <p>hidden</p> -->shown", "shown"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\r\nc"},
      {"unterminated <b", "unterminated"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlToText(c.html), c.text) << c.html;
}

// Four flag bytes, 16 of the store and 4 of the node make 24. One byte less is refused, and so is
// an identifier of the right length whose first flag byte is not zero.
TEST(EntryIds, RoundTrip) {
  const std::string p(16, '\x5A');
  const std::string e = MakeEntryId(p, 0x200024);
  ASSERT_EQ(e.size(), 24u);
  std::string back;
  uint32_t nid = 0;
  ASSERT_TRUE(SplitEntryId(e, &back, &nid));
  EXPECT_EQ(back, p);
  EXPECT_EQ(nid, 0x200024u);
  EXPECT_FALSE(SplitEntryId(e.substr(1), &back, &nid));
  std::string flagged = e;
  flagged[0] = 1;
  EXPECT_FALSE(SplitEntryId(flagged, &back, &nid));
}

}  // namespace
}  // namespace kelm::plat::mapi
