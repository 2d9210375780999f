/*
 * Runs the store functions against real folders and profile files, with scripted answers in place
 * of the dialogs. Before each test the fixture empties the shared DropState, removes the saved
 * store list and the list of indexes, and installs hooks that play back answers and record what
 * was asked. The tests then call the operations and check three things: the state in memory, the
 * bytes on disk and the recorded prompts. XDG_DATA_HOME, TMPDIR and HOME must be set, since getenv
 * results are used unchecked. The last two tests also open the real engine, and the final one
 * builds and searches an index.
 */
#include "mailstore/forms/stores/drop_stores.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/fs/drive_map.h"
#include "platform/ini/profile.h"
#include "platform/win/message_box.h"

namespace kelm::forms {
namespace {

namespace fs = std::filesystem;

// The result is dereferenced without a check, so the path must lie below a mapped drive.
std::string Win(const fs::path& native) { return *plat::NativeToWin(native.string()); }

// Binary mode keeps each CR LF as it is on disk, so the tests can compare line ends. A file that
// does not exist reads as empty text.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces any former content and makes the parent folders first. The stream is a temporary,
// closed at the end of the statement, so the next call under test sees the whole file.
void WriteAll(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Turns "C:\a\b" into "/a/b". The first two characters are dropped whatever they are, so the
// argument must be a full path with a drive; substr throws on text shorter than two characters.
fs::path Native(const std::string& win) {
  std::string s = win;
  for (char& c : s)
    if (c == '\\') c = '/';
  return fs::path(s.substr(2));  // "C:" is the file-system root
}

// Tests fill answers_ and yes_ before a call and read proposals_, messages_ and notices_ after it.
// Nothing is cleared between the steps of one test, so a test with several steps clears what it
// counts again.
class DropStoresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DropState() = TDropState();
    fs::remove(plat::ProfilePath("KELMKNOW.INI"));  // each test starts without a store list
    fs::remove(fs::path(std::getenv("XDG_DATA_HOME")) / "KELM Text Retrieval" / "KELM Indexes" / "KELM.DB");  // nor indexes listed
    // Each test gets a folder of its own name, which keeps their files apart. TearDown leaves it
    // on disk, so TMPDIR has to be fresh for each run: the folder name test, for one, counts on no
    // name being taken yet.
    scratch_ = fs::path(std::getenv("TMPDIR")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(scratch_);
    TStoreUi ui;
    ui.ask_root = [this](const std::string& proposal) -> std::optional<std::string> {
      proposals_.push_back(proposal);
      // A used-up script answers as Cancel. This ends the loop in CreateStore, which shows the
      // dialog again after a refusal.
      if (answers_.empty()) return std::nullopt;
      std::optional<std::string> a = answers_.front();
      answers_.erase(answers_.begin());
      return a;
    };
    ui.message = [this](const std::string& text, const std::string&, unsigned type) {
      messages_.push_back(text);
      // The low four bits of a message box type hold the button set, with icon and default button
      // flags above them. Masking lets a question match whatever icon it carries.
      if ((type & 0x0F) == plat::MB_YESNO) return yes_ ? plat::IDYES : plat::IDNO;
      return plat::IDOK;
    };
    ui.new_drophold = [this] { ++notices_; };
    SetStoreUiForTests(ui);
  }
  void TearDown() override {
    // The hooks capture this fixture by pointer, so they must be replaced before it is destroyed.
    SetStoreUiForTests({});
    DropState() = TDropState();
  }

  // A root with its KELM.CFG, set as the library's root.
  std::string MakeRoot(const char* name = "root") {
    const fs::path root = scratch_ / name;
    fs::create_directories(root);
    // A stand-alone line is enough here, as the tests that use this root never build an index from
    // it. The root is set directly, so no dialog appears and nothing enters the list of indexes.
    WriteAll(root / "KELM.CFG", "NAME KELM x\r\n");
    DropState().root = Win(root) + "\\";
    return DropState().root;
  }

  fs::path scratch_;
  std::vector<std::string> proposals_;
  // Played from the front; nullopt stands for Cancel, a string for the box's text after OK.
  std::vector<std::optional<std::string>> answers_;
  std::vector<std::string> messages_;
  bool yes_ = true;
  int notices_ = 0;
};

TEST_F(DropStoresTest, FreshStartMakesTheRootTheDefaultStoresAndOneIndexLine) {
  const std::string docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
  const std::string proposal = Win(docs) + "\\KELM Knowledge Drophold";
  // Answering with the proposal itself is the same as pressing OK without typing.
  answers_ = {proposal};
  ReadStoreList();

  ASSERT_EQ(proposals_.size(), 1u);
  EXPECT_EQ(proposals_[0], proposal);
  const std::string root = proposal + "\\";
  EXPECT_EQ(DropState().root, root);
  const fs::path native_root = fs::path(docs) / "KELM Knowledge Drophold";
  EXPECT_EQ(ReadAll(native_root / "KELM.CFG"),
            "NAME KELM Knowledge Drophold\r\n"
            "\r\n"
            "FORMATS  AMIPRO ASCII SOURCE HTML EXCEL RTF MSWORD WINWORD MULTIMATE XYWRITE SGML\r\n"
            "FORMATS  PDF POWERPOINT SPREADSHEET WINWRITE WORDPERFECT WORDSTAR4 WORDSTAR5\r\n"
            "\r\n"
            "Concurrent Set\r\n"
            "AnnotationIndexing Set\r\n"
            "\r\n"
            "UNDER HERE\r\n"
            "   AUTO **\\*.*  \r\n");
  ASSERT_EQ(StoreCount(), 3);
  const char* names[] = {"Useful facts for the future", "Snippets of text", "Personal"};
  // Folder names are the first eight letters in capitals with blanks left out: "Useful facts"
  // gives USEFUL + FA.
  const char* folders[] = {"USEFULFA", "SNIPPETS", "PERSONAL"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(StoreAt(i + 1)->Name, names[i]);
    EXPECT_EQ(StoreAt(i + 1)->Dir, root + folders[i] + "\\");
    EXPECT_EQ(StoreAt(i + 1)->Level, 1);
    EXPECT_TRUE(fs::is_directory(native_root / folders[i])) << folders[i];
  }
  const std::string a(1, kFieldSeparator);
  EXPECT_EQ(StoreAt(1)->Fields,
            (std::vector<std::string>{"Description: " + a + "T" + a, "Date Added: " + a + "D+" + a,
                                      "Category: " + a + "PThings from the Net;Clever things I wrote;E-mail gems" + a,
                                      "Other: " + a + "L" + a}));
  EXPECT_EQ(StoreAt(2)->Fields.size(), 3u);
  EXPECT_TRUE(StoreAt(3)->Fields.empty());
  EXPECT_EQ(notices_, 1);

  // The list of indexes holds the root once, also after a second write.
  EXPECT_TRUE(WriteStoreConfig(root));
  const fs::path list =
      fs::path(std::getenv("XDG_DATA_HOME")) / "KELM Text Retrieval" / "KELM Indexes" / "KELM.DB";
  // ReadStoreList has already entered the root once, so a second line would show that the entry is
  // not matched against those present. The quotes are there because the path holds blanks.
  EXPECT_EQ(ReadAll(list), "\"" + root + "\" KELM Knowledge Drophold\r\n");

  // The store list was saved: a second start reads it back without asking.
  DropState() = TDropState();
  ReadStoreList();
  // The state was emptied before this read, so the stores can only come from the saved file. Still
  // one proposal and one notice means that neither the dialog nor the making of defaults ran
  // again.
  EXPECT_EQ(proposals_.size(), 1u);
  EXPECT_EQ(StoreCount(), 3);
  EXPECT_EQ(StoreAt(1)->Fields.size(), 4u);
  EXPECT_EQ(notices_, 1);
}

TEST_F(DropStoresTest, TheRootDialogAsksBeforeOverwritingAndComesBackAfterNo) {
  const fs::path old_root = scratch_ / "old";
  WriteAll(old_root / "KELM.CFG", "mine\r\n");
  // With yes_ false, each of the two folder answers leads to one overwrite question and back to
  // the dialog, and the third showing is cancelled: three proposals, two messages.
  answers_ = {Win(old_root), Win(old_root), std::nullopt};
  yes_ = false;
  CreateStore("");
  // No twice... the third showing is cancelled: no root.
  EXPECT_EQ(proposals_.size(), 3u);
  EXPECT_EQ(proposals_[1], Win(old_root)) << "the dialog shows what was typed";
  ASSERT_EQ(messages_.size(), 2u);
  // The message shows the folder in native form with a closing slash, not the Windows form that
  // was typed.
  EXPECT_EQ(messages_[0], "KELM index already exists in " + old_root.string() +
                              "/\r\rAre you sure you want to over-write it ?");
  EXPECT_EQ(DropState().root, "");
  EXPECT_EQ(ReadAll(old_root / "KELM.CFG"), "mine\r\n");

  proposals_.clear();
  answers_ = {Win(old_root)};
  yes_ = true;
  CreateStore("");
  EXPECT_EQ(DropState().root, Win(old_root) + "\\");
  // The first 28 characters are exactly the NAME line without its line end, enough to tell the new
  // configuration from "mine".
  EXPECT_EQ(ReadAll(old_root / "KELM.CFG").substr(0, 28), "NAME KELM Knowledge Drophold");

  // An existing folder is taken as it is, without asking.
  proposals_.clear();
  CreateStore(Win(old_root));
  EXPECT_TRUE(proposals_.empty());
  EXPECT_EQ(DropState().root, Win(old_root) + "\\");
  // An empty box ends the loop without a root.
  answers_ = {std::string("  ")};
  CreateStore("");
  // The root was still set from the step before, so empty text here shows that CreateStore clears
  // a former root when none is chosen.
  EXPECT_EQ(DropState().root, "");
}

TEST_F(DropStoresTest, AConfigurationThatCannotBeWrittenShowsTheErrorAndTheDialogAgain) {
  const fs::path blocked = scratch_ / "blocked";
  // A plain file in the parent's place makes the write fail whatever rights the test runs with,
  // which a read-only folder would not do for a superuser.
  WriteAll(blocked, "a file where the folder would go");
  answers_ = {Win(blocked / "root"), std::nullopt};
  CreateStore("");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Error writing configuration file in " + (blocked / "root").string() + "/");
  EXPECT_EQ(proposals_.size(), 2u);
  EXPECT_EQ(DropState().root, "");
}

TEST_F(DropStoresTest, PrivateFolderNames) {
  const std::string root = MakeRoot();
  // Digits, blanks and signs are dropped, so "2004 budget" gives BUDGET, and a name without
  // letters falls back to STORE. Names stop at eight characters; a number takes the place of the
  // last letter, as in PERSONA1.
  const struct {
    const char* name;
    const char* folder;
  } cases[] = {
      {"2004 budget", "BUDGET"}, {"1234 ++", "STORE"},   {"Personal", "PERSONAL"},
      {"Personal", "PERSONA1"},  {"Personal", "PERSONA2"}, {"Research and development", "RESEARCH"},
  };
  for (const auto& c : cases) {
    const std::string dir = MakePrivateStoreDir(c.name);
    EXPECT_EQ(dir, root + c.folder + "\\") << c.name;
    // Making the folder is what takes the name. Without it the second and third "Personal" would
    // get PERSONAL again.
    MakeStoreDir(dir);
  }
  // Before the number 10 the letters part loses another letter.
  for (int i = 3; i <= 9; ++i) MakeStoreDir(root + "PERSONA" + std::to_string(i));
  // PERSONAL and PERSONA1 to PERSONA9 now exist. Two digits leave room for six letters within the
  // eight characters.
  EXPECT_EQ(MakePrivateStoreDir("Personal"), root + "PERSON10\\");
  // Every candidate taken: empty, and a store loaded so gets no folder (never "\").
  for (int i = 10; i <= 99; ++i) MakeStoreDir(root + "PERSON" + std::to_string(i));
  EXPECT_EQ(MakePrivateStoreDir("Personal"), "");
  const std::string ini = plat::ProfilePath("KELMKNOW.INI");
  // The section has no Dir, so loading has to look for a private folder, and all candidates up to
  // PERSON99 are taken.
  WriteAll(ini, "[Store General]\r\nDefault Root=" + root + "\r\n[Store 1]\r\nName=Personal\r\n");
  ReadStoreList();
  ASSERT_EQ(StoreCount(), 1);
  EXPECT_EQ(StoreAt(1)->Dir, "");
  EXPECT_EQ(MakeStoreFileName("Note", ".TXT", 1), "") << "no file name in a store without a folder";
  // With an empty Dir the mask is a bare "*.*", which names no store folder and must be refused.
  EXPECT_FALSE(DeleteStoreFiles(StoreAt(1)->Dir + "*.*"));
}

TEST_F(DropStoresTest, FiftyOneSectionsLoadFiftyAndTheWriteErasesTheFiftyFirst) {
  const std::string root = MakeRoot();
  std::string text = "[Store General]\r\nDefault Root=" + root + "\r\nLeft=5000\r\nTop=20\r\n";
  for (int n = 1; n <= 51; ++n)
    text += "[Store " + std::to_string(n) + "]\r\nName=S" + std::to_string(n) + "\r\nDir=" + root + "S" +
            std::to_string(n) + "\r\nLevel=" + (n == 2 ? "9" : "2") + "\r\nField 1=A\r\nField 2=B\r\nField 3=\r\nField 4=D\r\n";
  const std::string ini = plat::ProfilePath("KELMKNOW.INI");
  WriteAll(ini, text);
  // The sizes have to be set before the read because the position limits come from them: 1024 - 80
  // = 944 for Left, which lowers 5000, and 768 - 60 = 708 for Top, which leaves 20 alone.
  DropState().screen_width = 1024;
  DropState().bar_width = 80;
  DropState().screen_height = 768;
  DropState().bar_height = 60;
  ReadStoreList();
  EXPECT_EQ(DropState().left, 1024 - 80) << "lowered to the default";
  EXPECT_EQ(DropState().top, 20);
  ASSERT_EQ(StoreCount(), 50);
  EXPECT_EQ(StoreAt(50)->Name, "S50");
  EXPECT_EQ(StoreAt(1)->Dir, root + "S1\\");
  // Only the root was made beforehand, so loading a store also creates its folder.
  EXPECT_TRUE(fs::is_directory(Native(root + "S1")));
  EXPECT_EQ(StoreAt(1)->Fields, (std::vector<std::string>{"A", "B"})) << "the list ends at the empty field";
  EXPECT_EQ(StoreAt(2)->Level, 4) << "a level out of range is held to 1..4";
  EXPECT_TRUE(DropState().display_done_message);
  EXPECT_TRUE(DropState().stay_on_top);

  DropState().display_done_message = false;
  ASSERT_TRUE(WriteStoreList());
  EXPECT_FALSE(plat::ProfileSectionExists(ini, "Store 51"));
  EXPECT_EQ(plat::ProfileGetString(ini, "Store 50", "Name"), "S50");
  EXPECT_EQ(plat::ProfileGetString(ini, "Store 1", "Field 2"), "B");
  EXPECT_EQ(plat::ProfileGetString(ini, "Store 1", "Field 4"), "");
  EXPECT_EQ(plat::ProfileGetString(ini, "Store General", "Display Done Message"), "0");
  EXPECT_EQ(plat::ProfileGetString(ini, "Store General", "Stay On Top"), "1");
  EXPECT_EQ(plat::ProfileGetString(ini, "Store General", "Left"), "944");

  // Fewer stores: the section after the last is erased, so readers stop there.
  DropState().stores.resize(2);
  ASSERT_TRUE(WriteStoreList());
  EXPECT_FALSE(plat::ProfileSectionExists(ini, "Store 3"));
  ReadStoreList();
  // The table already held two stores before this read. Two and not four shows that reading
  // replaces the table instead of adding to it.
  EXPECT_EQ(StoreCount(), 2);
}

TEST_F(DropStoresTest, SequenceNumbersCountUpInTheStoresFile) {
  const std::string root = MakeRoot();
  DropState().stores.push_back({"S", root + "S\\", 1, {}});
  MakeStoreDir(root + "S\\");
  EXPECT_EQ(NextStoreSequence(1), "1");
  // The file keeps the number last handed out, not the next one. That is why a file holding 41
  // gives 42 below, and only its first line counts.
  EXPECT_EQ(ReadAll(Native(root + "S\\KELMCTR.SEQ")), "1\r\n");
  EXPECT_EQ(NextStoreSequence(1), "2");
  WriteAll(Native(root + "S\\KELMCTR.SEQ"), "41\r\nignored\r\n");
  EXPECT_EQ(NextStoreSequence(1), "42");
  WriteAll(Native(root + "S\\KELMCTR.SEQ"), "junk");
  EXPECT_EQ(NextStoreSequence(1), "1") << "an unreadable number starts again";
}

TEST_F(DropStoresTest, FileNamesFromTitles) {
  const std::string root = MakeRoot();
  const std::string dir = root + "S\\";
  DropState().stores.push_back({"S", dir, 1, {}});
  MakeStoreDir(dir);
  // The first 30 characters are "Meeting with the printer vendo"; cutting before the last blank
  // drops the broken word and leaves 24 characters.
  const std::string printer = "Meeting with the printer vendor about prices";
  // Each case files its name before the next one asks (made: the file is
  // made), so later cases see the names taken before them.
  const struct {
    std::string title;
    // An empty extension stands for ".TXT", a dot is added where there is none, and the letters
    // keep their case.
    const char* ext;
    const char* name;
    bool made;
  } cases[] = {
      // Cut to 30 characters, then before the last blank.
      {printer, "", "Meeting with the printer.TXT", true},
      // The same title again: the base loses a character before the number 2,
      // and the number counts on (names taken in any case count).
      {printer, ".TXT", "Meeting with the printe2.TXT", false},
      {printer, "TXT", "Meeting with the printe2.TXT", true},
      {"meeting with the printer vendor", ".txt", "meeting with the printe3.txt", false},
      // Short titles are cut before their last blank too.
      {"Longer line\r\nsecond line", ".TXT", "Longer.TXT", false},
      // Only a carriage return breaks a line: a lone LF is dropped like any
      // other sign.
      {"Unix\nline ends", ".TXT", "Unixline.TXT", false},
      // Fewer than five characters before the first line break: the following
      // lines stay, their breaks as blanks; five or more end the title there.
      {"  Hi!\r\nthere, all   of you\r\nx", "txt", "Hi there all of you.txt", false},
      {"Tips\r\nnote text", ".TXT", "Tips note.TXT", false},
      {"Short\r\nnote text", ".TXT", "Short.TXT", false},
      // One word stays whole, a long one cut at 30.
      {"Budget", ".doc", "Budget.doc", false},
      {"Averyveryverylongwordwithoutanyblankatallhere", ".TXT", "Averyveryverylongwordwithoutan.TXT", false},
      // Nothing left of the title: the extension alone.
      {"!!!", ".TXT", ".TXT", false},
      // A short base keeps its letters before the number.
      {"Ab", ".TXT", "Ab.TXT", true},
      {"Ab", ".TXT", "Ab2.TXT", false},
  };
  for (const auto& c : cases) {
    const std::string got = MakeStoreFileName(c.title, c.ext, 1);
    EXPECT_EQ(got, dir + c.name) << c.title;
    // Asking for a name reserves nothing: the second and third cases both get "printe2" because no
    // file was made in between. The order of the cases therefore matters.
    if (c.made) WriteAll(Native(got), "x");
  }
  EXPECT_EQ(MakeStoreFileName("x", ".TXT", 9), "");
}

TEST_F(DropStoresTest, DialogsShowFoldersInNativeForm) {
  EXPECT_EQ(DisplayPath("C:\\home\\ann\\Drop\\"), "/home/ann/Drop/");
  EXPECT_EQ(DisplayPath("C:\\"), "/");
  // A drive without a mapping has no native form, so the path comes back unchanged.
  EXPECT_EQ(DisplayPath("Q:\\unmapped"), "Q:\\unmapped");
  // Blanks around typed text are dropped, while a closing slash is kept or left out just as it was
  // typed.
  EXPECT_EQ(PathFromDisplay(" /home/ann/Drop/ "), "C:\\home\\ann\\Drop\\");
  EXPECT_EQ(PathFromDisplay("/home/ann/Drop"), "C:\\home\\ann\\Drop");
  EXPECT_EQ(PathFromDisplay("C:\\x"), "C:\\x");
}

TEST_F(DropStoresTest, FieldSpecCodec) {
  const std::string a(1, kFieldSeparator);
  const std::string spec = "Category:" + a + "PRed;Green" + a + "M";
  const TFieldSpec f = DecodeFieldSpec(spec);
  EXPECT_EQ(f.label, "Category:");
  EXPECT_EQ(f.kind, 'P');
  EXPECT_EQ(KindDisplayName(f.kind), "Pick List");
  EXPECT_EQ(SplitChoices(f.choices), (std::vector<std::string>{"Red", "Green"}));
  EXPECT_TRUE(f.mandatory);
  EXPECT_FALSE(f.flag);
  EXPECT_EQ(EncodeFieldSpec(f), spec);

  const struct {
    std::string spec;
    char kind;
    bool flag;
    bool mandatory;
  } cases[] = {
      {"Plain label", 0, false, false},
      {"Ref# " + a + "N+" + a, 'N', true, false},
      {"When" + a + "D+" + a + "M", 'D', true, true},
      {"When" + a + "D" + a, 'D', false, false},
      {"Text" + a + "T+" + a, 'T', false, false},
      {"Memo" + a + "L" + a + "M", 'L', false, true},
      {"Odd" + a + "Q" + a, 'Q', false, false},
  };
  // "+" counts only for N and D, so "T+" decodes without the flag. An unknown kind such as Q is
  // still returned as its letter, though it has no display name.
  for (const auto& c : cases) {
    const TFieldSpec d = DecodeFieldSpec(c.spec);
    EXPECT_EQ(d.kind, c.kind) << c.spec;
    EXPECT_EQ(d.flag, c.flag) << c.spec;
    EXPECT_EQ(d.mandatory, c.mandatory) << c.spec;
  }
  EXPECT_EQ(KindDisplayName('Q'), "");
  // The mark is looked for only in the first 99 characters after the separator.
  const TFieldSpec far = DecodeFieldSpec("X" + a + "P" + std::string(100, 'c') + a + "M");
  // The tail is "P" plus 100 letters, so the second separator comes after 101 characters, past the
  // 99 that are looked at, and the "M" behind it goes unseen.
  EXPECT_FALSE(far.mandatory);
  // The label alone is longer than 255. Only the total length is checked here.
  EXPECT_EQ(EncodeFieldSpec({std::string(300, 'x'), 'T', false, "", true}).size(), kMaxFieldSpec);
}

TEST_F(DropStoresTest, CountingAndDeletingLeaveDotFilesAndRefuseWideFolders) {
  const std::string root = MakeRoot();
  const std::string dir = root + "S\\";
  MakeStoreDir(dir);
  for (const char* name : {"a.txt", "b.doc", ".hidden", "KELMCTR.SEQ"}) WriteAll(Native(dir + name), "x");
  fs::create_directories(Native(dir + "sub"));
  // "*.*" also matches names without a dot, as on Windows, so "sub" is counted; ".hidden" is not.
  EXPECT_EQ(CountStoreFiles(dir + "*.*"), 4) << "three files and the folder";
  EXPECT_TRUE(DeleteStoreFiles(dir + "*.*"));
  // The folder "sub" remains, since only files are deleted. KELMCTR.SEQ goes with the others, so
  // the store's numbering would start again at 1.
  EXPECT_EQ(CountStoreFiles(dir + "*.*"), 1);
  EXPECT_TRUE(fs::exists(Native(dir + ".hidden")));

  // Folders that must never be wiped.
  const std::string home = Win(std::getenv("HOME"));
  DropState().home = Win(scratch_ / "engine") + "\\";
  fs::create_directories(scratch_ / "engine");
  WriteAll(Native(root + "keep.txt"), "x");
  // The list covers drive and file-system roots, no folder at all, the user's home with and
  // without its closing backslash, the drophold root, a folder above it, the bar's home and a
  // folder that does not exist. Entries ending in a backslash give a doubled one in the mask,
  // which must not get past the check.
  for (const std::string& f : {std::string("C:\\"), std::string("\\"), std::string(""), home + "\\", home,
                               root, Win(scratch_), DropState().home, Win(scratch_ / "missing")}) {
    EXPECT_FALSE(IsWipeableStoreDir(f)) << f;
    EXPECT_FALSE(DeleteStoreFiles(f + "\\*.*")) << f;
  }
  EXPECT_TRUE(fs::exists(Native(root + "keep.txt")));
  EXPECT_TRUE(IsWipeableStoreDir(dir));
  // Two stores in one folder, or one inside the other's: neither is wiped.
  MakeStoreDir(dir + "inner\\");
  DropState().stores = {{"A", dir, 1, {}}, {"B", dir + "inner\\", 1, {}}};
  EXPECT_FALSE(IsWipeableStoreDir(dir));
  // B's own entry does not block its folder, nor does A lying above it. Only another store at or
  // below the folder does.
  EXPECT_TRUE(IsWipeableStoreDir(dir + "inner\\"));
  DropState().stores.push_back({"C", dir, 1, {}});
  // Taking B out leaves A and C with the same folder, so the refusal now comes from the shared
  // folder and not from the inner one.
  DropState().stores.erase(DropState().stores.begin() + 1);
  EXPECT_FALSE(IsWipeableStoreDir(dir));
}

}  // namespace
}  // namespace kelm::forms

