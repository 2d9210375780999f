#include "engine/input/sources/notes_source.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/input/dispatch/doc_dispatch.h"
#include "engine/input/line_layer.h"
#include "engine/input/reader_state.h"
#include "platform/fs/drive_map.h"
#include "platform/registry/registry.h"
#include "platform/win/module_loader.h"
#include "tests/support/input_fixture.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// The server's "/" is written as "-" and the file's "\" as "/". Parsing restores the server's "/",
// but the database keeps its forward slashes.
TEST(NotesAddress, TheExampleAddressAndItsParse) {
  const std::string a = Notes_Make_Address(false, 7, 42, "Subject", "mail\\jdoe.nsf", "1352", "Mail/Hub");
  EXPECT_EQ(a, "notes://Mail-Hub:1352/mail/jdoe.nsf?id=42&title=Subject");
  const NotesAddress p = Notes_Parse_Address(a);
  EXPECT_EQ(p.server, "Mail/Hub");
  EXPECT_EQ(p.port, "1352");
  EXPECT_EQ(p.database, "mail/jdoe.nsf");
  EXPECT_EQ(p.id, "42");
  EXPECT_EQ(p.title, "Subject");
}

// Characters that would end a part early are percent-coded: "a?b&c.nsf" becomes "a%3Fb%26c.nsf",
// and the "-" of "mail-01" becomes "%2D" because a plain "-" stands for "/".
TEST(NotesAddress, PartsComeBackAsTheyWentIn) {
  struct Case {
    const char *server, *port, *file, *title, *address;
  } cases[] = {
      {"Mail/Hub", "", "names.nsf", "", "notes://Mail-Hub/names.nsf?id=5"},
      // A real hyphen is not read back as "/"; "?" in a file does not end it.
      {"mail-01/Acme", "", "a?b&c.nsf", "Sub[1]", "notes://mail%2D01-Acme/a%3Fb%26c.nsf?id=5&title=Sub%5B1]"},
      {"srv", "8080", "dir\\sub\\x%y.nsf", "T", "notes://srv:8080/dir/sub/x%25y.nsf?id=5&title=T"},
  };
  for (const Case& c : cases) {
    const std::string a = Notes_Make_Address(false, 1, 5, c.title, c.file, c.port, c.server);
    EXPECT_EQ(a, c.address);
    const NotesAddress p = Notes_Parse_Address(a);
    EXPECT_EQ(p.server, c.server) << a;
    EXPECT_EQ(p.port, c.port) << a;
    std::string file = c.file;
    // The address does not record which slash the file had, so the expected name is brought to "/"
    // before the comparison.
    for (char& ch : file)
      if (ch == '\\') ch = '/';
    EXPECT_EQ(p.database, file) << a;
    EXPECT_EQ(p.title, c.title) << a;
    EXPECT_EQ(p.id, "5") << a;
  }
}

TEST(NotesAddress, ABracketedPartAndOtherTextsParse) {
  const NotesAddress p = Notes_Parse_Address("notes://Mail-Hub:1352/mail/jdoe.nsf?id=42&title=Subject[notes:///7/2A]");
  EXPECT_EQ(p.title, "Subject");
  EXPECT_EQ(p.id, "42");
  for (const char* bad : {"", "http://x/y?id=1", "notes://", "notes://srv", "notes://srv:99", "notes://srv/db"}) {
    const NotesAddress q = Notes_Parse_Address(bad);
    EXPECT_TRUE(q.id.empty()) << bad;
    EXPECT_TRUE(q.database.empty() || std::string(bad) == "notes://srv/db") << bad;
  }
}

TEST(NotesSettings, SourcesAndTheirDatabases) {
  const std::string dir = test::MakeTempDir("notesini");
  test::WriteFile(dir + "/KELM.NOT",
                  "[Options]\r\nWithUNIDs=1\r\n[NotesRule0]\r\nServer=Mail/Hub\r\nPort=1352\r\nDocTitle=Subject\r\n"
                  "Username=ann\r\nPassword=secret\r\nNSFfilescount=3\r\nNSFfile0=a.nsf\r\nNSFfile1=\r\n"
                  "NSFfile2=c.nsf\r\n[NotesRule1]\r\nServer=Other\r\nRecurse=1\r\n[NotesRule3]\r\nServer=Gap\r\n");
  const Tnotesini ini(dir + "/KELM.NOT");
  EXPECT_TRUE(ini.WithUNIDs());
  // Sections are counted from 0 up to the first gap: NotesRule2 is absent, so NotesRule3 does not
  // count and the total is 2.
  ASSERT_EQ(ini.GetSourceCount(), 2);
  NotesSource s;
  std::vector<std::string> files;
  ASSERT_TRUE(ini.GetSource(0, &s, &files));
  EXPECT_EQ(s.server, "Mail/Hub");
  EXPECT_EQ(s.doc_title, "Subject");
  // The databases come back last first, and the empty NSFfile1 entry is dropped although
  // NSFfilescount includes it.
  EXPECT_EQ(files, (std::vector<std::string>{"c.nsf", "a.nsf"}));
  ASSERT_TRUE(ini.GetSource(1, &s, &files));
  EXPECT_TRUE(s.recurse);
  EXPECT_TRUE(files.empty());
  EXPECT_FALSE(ini.GetSource(2, &s, &files));
  EXPECT_FALSE(ini.GetSource(-1, &s, &files));
}

