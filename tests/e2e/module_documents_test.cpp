// Documents read through outside modules, from CREATE to a shown document:
// PDF files through the PDF filter module (poppler-utils underneath), with
// it and without it; the documents an external access module lists; the
// items of a document-management module.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "kelm632.h"
#include "platform/win/module_loader.h"
#include "platform/win/window.h"
#include "tests/e2e/host_find.h"
#include "tests/e2e/host_session.h"
#include "tests/e2e/host_text.h"
#include "tests/support/module_standin.h"
#include "tests/support/test_env.h"

namespace {

using kelm::e2e::Text;
using kelm::e2e::WinPath;
namespace plat = kelm::plat;

// A one-page PDF showing `text` in Helvetica, with an information
// dictionary holding `title` when one is given.
std::string Make_Pdf(const std::string& text, const std::string& title = {}) {
  // The text goes into a PDF literal string as it stands, so neither it nor the title may hold a
  // backslash or an unpaired parenthesis: nothing here escapes them.
  const std::string content = "BT /F1 12 Tf 72 720 Td (" + text + ") Tj ET";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  // The title's object must come last: the trailer names it by the count of objects, which is 6
  // once it is added, and the page tree's numbers 1 to 5 stay as written.
  if (!title.empty()) objects.push_back("<< /Title (" + title + ") >>");
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Offsets count bytes from the start of the file and are taken before the object is written.
    // The header line is 9 bytes, so object 1 is at 9.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  // The table has one entry more than there are objects, because entry 0 is the head of the free
  // list. Five objects give "0 6".
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    // A cross-reference entry must be exactly 20 bytes, since readers reach entry n by
    // multiplying: 10 digits, a space, 5 digits, a space, the letter, a space and the line feed.
    // The space before the line feed is therefore needed.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R";
  // Here objects.size() is both the count and the number of the last object, the title's.
  if (!title.empty()) out += " /Info " + std::to_string(objects.size()) + " 0 R";
  out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

class ModuleDocuments : public ::testing::Test {
 protected:
  void SetUp() override {
    // The string is allocated by the C library; TearDown changes back to it and then frees it.
    old_ = get_current_dir_name();
    dir_ = kelm::test::MakeTempDir("moddocs");
    std::filesystem::create_directories(dir_ + "/D");
    kelm::test::WriteFile(dir_ + "/KELM.CWD", "THE AND OF\r\n");
    // The documents lie in a folder of their own, so a rule such as .\D\*.* does not take in the
    // index's own files beside it.
    kelm::test::WriteFile(dir_ + "/D/n.txt", "a plain note about gannets\r\n");
    // CREATE and UPDATE are given no path, so the current folder is what tells them which index is
    // meant.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    window_ = plat::CreateWindow(&kelm::e2e::HostMessages::Proc, &messages_);
  }
  // gtest runs this after a failed or skipped test too, so the closing calls may find nothing open
  // and their error texts are not checked. The instance is closed before the module is dropped,
  // because it may still be using it, and the window goes while messages_, which its procedure
  // writes to, still lives.
  void TearDown() override {
    Close_Find(err_);
    Close_Database(err_);
    Close_Instance(err_);
    plat::DestroyWindow(window_);
    module_.Drop();
    if (chdir(old_) != 0) ADD_FAILURE();
    free(old_);
  }
  // The whole file is replaced, so a second call in a test drops the formats and rules of the
  // first. Each line given must carry its own line end.
  void Config(const std::string& lines) {
    kelm::test::WriteFile(dir_ + "/KELM.CFG", "Version 6\r\nNAME Modules\r\n" + lines);
  }
  // CREATE over a Word file under a rule with the WYSIWYG option; the format
  // of the document that holds `word`.
  int16_t CreateWithAWordFileUnderAWysiwygRule(const std::string& word) {
    // copy_file throws when the target is already there, so this helper can run once in a test.
    std::filesystem::copy_file(kelm::test::SourcePath("tests/fixtures/office/report.doc"), dir_ + "/D/report.doc");
    Config("FORMATS ASCII WINWORD WYSIWYG\r\nAUTO .\\D\\*.TXT\r\nWINWORD .\\D\\*.DOC WYSIWYG\r\n");
    EXPECT_EQ(Create(), "");
    // This search also chooses the document that Shown opens below. The location is as the rule
    // gives it, relative to the index's folder.
    EXPECT_EQ(Found(word), (std::set<std::string>{"D\\report.doc"})) << Report();
    int16_t format = 0;
    Shown(&format);
    return format;
  }
  void Init() {
    TInstanceInfo info{};
    Init_Instance(window_, "C:\\KELM", &info, &handle_, err_);
    // ASSERT_GT needs a void function and leaves just this one: after a failed Init the caller
    // goes on with handle_ at 0.
    ASSERT_GT(handle_, 0) << Text(err_);
  }
  // CREATE, then the index opened for searching; the error text of CREATE.
  std::string Create() {
    // Starting late lets a test put its modules and settings in place before the instance exists.
    if (!handle_) Init();
    ZUD_Function("CREATE", err_);
    // The text is copied because Open_Database writes to the same buffer.
    const std::string created = Text(err_);
    Open_Database(WinPath(dir_).c_str(), 0, err_);
    EXPECT_EQ(Text(err_), "");
    return created;
  }
  // UPDATE of the open index; its report.
  std::string Update() {
    // The index is closed for the run and opened again after it, so later searches see the updated
    // index.
    Close_Find(err_);
    Close_Database(err_);
    // The returned report covers this run alone. The counters are not cleared here, so a test that
    // compares them clears them itself.
    messages_.got.clear();
    ZUD_Function("UPDATE", err_);
    EXPECT_EQ(Text(err_), "") << Report();
    Open_Database(WinPath(dir_).c_str(), 0, err_);
    EXPECT_EQ(Text(err_), "");
    return Report();
  }
  // A set makes the order of the hits irrelevant; two hits at the same location would count as
  // one.
  std::set<std::string> Found(const std::string& query) { return kelm::e2e::Found_Locations(query, err_); }
  int Count(const std::string& line) const { return kelm::e2e::Count_Of(messages_.Report(), line); }
  std::string Report() const { return kelm::e2e::Joined(messages_.Report()); }

  // The first found document's lines, and its format and title.
  std::string Shown(int16_t* format = nullptr, std::string* title = nullptr) {
    int32_t lines = 0;
    int16_t f = 0;
    char path[256] = {};
    const int16_t h = Open_Document(1, 0, &lines, &f, path, err_);
    EXPECT_GT(h, 0) << Text(err_);
    // After a failed open the caller's format and title stay untouched, which is why callers set
    // them beforehand.
    if (h <= 0) return {};
    if (format) *format = f;
    if (title) {
      TDocumentSummary s;
      // Record 1 belongs to the current search, as does document 1 above, so both describe the
      // same hit.
      Get_Document_Record(1, &s, err_);
      *title = Text(s.title, sizeof s.title);
    }
    std::string all;
    // Lines are numbered from 1, and the last number is included.
    for (int32_t l = 1; l <= lines; ++l) {
      char text[300] = {};
      Get_Document_Line(h, l, text, err_);
      all += std::string(text) + "\n";
    }
    Close_Document(h, err_);
    return all;
  }

  std::string dir_;
  char* old_ = nullptr;
  kelm::test::ModuleStandin module_;
  plat::HWND window_ = 0;
  kelm::e2e::HostMessages messages_;
  // Zero means no instance. A test that closes the instance itself must set this back to 0, or
  // Create would not start a new one.
  int16_t handle_ = 0;
  char err_[KELM_ERROR_TEXT_SIZE] = {};
};

TEST_F(ModuleDocuments, PdfWordsAreFoundThroughTheFilterAndShownWithTheirHits) {
  // The filter needs this program; a machine without it skips the test rather than failing it.
  if (access("/usr/bin/pdftotext", X_OK) != 0) GTEST_SKIP() << "poppler-utils is not installed";
  Config("FORMATS ASCII PDF\r\nMETATITLES\r\nAUTO .\\D\\*.*\r\n");
  kelm::test::WriteFile(dir_ + "/D/survey.pdf", Make_Pdf("quokka harbour survey", "Harbour Survey"));
  // Damaged ones are reported, and indexing goes on.
  kelm::test::WriteFile(dir_ + "/D/cut.pdf", Make_Pdf("kea alpine").substr(0, 300));
  static const char kJunk[] = "%PDF-1.4\n1 0 obj \x00\x01\xFF stream\n";
  // The length is passed because the bytes hold a zero, where a plain C string would end. The 1
  // taken off is the literal's closing zero.
  kelm::test::WriteFile(dir_ + "/D/junk.pdf", std::string(kJunk, sizeof kJunk - 1));
  EXPECT_EQ(Create(), "");
  const std::string log = kelm::test::ReadFile(dir_ + "/KELM.LOG");
  EXPECT_NE(log.find("D\\cut.pdf"), std::string::npos) << log;
  EXPECT_NE(log.find("D\\junk.pdf"), std::string::npos) << log;
  // The log names the two damaged files, so the sound one must be absent from it.
  EXPECT_EQ(log.find("survey.pdf"), std::string::npos) << log;
  // The cut at 300 bytes falls inside the page's content stream, just after "(kea", and no
  // cross-reference table is left. The word's letters are in the file and still must give no hit.
  EXPECT_TRUE(Found("kea").empty());
  EXPECT_EQ(Found("gannets").size(), 1u);
  const auto found = Found("quokka AND survey");
  // This must be an ASSERT, since the next line dereferences the first element.
  ASSERT_EQ(found.size(), 1u) << Report();
  EXPECT_NE(found.begin()->find("survey.pdf"), std::string::npos);
  int16_t format = 0;
  std::string title;
  const std::string shown = Shown(&format, &title);
  EXPECT_EQ(format, 51);
  EXPECT_EQ(title, "Harbour Survey");
  // The bytes 6 and 2 enclose a hit. "harbour" was not in the query, so it stands between the two
  // hits unmarked.
  EXPECT_NE(shown.find("\x06quokka\x02 harbour \x06survey\x02"), std::string::npos) << shown;
}

TEST_F(ModuleDocuments, WithoutTheFilterPdfFilesAreReportedAndTheRestIndexed) {
  Config("FORMATS ASCII PDF\r\nAUTO .\\D\\*.*\r\n");
  kelm::test::WriteFile(dir_ + "/D/survey.pdf", Make_Pdf("quokka harbour survey"));
  module_.Empty();
  // A missing filter does not fail the run: the error text stays empty, and the loss shows in the
  // report and in KELM.LOG.
  EXPECT_EQ(Create(), "");
  EXPECT_EQ(Found("gannets").size(), 1u);
  EXPECT_TRUE(Found("quokka").empty());
  EXPECT_NE(Report().find("Read errors on some documents"), std::string::npos) << Report();
  const std::string log = kelm::test::ReadFile(dir_ + "/KELM.LOG");
  // The padding after the format's name and the tab before the path are part of what is checked.
  EXPECT_NE(log.find(" OPEN ERROR  PDF        \tD\\survey.pdf"), std::string::npos) << log;
}

TEST_F(ModuleDocuments, TheExternalModulesDocumentsAreIndexedAndOpenThroughIt) {
  // The LOAD line's EXTDOCS.DLL is looked for under the name libEXTDOCS.so.
  module_.Place("libext_standin.so", "libEXTDOCS.so");
  module_.Fn<void (*)()>("standin_reset")();
  auto add = module_.Fn<void (*)(const char*, const char*, uint32_t)>("standin_add");
  add("EXT-ALPHA", "wombat burrow census\r\x0E", 0x34674A00);
  add("EXT-BETA", "platypus creek\r\x0E", 0x34674A00);
  Config("LOAD EXTDOCS.DLL\r\nFORMATS ASCII EXTERNAL\r\nAUTO .\\D\\*.*\r\n");
  EXPECT_EQ(Create(), "");
  EXPECT_EQ(Found("gannets").size(), 1u);
  EXPECT_EQ(Found("platypus"), (std::set<std::string>{"EXT-BETA"}));
  // "wombat" is searched last on purpose, so that Shown opens EXT-ALPHA.
  ASSERT_EQ(Found("wombat"), (std::set<std::string>{"EXT-ALPHA"}));
  int16_t format = 0;
  const std::string shown = Shown(&format);
  EXPECT_EQ(format, 38);
  EXPECT_NE(shown.find("\x06wombat\x02 burrow census"), std::string::npos) << shown;
  // The module's own log proves that the document was opened through it.
  EXPECT_NE(module_.Log().find("open EXT-ALPHA;"), std::string::npos) << module_.Log();
  // An update keeps what did not change, reads what did, drops what went.
  module_.Fn<void (*)()>("standin_reset")();
  // Name, text and stamp are the same as before, so this one counts as unchanged. EXT-BETA is not
  // added again and so has gone.
  add("EXT-ALPHA", "wombat burrow census\r\x0E", 0x34674A00);
  add("EXT-GAMMA", "echidna trail\r\x0E", 0x34674A00);
  const std::string updated = Update();
  // The report would name the document if the update had read it again.
  EXPECT_EQ(updated.find("EXT-ALPHA"), std::string::npos) << updated;
  EXPECT_EQ(Found("echidna"), (std::set<std::string>{"EXT-GAMMA"})) << updated;
  EXPECT_EQ(Found("wombat"), (std::set<std::string>{"EXT-ALPHA"}));
  EXPECT_TRUE(Found("platypus").empty()) << updated;
}

// The module's listing is a source of its own: the trace names it and it
// counts as one more data source opened.
TEST_F(ModuleDocuments, TheExternalModulesListingIsTracedAndCountedAsASource) {
  module_.Place("libext_standin.so", "libEXTDOCS.so");
  module_.Fn<void (*)()>("standin_reset")();
  module_.Fn<void (*)(const char*, const char*, uint32_t)>("standin_add")("EXT-ALPHA", "wombat\r\x0E", 0x34674A00);
  int32_t opened[2] = {};
  bool traced[2] = {};
  // The two runs differ in the word EXTERNAL alone, so any difference in trace or counter comes
  // from the module's listing.
  const char* formats[2] = {"ASCII", "ASCII EXTERNAL"};
  for (int i = 0; i < 2; ++i) {
    Config("LOAD EXTDOCS.DLL\r\nFORMATS " + std::string(formats[i]) + "\r\nAUTO .\\D\\*.*\r\n");
    // The trace of the run before must not answer for this one.
    std::remove((dir_ + "/KELMLOG.TXT").c_str());
    // The trace is switched on before Create, so the instance has to exist already.
    if (!handle_) Init();
    ZUD_Function("SUPPORT SCANTRACE ON", err_);
    messages_.counters.clear();
    EXPECT_EQ(Create(), "") << formats[i];
    // Create left the index open; the next round makes it again.
    Close_Database(err_);
    opened[i] = messages_.counters[1];
    traced[i] = kelm::test::ReadFile(dir_ + "/KELMLOG.TXT").find("SCAN EAM\r\n") != std::string::npos;
  }
  EXPECT_FALSE(traced[0]);
  EXPECT_TRUE(traced[1]) << kelm::test::ReadFile(dir_ + "/KELMLOG.TXT");
  // The current folder is traced before and after the mail stores.
  const std::string trace = kelm::test::ReadFile(dir_ + "/KELMLOG.TXT");
  std::string here = kelm::test::WinPath(dir_);
  // The trace writes the folder in capitals. The cast keeps toupper defined for bytes above 127.
  for (char& c : here) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NE(trace.find(here + "\r\nSCANNING MAIL\r\n" + here + "\r\n"), std::string::npos) << trace;
  // Without this a counter that never moved could not be told from a real base for the comparison
  // below.
  EXPECT_GT(opened[0], 0);
  EXPECT_EQ(opened[1], opened[0] + 1);
}

TEST_F(ModuleDocuments, ChangingTheLoadLineSwapsModulesAtTheNextOpen) {
  kelm::test::ModuleStandin second;
  module_.Place("libext_standin.so", "libEXTA.so");
  // Both modules lie in one folder, so the LOAD line alone decides which is loaded.
  second.Share_Folder(module_);
  second.Place("libext_standin_bare.so", "libEXTB.so");
  Config("LOAD EXTA.DLL\r\nFORMATS ASCII EXTERNAL\r\nAUTO .\\D\\*.*\r\n");
  EXPECT_EQ(Create(), "");
  EXPECT_NE(module_.Log().find("initialize"), std::string::npos);
  Close_Database(err_);
  Config("LOAD EXTB.DLL\r\nFORMATS ASCII EXTERNAL\r\nAUTO .\\D\\*.*\r\n");
  // The instance stays open throughout: opening the index reads the new LOAD line, finishes the
  // first module and starts the second.
  Open_Database(WinPath(dir_).c_str(), 0, err_);
  EXPECT_EQ(Text(err_), "");
  EXPECT_NE(module_.Log().find("finalize"), std::string::npos) << module_.Log();
  EXPECT_NE(second.Log().find("initialize"), std::string::npos) << second.Log();
}

// The WYSIWYG option reads a viewer format through the viewer, in the scan
// and in a transaction run alike; the stand-in viewer gives the file's bytes
// as its text: words of a Word file that no Word reader gives (its compound
// file's stream of class names), or a plain text no Word reader takes.
TEST_F(ModuleDocuments, TheWysiwygOptionReadsViewerFormatsThroughTheViewer) {
  module_.Place("libviewer_standin.so", "libKVVAPI.so");
  EXPECT_EQ(CreateWithAWordFileUnderAWysiwygRule("MSWordDoc"), 41);
  Close_Find(err_);
  Close_Database(err_);

  // The length is one byte, so a string may have at most 255 characters; "NOTE.DOC" is preceded by
  // the byte 8.
  auto str = [](const std::string& x) { return std::string(1, static_cast<char>(x.size())) + x; };
  // The number's four bytes are copied in the machine's own order, zeros included.
  auto i32 = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  const std::string text = "a transacted viewerword memo\r\n";
  // The text's length comes right before it: 30 here, with the line end counted. A change to the
  // text needs no other edit.
  const std::string t = "KLTX" + std::string(1, '\4') + str("NOTE.DOC") + i32(0) + i32(0x5A210000) +
                        std::string(1, '\x19') + i32(static_cast<int32_t>(text.size())) + text;
  kelm::test::WriteFile(dir_ + "/t.ktx", t);
  // No rule of KELM.CFG is used to ask for the viewer here; the option is set by this call and put
  // back to 0 below, so it does not reach later work.
  Set_Concord_From_File_Option(32 /* WYSIWYG */, "", err_);
  Process_Transactions(WinPath(dir_).c_str(), WinPath(dir_ + "/t.ktx").c_str(), 0, err_);
  EXPECT_EQ(Text(err_), "") << Report();
  Set_Concord_From_File_Option(0, "", err_);
  std::remove((dir_ + "/t.ktx").c_str());
  Open_Database(WinPath(dir_).c_str(), 0, err_);
  EXPECT_EQ(Found("transacted"), (std::set<std::string>{"NOTE.DOC"})) << Report();
  // The document of the first CREATE is still found after the transaction run.
  EXPECT_EQ(Found("MSWordDoc").size(), 1u);
}

// Without the viewer the option asks for nothing that can be read: the Word
// reader reads the file.
TEST_F(ModuleDocuments, WithoutTheViewerTheWysiwygOptionKeepsTheReader) {
  module_.Empty();
  // It is the same file under the same rule as in the test above, yet the format is 25 instead of
  // 41, and a word of the memo's proper text is found.
  EXPECT_EQ(CreateWithAWordFileUnderAWysiwygRule("harbour"), 25);
}

TEST_F(ModuleDocuments, ExternalInFormatsWithoutTheModuleStopsTheScan) {
  module_.Empty();
  Config("LOAD EXTDOCS.DLL\r\nFORMATS ASCII EXTERNAL\r\nAUTO .\\D\\*.*\r\n");
  // Create is not used here, as it would go on to open the index and expect that to succeed.
  Init();
  ZUD_Function("CREATE", err_);
  EXPECT_NE(Text(err_).find("EXTERNAL specified in FORMATS, but DLL could not be loaded"), std::string::npos)
      << Text(err_);
}

TEST_F(ModuleDocuments, DocumentManagementItemsAreIndexedFromTheirLocalFiles) {
  const std::string files = kelm::test::MakeTempDir("dmsfiles");
  module_.Place("libdms_standin.so", "libKELMDMS.so");
  module_.Fn<void (*)(const char*)>("standin_reset")(files.c_str());
  auto add = module_.Fn<void (*)(const char*, const char*, int32_t, int32_t, uint32_t)>("standin_add");
  add("cabinet/7", "kakapo recovery plan\r\n", 2, 1, 0x34674A00);
  add("cabinet/8", "<html><body><p>takahe <b>meadow</b></p></body></html>", 33, 1, 0x34674A00);
  // The location shown is "DMS: " and the name, so 5 and 251 make 256 characters, before any
  // closing zero.
  add(std::string(251, 'r').c_str(), "kereru", 2, 1, 0x34674A00);  // no room for its name
  Config("FORMATS ASCII HTML\r\nAUTO .\\D\\*.*\r\n");
  // The system counts as one more data source opened.
  EXPECT_EQ(Create(), "");
  Close_Database(err_);
  // The first run, without KELM.DMS, gives the base count; the file written next is what brings
  // the module in.
  const int32_t without = messages_.counters[1];
  kelm::test::WriteFile(dir_ + "/KELM.DMS", "stand-in settings\r\n");
  // Both are cleared so that the count and the report belong to the second run alone.
  messages_.counters.clear();
  messages_.got.clear();
  EXPECT_EQ(Create(), "");
  EXPECT_EQ(messages_.counters[1], without + 1);
  EXPECT_EQ(Found("gannets").size(), 1u);
  EXPECT_EQ(Found("kakapo"), (std::set<std::string>{"DMS: cabinet/7"})) << Report();
  EXPECT_TRUE(Found("kereru").empty());
  // This is the last search before Shown, so the HTML item is the one opened from its local copy.
  ASSERT_EQ(Found("takahe"), (std::set<std::string>{"DMS: cabinet/8"})) << Report();
  EXPECT_EQ(Count("DMS \t 2 files."), 1) << Report();
  const std::string shown = Shown();
  EXPECT_NE(shown.find("\x06takahe\x02"), std::string::npos) << shown;
  // Every temporary copy went again: the scan's, the run's and the view's.
  EXPECT_TRUE(std::filesystem::is_empty(files)) << files;
  // Unchanged items are kept by an update without a fetch.
  const std::string before = module_.Log();
  Update();
  // The log keeps growing, so just the part written since the update began is searched for a
  // fetch.
  EXPECT_EQ(module_.Log().substr(before.size()).find("get "), std::string::npos) << module_.Log();
  EXPECT_EQ(Found("kakapo").size(), 1u);
}

TEST_F(ModuleDocuments, AnIndexWithoutKelmDmsLeavesTheModuleAlone) {
  const std::string files = kelm::test::MakeTempDir("dmsfiles");
  module_.Place("libdms_standin.so", "libKELMDMS.so");
  module_.Fn<void (*)(const char*)>("standin_reset")(files.c_str());
  Config("FORMATS ASCII\r\nAUTO .\\D\\*.*\r\n");
  EXPECT_EQ(Create(), "");
  EXPECT_EQ(Found("gannets").size(), 1u);
  // The module is in place and holds a folder to work in, but without KELM.DMS the run makes no
  // call that it logs.
  EXPECT_EQ(module_.Log(), "");
}

TEST_F(ModuleDocuments, WithoutTheDocumentManagementModuleTheRunSaysSo) {
  module_.Empty();
  Config("FORMATS ASCII\r\nAUTO .\\D\\*.*\r\n");
  kelm::test::WriteFile(dir_ + "/KELM.DMS", "stand-in settings\r\n");
  EXPECT_EQ(Create(), "");
  // The line must come exactly once, while the run itself ends without an error.
  EXPECT_EQ(Count("DMS: the document-management module KELMDMS is missing - no items indexed"), 1) << Report();
  EXPECT_EQ(Found("gannets").size(), 1u);
}

// An update that finds the module gone keeps the items it indexed.
TEST_F(ModuleDocuments, AnUpdateWithoutTheModuleKeepsTheItemsIndexed) {
  const std::string files = kelm::test::MakeTempDir("dmsfiles");
  module_.Place("libdms_standin.so", "libKELMDMS.so");
  module_.Fn<void (*)(const char*)>("standin_reset")(files.c_str());
  module_.Fn<void (*)(const char*, const char*, int32_t, int32_t, uint32_t)>("standin_add")(
      "cabinet/7", "kakapo recovery plan\r\n", 2, 1, 0x34674A00);
  Config("FORMATS ASCII\r\nAUTO .\\D\\*.*\r\n");
  kelm::test::WriteFile(dir_ + "/KELM.DMS", "stand-in settings\r\n");
  EXPECT_EQ(Create(), "");
  ASSERT_EQ(Found("kakapo").size(), 1u) << Report();
  // The module goes with the instance that loaded it.
  Close_Find(err_);
  Close_Database(err_);
  Close_Instance(err_);
  // The instance is closed, so the handle must say so before Init fills it again.
  handle_ = 0;
  module_.Drop();
  module_.Empty();
  Init();
  // Update starts by closing an open index, so the index is opened first as a host would have it.
  Open_Database(WinPath(dir_).c_str(), 0, err_);
  const std::string report = Update();
  // The item's words come from the index alone now, since nothing is left that could fetch them.
  EXPECT_EQ(Found("kakapo"), (std::set<std::string>{"DMS: cabinet/7"})) << report;
  EXPECT_EQ(Found("gannets").size(), 1u);
}

}  // namespace