namespace kelm::forms {
namespace {

TEST_F(DropStoresTest, TheBarsEngineInstanceTellsWhatItCanIndex) {
  fs::create_directories(scratch_ / "home");
  // OpenStoreEngine opens the instance with this folder, so it must be set first.
  DropState().home = Win(scratch_ / "home") + "\\";
  EXPECT_FALSE(CanIndexFile(Win(scratch_ / "home")));  // not open yet
  ASSERT_TRUE(OpenStoreEngine()) << DropState().err_text;
  EXPECT_TRUE(DropState().engine_open);
  // Pinned to the engine's version text; a change of engine version has to change this line too.
  EXPECT_STREQ(DropState().info.version, "6.02");
  WriteAll(scratch_ / "note.txt", "Plain words in a text file.\r\nAnother line of text.\r\n");
  WriteAll(scratch_ / "page.htm", "<html><head><title>T</title></head><body><p>Hello</p></body></html>\r\n");
  std::string binary(4096, '\0');
  // 7919 is odd, so each run of 256 bytes holds every byte value once (0, 239, 222 and so on). The
  // content is unlike text, yet the same on every run.
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 7919) & 0xFF);
  WriteAll(scratch_ / "blob.bin", binary);
  EXPECT_TRUE(CanIndexFile(Win(scratch_ / "note.txt")));
  EXPECT_TRUE(CanIndexFile(Win(scratch_ / "page.htm")));
  EXPECT_FALSE(CanIndexFile(Win(scratch_ / "blob.bin")));
  EXPECT_FALSE(CanIndexFile(Win(scratch_ / "missing.txt")));
  CloseStoreEngine();
  EXPECT_FALSE(DropState().engine_open);
  // This file was accepted while the engine was open, so the refusal comes from the closed
  // instance and not from its content.
  EXPECT_FALSE(CanIndexFile(Win(scratch_ / "note.txt")));
}

}  // namespace
}  // namespace kelm::forms