// The stand-in bridge as kelmln in a module folder, and a Notes client folder
// with (or without) its two libraries.
class NotesBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    modules_ = test::MakeTempDir("notesmod");
    std::filesystem::copy_file(test::BinaryDir() + "/libkelmln_standin.so", modules_ + "/libkelmln.so");
    plat::SetModuleFolder(modules_);
    client_ = test::MakeTempDir("notesclient");
    plat::RegKey key;
    ASSERT_EQ(key.Create(plat::RegRoot::kLocalMachine, "SOFTWARE\\Lotus\\Notes\\5.0"), plat::kRegOk);
    key.WriteString("Path", *plat::NativeToWin(client_));
    // Opening the same file that the engine will load gives the same library, so the log and
    // handle count are those of the engine's own calls. This handle also keeps the log readable
    // after the engine unloads the bridge.
    standin_ = dlopen((modules_ + "/libkelmln.so").c_str(), RTLD_NOW);
    ASSERT_NE(standin_, nullptr);
    log_ = reinterpret_cast<const char* (*)()>(dlsym(standin_, "standin_notes_log"));
    handles_ = reinterpret_cast<int (*)()>(dlsym(standin_, "standin_notes_open_handles"));
    reinterpret_cast<void (*)()>(dlsym(standin_, "standin_notes_reset"))();
  }
  // The document is closed while the bridge is still loaded, since closing may need its functions.
  // The test's own handle goes last.
  void TearDown() override {
    if (Rdr().document_open) Line_Close_Document();
    Notes_Unload_Bridge();
    plat::SetModuleFolder("");
    plat::RegDeleteKey(plat::RegRoot::kLocalMachine, "SOFTWARE\\Lotus");
    if (standin_) dlclose(standin_);
  }
  void Client_Libraries() {
    test::WriteFile(client_ + "/nnotes.dll", "");
    test::WriteFile(client_ + "/js32.dll", "");
  }
  std::string modules_, client_;
  void* standin_ = nullptr;
  const char* (*log_)() = nullptr;
  int (*handles_)() = nullptr;
};

// Only one of the two client libraries exists here. The empty log shows that the refusal comes
// before any bridge function is called.
TEST_F(NotesBridgeTest, WithoutTheClientLibrariesNothingIsLoaded) {
  test::WriteFile(client_ + "/nnotes.dll", "");
  EXPECT_FALSE(Notes_Bind_Bridge());
  Rdr().Format = kFmtNotes;
  EXPECT_NE(Line_Open_Document("notes://Mail-Hub:1352/mail/jdoe.nsf?id=42"), 0);
  EXPECT_STREQ(log_(), "");
}

TEST_F(NotesBridgeTest, ARecordOpensWithItsTitleStampAndText) {
  Client_Libraries();
  // The bridge is called on the engine's caller's thread only.
  EXPECT_FALSE(Doc_Can_Read_Apart("notes://Mail-Hub:1352/mail/jdoe.nsf?id=42", kFmtNotes));
  ASSERT_TRUE(Notes_Bind_Bridge());
  EXPECT_STREQ(log_(), "Call_OpenSession ");
  ASSERT_TRUE(test::OpenForTest("notes://Mail-Hub:1352/mail/jdoe.nsf?id=42&title=Subject", kFmtNotes, 0));
  EXPECT_EQ(Rdr().DocumentTitle.str(), "Quarterly harbour report");
  EXPECT_EQ(Rdr().DocumentTimeStamp, 0x5A8C6000);
  std::string text;
  for (int c : test::ReadCodes()) text += static_cast<char>(c);
  EXPECT_NE(text.find("pelicans"), std::string::npos) << test::ShowBytes(text);
  Line_Close_Document();
  EXPECT_EQ(handles_(), 0);  // every record and database closed again
  // The log is read after the unload, which is possible only because the fixture still holds the
  // library.
  Notes_Unload_Bridge();
  EXPECT_NE(std::string(log_()).find("Ext_Prepare_For_WEP"), std::string::npos);
}

TEST_F(NotesBridgeTest, RecordsThatCannotBeOpenedFailTheOpen) {
  Client_Libraries();
  // Besides records and servers that are not there, the list has an id that is no number, no id at
  // all, and 99999999999, which does not fit the 32-bit id the bridge takes.
  for (const char* path : {"notes://Mail-Hub:1352/mail/jdoe.nsf?id=99", "notes://Mail-Hub:1352/mail/jdoe.nsf?id=4x",
                           "notes://Mail-Hub:1352/mail/jdoe.nsf", "notes://Other/mail/jdoe.nsf?id=42",
                           "notes://Mail-Hub:1352/mail/jdoe.nsf?id=99999999999"}) {
    Rdr().Format = kFmtNotes;
    EXPECT_NE(Line_Open_Document(path), 0) << path;
    // A failed open may still leave the document marked open. It is closed so that the next path
    // starts clean and the handle count below is fair.
    if (Rdr().document_open) Line_Close_Document();
  }
  EXPECT_EQ(handles_(), 0);
}

TEST_F(NotesBridgeTest, AModuleWithoutTheBridgeEntriesIsNotTheBridge) {
  Client_Libraries();
  dlclose(standin_);
  standin_ = nullptr;
  std::filesystem::remove(modules_ + "/libkelmln.so");
  std::filesystem::copy_file(test::BinaryDir() + "/libFAKEMOD.so", modules_ + "/libkelmln.so");
  EXPECT_FALSE(Notes_Bind_Bridge());
}

}  // namespace
}  // namespace kelm