namespace kelm::forms {
namespace {

std::string ProgramFolderWin() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink adds no closing zero, so the length comes from its result; a failure (-1) gives an
  // empty path.
  std::string path(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return Win(fs::path(path).parent_path()) + "\\";
}

// The root a fresh start makes is an index the engine builds and searches:
// its KELM.CFG takes every file below it.
TEST_F(DropStoresTest, TheEngineIndexesWhatIsFiledBelowTheRoot) {
  answers_ = {Win(scratch_ / "Drop Root")};
  ReadStoreList();
  ASSERT_EQ(StoreCount(), 3);
  // Filed in the third store's folder but searched for through the root, which shows that one
  // index covers the folders below it.
  const std::string note = MakeStoreFileName("Meeting with the printer vendor about prices", ".TXT", 3);
  WriteAll(Native(note), "\r\nThe vendor quoted zanzibarite toner prices.\r\n");
  DropState().home = ProgramFolderWin();  // the engine's data files lie beside the program
  ASSERT_TRUE(OpenStoreEngine()) << DropState().err_text;
  const fs::path cwd = fs::current_path();
  // The CREATE call is given no folder, so the root is made the current one around it. The current
  // folder belongs to the whole process and is put back before any check can end the test.
  fs::current_path(Native(DropState().root));
  char err[241] = {};
  ZUD_Function("CREATE", err);
  fs::current_path(cwd);
  EXPECT_STREQ(err, "");
  Open_Database(DropState().root.c_str(), 0, err);
  ASSERT_STREQ(err, "");
  TQRB qrb{};
  // The word stands in the note and nowhere else below the root, so exactly one document must be
  // found.
  Perform_Find("zanzibarite", 0, 0, &qrb, err);
  EXPECT_STREQ(err, "");
  EXPECT_EQ(qrb.documents, 1);
  // Closed in the reverse order of opening: the find, the index, then the engine instance.
  Close_Find(err);
  Close_Database(err);
  CloseStoreEngine();
}

}  // namespace
}  // namespace kelm::forms
