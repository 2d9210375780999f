// The update run through the exported interface: CREATE on a folder of text
// and HTML documents, UPDATE after changes, the stage messages with their
// counters, interrupts, and files that disappear before they are read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kelm632.h"
#include "platform/win/window.h"
#include "tests/support/test_env.h"

namespace {

using namespace kelm;

// One message as the window procedure received it: a kind byte and a fixed block of 255 bytes.
// Offsets given to I32 and I16 count from the byte after the kind, so they are one less than the
// offset in the raw buffer. Neither checks its offset, so a caller must keep the whole value
// inside the 255 bytes.
struct Message {
  char kind;
  std::string data;  // the 255 bytes after the kind
  std::string Text() const {
    // Building from c_str() cuts the block at its first NUL; whatever follows it in the 255 bytes
    // is not text. The loop below then drops the padding blanks, so tests can compare lines
    // without trailing spaces.
    std::string s(data.c_str());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  int32_t I32(int off) const {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + off);
    // Put together byte by byte from little-endian order, so the offset needs no alignment. The
    // top byte is widened to unsigned before the shift because a value of 128 or more would not
    // fit a signed int once moved up 24 bits.
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
  }
  int16_t I16(int off) const {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + off);
    // The cast restores the sign: bytes FF FF make 65535 and come back as -1.
    return static_cast<int16_t>(p[0] | (p[1] << 8));
  }
};

// Collects what the window receives. The messages stay in order of arrival until Zud clears them,
// and on_message, when set, lets a test act in the middle of a run.
struct Host {
  std::vector<Message> got;
  std::function<void(const Message&)> on_message;
};

// The sender passes a pointer to at least 256 bytes in the last parameter. They are copied, so the
// record does not depend on the buffer after the return. The message is stored before the callback
// runs, so the callback's own message is already in the list.
plat::LRESULT HostProc(void* ctx, plat::HWND, plat::MSGID, plat::WPARAM, plat::LPARAM l) {
  auto* h = static_cast<Host*>(ctx);
  const char* b = reinterpret_cast<const char*>(l);
  Message m{b[0], std::string(b + 1, 255)};
  h->got.push_back(m);
  if (h->on_message) h->on_message(m);
  return 0;
}

// Turns a native absolute path into the Windows form the exported functions take: "/tmp/idx"
// becomes "C:\tmp\idx".
std::string Win(const std::string& native) {
  std::string w = "C:";
  for (char c : native) w += c == '/' ? '\\' : c;
  return w;
}

// Sets the access and modification times to the same value. The assertion on failure leaves this
// function but not its caller, which is why the path is added to the message.
void SetTime(const std::string& path, time_t t) {
  struct utimbuf u{t, t};
  ASSERT_EQ(utime(path.c_str(), &u), 0) << path;
}

class UpdateRunTest : public ::testing::Test {
 protected:
  // The order matters: the window must exist before Init_Instance receives it, and the folder
  // change must come before the first command, since commands name no folder and the rules in
  // KELM.CFG are relative ("docs\*.TXT"). The docs folder itself is not made here; the first
  // WriteFile into it does that.
  void SetUp() override {
    idx_ = test::MakeTempDir("idx");
    docs_ = idx_ + "/docs";
    window_ = plat::CreateWindow(&HostProc, &host_);
    Init_Instance(window_, Win(idx_).c_str(), &info_, &handle_, err_);
    ASSERT_EQ(err_[0], 0) << err_;
    ASSERT_EQ(chdir(idx_.c_str()), 0);
    test::WriteFile(idx_ + "/KELM.CFG",
                    "Version 6\r\nNAME Test\r\nASCII docs\\*.TXT\r\nHTML docs\\*.HTM\r\n");
    test::WriteFile(idx_ + "/KELM.CWD", "THE AND OF\r\n");
    // A probe as well as a first index: this one error text skips the test, and any other result
    // is left for the test's own commands to show.
    if (Zud("CREATE NOUPDATE").find("not available in this build") != std::string::npos)
      GTEST_SKIP() << "index creation is not in this build";
  }
  // Runs after a skipped or failed SetUp too. The instance is closed while its window still
  // exists, and the text it may return is not checked.
  void TearDown() override {
    char e[KELM_ERROR_TEXT_SIZE + 1] = {};
    Close_Instance(e);
    plat::DestroyWindow(window_);
  }

  // Document i: a text or HTML file holding its own word and shared words.
  void WriteDoc(int i, const std::string& word, time_t t) {
    // Odd numbers become HTML and even ones text, so a run of consecutive numbers exercises both
    // readers. DocPath repeats this choice and has to change together with it.
    const bool html = i % 2 == 1;
    const std::string path = docs_ + "/doc" + std::to_string(i) + (html ? ".htm" : ".txt");
    std::string body = "the shared words of document " + word + " and more text\r\n";
    // The title puts a T in front of the word, so document 7 holds TUNIQ7 in its title and UNIQ7
    // once in its body. A query for UNIQ* therefore still counts one occurrence, as it does for a
    // text file.
    if (html) body = "<html><head><title>T" + word + "</title></head><body><p>" + body + "</p></body></html>\r\n";
    test::WriteFile(path, body);
    // Must follow the write, which would otherwise leave the current time on the file.
    SetTime(path, t);
  }
  std::string DocPath(int i) { return docs_ + "/doc" + std::to_string(i) + (i % 2 == 1 ? ".htm" : ".txt"); }

  // Runs a command; returns the error text ("" on success).
  std::string Zud(const std::string& command) {
    // Each command starts with an empty list, so Lines, Counters and Stages speak of the latest
    // command. Words runs a command of its own; read the counters and stages of a run before
    // calling it.
    host_.got.clear();
    char e[KELM_ERROR_TEXT_SIZE + 1] = {};
    ZUD_Function(command.c_str(), e);
    std::string s(e);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::vector<std::string> Lines() const {
    // Text is carried by messages of kind 'M'; counters and stage messages are left out.
    std::vector<std::string> out;
    for (const auto& m : host_.got)
      if (m.kind == 'M') out.push_back(m.Text());
    return out;
  }
  bool HasLine(const std::string& text) const {
    for (const auto& l : Lines())
      if (l == text) return true;
    return false;
  }
  // Words of the index with their counts, by FREQ.
  std::map<std::string, int> Words(const std::string& prefix) {
    // The prefix is a real prefix: "Q1" would also bring Q10 to Q19. The map is returned by value,
    // so indexing the result with a word that is not there gives 0, which some tests use to check
    // that a word is gone.
    std::map<std::string, int> out;
    EXPECT_EQ(Zud("FREQ " + prefix + "*"), "");
    for (const auto& l : Lines()) {
      if (l.size() < 2 || l[0] != '\t' || l.rfind("\tTotal", 0) == 0) continue;
      // For the line "\tUNIQ7\toccurs 1 times" the second tab is at 6, so the word is the 5
      // characters from 1 and the count is read after the tab. If that part does not match, n
      // stays 0.
      const size_t tab = l.find('\t', 1);
      int n = 0;
      std::sscanf(l.c_str() + tab + 1, "occurs %d times", &n);
      out[l.substr(1, tab - 1)] = n;
    }
    return out;
  }
  // The last 'B' value of each counter kind.
  std::map<int, int32_t> Counters() const {
    // The counter number is the 16-bit value at 0 and its value the 32-bit one at 4; a later
    // message overwrites an earlier one. A counter that never came reads as 0 through [] and
    // throws through at().
    std::map<int, int32_t> c;
    for (const auto& m : host_.got)
      if (m.kind == 'B') c[m.I16(0)] = m.I32(4);
    return c;
  }
  // The stage kinds A, C, E, G in the order they first arrived.
  std::string Stages() const {
    // A letter is added at its first arrival only, so thousands of progress messages still give a
    // string such as "ACEG" that shows the order of the stages.
    std::string s;
    for (const auto& m : host_.got)
      if ((m.kind == 'A' || m.kind == 'C' || m.kind == 'E' || m.kind == 'G') && s.find(m.kind) == std::string::npos)
        s += m.kind;
    return s;
  }
  std::string FileBytes(const std::string& name) { return test::ReadFile(idx_ + "/" + name); }

  // The window holds a pointer to this member, so it has to outlive the window; TearDown destroys
  // the window before the members go.
  Host host_;
  plat::HWND window_ = 0;
  TInstanceInfo info_{};
  int16_t handle_ = 0;
  char err_[KELM_ERROR_TEXT_SIZE + 1] = {};
  std::string idx_, docs_;
};

// A fixed time for unchanged documents. Tests add seconds to it to make a document count as
// changed, and the expiry check relies on it lying well over an hour in the past.
constexpr time_t kT0 = 1700000000;

TEST_F(UpdateRunTest, CreateThenUpdateSeesExactlyTheCurrentContents) {
  const int n = 1000;
  for (int i = 0; i < n; ++i) WriteDoc(i, "UNIQ" + std::to_string(i), kT0);
  ASSERT_EQ(Zud("CREATE"), "");
  EXPECT_EQ(Stages(), "AEG") << "scan, read, merge";
  auto c = Counters();
  EXPECT_EQ(c[4], n);  // new
  EXPECT_EQ(c[6], 0);  // changed
  EXPECT_EQ(c[5], 0);  // to purge
  // Called after the counters were copied into c, because FREQ replaces the collected messages.
  auto words = Words("UNIQ");
  EXPECT_EQ(words.size(), static_cast<size_t>(n));
  EXPECT_EQ(words["UNIQ7"], 1);
  EXPECT_EQ(Words("SHARED")["SHARED"], n);

  // 10 changed, 10 deleted, 10 added.
  for (int i = 0; i < 10; ++i) WriteDoc(i, "CHANGED" + std::to_string(i), kT0 + 100);
  // Documents 10 to 19 go, while 0 to 9 were rewritten with a newer time. The added ones carry the
  // old time kT0, so they must be recognised by their names and not by their age.
  for (int i = 10; i < 20; ++i) ASSERT_EQ(unlink(DocPath(i).c_str()), 0);
  for (int i = n; i < n + 10; ++i) WriteDoc(i, "ADDED" + std::to_string(i), kT0);
  ASSERT_EQ(Zud("UPDATE"), "");
  EXPECT_EQ(Stages(), "ACEG");
  c = Counters();
  EXPECT_EQ(c[4], 10);
  EXPECT_EQ(c[6], 10);
  EXPECT_EQ(c[5], 20) << "to purge: the deleted and the changed documents";
  words = Words("UNIQ");
  // 1000 words less the 10 of the deleted and the 10 of the changed documents leaves 980.
  EXPECT_EQ(words.size(), static_cast<size_t>(n - 20));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(words.count("UNIQ" + std::to_string(i)), 0u) << i;
  EXPECT_EQ(Words("CHANGED").size(), 10u);
  EXPECT_EQ(Words("ADDED").size(), 10u);
  // The sum is 1000 - 20 purged + 10 changed and read again + 10 added = 1000, so an update that
  // left old entries behind would show a higher count here.
  EXPECT_EQ(Words("SHARED")["SHARED"], n) << "20 gone, 10 changed still hold it, 10 added";

  // Nothing changed: nothing de-indexed, nothing read.
  ASSERT_EQ(Zud("UPDATE"), "");
  EXPECT_EQ(Stages(), "A");
  EXPECT_TRUE(HasLine("Indexes are up to date"));
  c = Counters();
  EXPECT_EQ(c[4], 0);
  EXPECT_EQ(c[6], 0);
  EXPECT_EQ(c[5], 0);
  // The work file must be gone after a run that had nothing to do.
  EXPECT_FALSE(std::ifstream(idx_ + "/KELM.$$$").good());
}

// With FuzzyPrecompensation set every run leaves KELM.IXD: a frequent word
// heads its rare misreadings (not its other forms), a find of it finds them
// too, and a run without the option removes the dictionary.
TEST_F(UpdateRunTest, OcrVariantsAreFoundWithTheirWordWhileTheOptionIsSet) {
  // The same rules without the option, kept for the second half of the test. Both versions drop
  // the HTML rule, as every document here is a text file.
  const std::string cfg = "Version 6\r\nNAME Test\r\nASCII docs\\*.TXT\r\n";
  test::WriteFile(idx_ + "/KELM.CFG", "Version 6\r\nNAME Test\r\nFuzzyPrecompensation Set\r\nASCII docs\\*.TXT\r\n");
  auto put = [&](const std::string& name, const std::string& text) {
    test::WriteFile(docs_ + "/" + name + ".txt", text + "\r\n");
    SetTime(docs_ + "/" + name + ".txt", kT0);
  };
  // Twelve documents make HARBOUR frequent, while each misreading below occurs once. PIER, with
  // six, is the counter-example that must not get a group.
  for (int i = 0; i < 12; ++i) put("h" + std::to_string(i), "the ferry left the harbour at dawn");
  put("m1", "the harbcur was calm");    // misread within the first three letters
  put("m2", "a hqrbour full of boats");  // and before them
  put("m3", "the harbours were full");   // another form of the word, not a misreading
  for (int i = 0; i < 6; ++i) put("p" + std::to_string(i), "the pier at dawn");
  put("p9", "the pler");  // six is neither rare nor frequent: no group
  ASSERT_EQ(Zud("CREATE"), "");
  EXPECT_TRUE(HasLine("Completed Fuzzy precompensation."));
  ASSERT_TRUE(std::ifstream(idx_ + "/KELM.IXD").good());
  EXPECT_FALSE(std::ifstream(idx_ + "/KELMOCR.$$$").good());

  ASSERT_EQ(Zud("SUPPORT SHOWOCR A"), "");
  // The comparison is of the complete output, so it also proves that HARBOURS is not listed and
  // that neither PIER nor another word heads a group.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"", "HARBOUR occurs 12 times, searching will also find:",
                                               "          HARBCUR  1", "          HQRBOUR  1", "End."}));
  // Opens, searches and closes afresh on each call, so a search after UPDATE sees the new index.
  // The document count is copied out before the find is closed.
  auto found = [&](const char* query) {
    char e[KELM_ERROR_TEXT_SIZE + 1] = {};
    Open_Database(Win(idx_).c_str(), 0, e);
    EXPECT_EQ(std::string(e), "");
    TQRB qrb{};
    Perform_Find(query, 0, 0, &qrb, e);
    const int32_t documents = qrb.documents;
    Close_Find(e);
    Close_Database(e);
    return documents;
  };
  // 12 documents with the word itself plus m1 and m2 through their misreadings make 14. HARBOURS
  // finds m3 alone, and PIER stays at 6 without the "pler" of p9.
  EXPECT_EQ(found("harbour"), 14);
  EXPECT_EQ(found("harbours"), 1);
  EXPECT_EQ(found("pier"), 6);

  test::WriteFile(idx_ + "/KELM.CFG", cfg);
  put("n1", "a new note on the harbour");
  ASSERT_EQ(Zud("UPDATE"), "");
  EXPECT_FALSE(std::ifstream(idx_ + "/KELM.IXD").good());
  // 12 old documents and n1 make 13; without the dictionary m1 and m2 are no longer reached.
  EXPECT_EQ(found("harbour"), 13);
}

// A transaction file applied through the export: removals, additions with
// their content, a new level and renames, all in one run that CHECK passes;
// a rename onto a name the run adds, and a second record of one name, are
// refused with a line; bad files and folders are refused with their errors.
TEST_F(UpdateRunTest, TransactionFilesSayWhatChanged) {
  test::WriteFile(idx_ + "/KELM.CFG", "Version 6\r\nNAME Test\r\nFORMATS ASCII HTML\r\nASCII docs\\*.TXT\r\n");
  // Gives doc0, doc2, doc4 and doc6 the words ORIG0 to ORIG3; the expectations below go by this
  // pairing.
  for (int i = 0; i < 4; ++i) WriteDoc(2 * i, "ORIG" + std::to_string(i), kT0);  // text files
  ASSERT_EQ(Zud("CREATE"), "");
  // Strings in a transaction file are a length byte followed by the characters, with no
  // terminator; "NOTE.TXT" is written as 8 and its 8 characters. Numbers are the four bytes of an
  // int32_t as the machine stores them.
  auto str = [](const std::string& x) { return std::string(1, static_cast<char>(x.size())) + x; };
  auto i32 = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  // A record with content: kind, name, three fixed fields, then the length of the text and the
  // text itself. The length lets the text hold line breaks without ending the record.
  auto content = [&](int kind, const std::string& name, const std::string& text) {
    return std::string(1, static_cast<char>(kind)) + str(name) + i32(5) + i32(0x5A210000) + std::string(1, '\x21') +
           i32(static_cast<int32_t>(text.size())) + text;
  };
  // After the four-letter mark the records follow one another, each led by its kind byte: 2
  // removes, 4 adds, 3 replaces, 5 sets a level and 7 renames from the first name to the second.
  // Their order matters: NOTE.TXT must be added before the last record tries to rename onto it.
  std::string t = "KLTX";
  t += std::string(1, '\2') + str("docs\\doc0.txt");
  t += content(4, "NOTE.TXT", "a fresh transactionword arrives\r\nand more\r\n");
  t += content(4, "NOTE.TXT", "the same name again\r\n");
  t += content(3, "docs\\doc2.txt", "rewritten changedword text\r\nline two\r\n");
  t += std::string(1, '\5') + str("docs\\doc4.txt") + i32(42);
  t += std::string(1, '\7') + str("docs\\doc6.txt") + str("docs\\moved6.txt");
  t += std::string(1, '\7') + str("docs\\doc4.txt") + str("NOTE.TXT");
  test::WriteFile(idx_ + "/t.ktx", t);
  char e[KELM_ERROR_TEXT_SIZE + 1] = {};
  host_.got.clear();
  Process_Transactions(Win(idx_).c_str(), Win(idx_ + "/t.ktx").c_str(), 0, e);
  EXPECT_EQ(std::string(e), "");
  EXPECT_TRUE(HasLine("Transaction processing complete."));
  EXPECT_TRUE(HasLine("Rename failure NOTE.TXT already exists in index."));
  const auto words = Words("ORIG");
  EXPECT_EQ(words.count("ORIG0"), 0u) << "deleted";
  EXPECT_EQ(words.count("ORIG1"), 0u) << "changed";
  EXPECT_EQ(words.count("ORIG2"), 1u);
  // The word belongs to doc6, which is now listed as moved6.txt; a rename keeps the indexed words.
  EXPECT_EQ(words.count("ORIG3"), 1u) << "renamed, still indexed";
  EXPECT_EQ(Words("TRANSACTIONWORD")["TRANSACTIONWORD"], 1);
  EXPECT_EQ(Words("CHANGEDWORD")["CHANGEDWORD"], 1);
  EXPECT_EQ(Words("SAME").count("SAME"), 0u) << "the second record of a name is skipped";
  ASSERT_EQ(Zud("SUPPORT LIST"), "");
  // The name is what follows "File: " up to the end of the line. Sorting makes the comparison
  // independent of document numbers; it goes by byte value, so NOTE.TXT comes before the
  // lower-case names. The refused rename shows here as doc4.txt under its old name.
  std::vector<std::string> names;
  for (const auto& l : Lines())
    if (l.rfind("Doc: ", 0) == 0) names.push_back(l.substr(l.find("File: ") + 6));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"NOTE.TXT", "docs\\doc2.txt", "docs\\doc4.txt", "docs\\moved6.txt"}));
  ASSERT_EQ(Zud("SUPPORT CHECK"), "");
  EXPECT_TRUE(HasLine("  End of Check - All linkages OK."));

  // Empty bytes mean that no file is written, so t.ktx is the one from above and missing.ktx stays
  // missing. An empty error means that the call must succeed: a file with nothing after its mark
  // is valid, and one that breaks off inside a record ends quietly.
  const struct {
    std::string folder, file, bytes, error;
  } refused[] = {
      {idx_ + "/nothere", idx_ + "/t.ktx", "", "No Database exists in"},
      {idx_, idx_ + "/missing.ktx", "", "Transaction file cannot be opened"},
      {idx_, idx_ + "/bad.ktx", "KLTZ", "Not a valid transaction file"},
      {idx_, idx_ + "/empty.ktx", "KLTX", ""},
      {idx_, idx_ + "/cut.ktx", "KLTX\4" + str("CUT.TXT") + i32(1), ""},  // cut short: ends the pass
  };
  for (const auto& c : refused) {
    if (!c.bytes.empty()) test::WriteFile(c.file, c.bytes);
    char err[KELM_ERROR_TEXT_SIZE + 1] = {};
    Process_Transactions(Win(c.folder).c_str(), Win(c.file).c_str(), 0, err);
    if (c.error.empty())
      EXPECT_EQ(std::string(err), "") << c.file;
    else
      EXPECT_NE(std::string(err).find(c.error), std::string::npos) << c.file << ": " << err;
  }
  // The refused and cut files must have left the index consistent, with no half-added CUT.TXT
  // behind.
  ASSERT_EQ(Zud("SUPPORT CHECK"), "");
  EXPECT_TRUE(HasLine("  End of Check - All linkages OK."));

  // Expiry: documents last confirmed over an hour ago go; one confirmed now
  // in the same file stays.
  auto dos = [](time_t when) {
    // Packs local time into the DOS date and time format: years since 1980 from bit 25, month from
    // 21, day from 16, hour from 11, minute from 5, and seconds halved. tm_year counts from 1900,
    // so 2023 is 123 - 80 = 43; tm_mon starts at 0 and needs the 1. For kT0 the 20 seconds are
    // stored as 10.
    struct tm t;
    localtime_r(&when, &t);
    return static_cast<int32_t>((static_cast<uint32_t>(t.tm_year - 80) << 25) | (uint32_t(t.tm_mon + 1) << 21) |
                                (uint32_t(t.tm_mday) << 16) | (uint32_t(t.tm_hour) << 11) | (uint32_t(t.tm_min) << 5) |
                                uint32_t(t.tm_sec / 2));
  };
  std::string keep = "KLTX";
  for (const char* old : {"docs\\doc4.txt", "docs\\moved6.txt", "NOTE.TXT"})
    keep += std::string(1, '\1') + str(old) + i32(dos(kT0));
  keep += std::string(1, '\1') + str("docs\\doc2.txt") + i32(dos(time(nullptr)));
  test::WriteFile(idx_ + "/keep.ktx", keep);
  // The 60 is the age limit in minutes, where the earlier calls pass 0. The three documents
  // stamped kT0 are past it and doc2, stamped with the current time, is not.
  Process_Transactions(Win(idx_).c_str(), Win(idx_ + "/keep.ktx").c_str(), 60, e);
  EXPECT_EQ(std::string(e), "");
  ASSERT_EQ(Zud("SUPPORT LIST"), "");
  names.clear();
  for (const auto& l : Lines())
    if (l.rfind("Doc: ", 0) == 0) names.push_back(l.substr(l.find("File: ") + 6));
  EXPECT_EQ(names, (std::vector<std::string>{"docs\\doc2.txt"}));
}

TEST_F(UpdateRunTest, StageCountersAddUp) {
  for (int i = 0; i < 30; ++i) WriteDoc(i, "Q" + std::to_string(i), kT0);
  ASSERT_EQ(Zud("CREATE"), "");
  for (int i = 0; i < 5; ++i) WriteDoc(i, "X" + std::to_string(i), kT0 + 60);
  for (int i = 5; i < 8; ++i) ASSERT_EQ(unlink(DocPath(i).c_str()), 0);
  ASSERT_EQ(Zud("UPDATE"), "");
  // 5 changed and 3 deleted give 8 to purge, and 30 - 3 leaves 27 files for the scan to meet. at()
  // makes the test fail if a counter was never sent.
  const auto c = Counters();
  EXPECT_EQ(c.at(6), 5);
  EXPECT_EQ(c.at(5), 8);
  EXPECT_EQ(c.at(3), 27) << "examined: every document met";
  // The last 'F' counts every queued document as indexed or failed.
  int32_t indexed = -1, remaining = -1, failed = -1;
  for (const auto& m : host_.got)
    if (m.kind == 'F') {
      indexed = m.I32(0);
      remaining = m.I32(8);
      failed = m.I32(52);
    }
  // The starting values of -1 matter: without any 'F' message this sum would be -2 and remaining
  // would be -1, so both checks would fail.
  EXPECT_EQ(indexed + failed, 5);
  EXPECT_EQ(remaining, 0);
}

TEST_F(UpdateRunTest, InterruptDuringDeindexingStopsWith200AndRollsTheIndexBack) {
  for (int i = 0; i < 40; ++i) WriteDoc(i, "Q" + std::to_string(i), kT0);
  ASSERT_EQ(Zud("CREATE"), "");
  for (int i = 0; i < 20; ++i) ASSERT_EQ(unlink(DocPath(i).c_str()), 0);
  // A new document gives the run something to read after de-indexing, so the missing 'E' stage
  // below is due to the interrupt and not to a lack of work.
  WriteDoc(100, "NEWDOC", kT0);
  char ie[KELM_ERROR_TEXT_SIZE + 1] = {};
  // The interrupt is raised from inside the window procedure, while UPDATE is still running, at
  // each 'D' message.
  host_.on_message = [&](const Message& m) {
    if (m.kind == 'D') Interrupt_Processing(ie);
  };
  const std::string e = Zud("UPDATE");
  // Must be cleared before the next commands: the last UPDATE de-indexes as well and would be
  // interrupted again.
  host_.on_message = nullptr;
  EXPECT_NE(e.find("Processing Interrupted"), std::string::npos) << e;
  EXPECT_EQ(Stages(), "AC") << "no reading after the interrupt";
  char oe[KELM_ERROR_TEXT_SIZE + 1] = {};
  Open_Database(Win(idx_).c_str(), 0, oe);
  EXPECT_EQ(std::string(oe), "") << "the run was undone";
  Close_Database(oe);
  ASSERT_EQ(Zud("SUPPORT CHECK LITE"), "");
  const auto check = Lines();
  EXPECT_NE(std::find(check.begin(), check.end(), "  End of Check - All linkages OK."), check.end());
  // The deleted files and the new one are still outstanding after the rollback, and this run has
  // to complete them.
  ASSERT_EQ(Zud("UPDATE"), "");
}

// Damage that CHECK sees: UPDATE stops with 2029 before it changes a byte,
// whether or not it has work to do, and says that REINDEX mends the index.
TEST_F(UpdateRunTest, AnIndexThatCheckFailsIsRefusedUnchanged) {
  // Adds to one little-endian 32-bit number inside a file and leaves the size as it was, so the
  // damage can be found by its value alone.
  auto patch = [&](const std::string& name, size_t at, int32_t add) {
    std::string bytes = FileBytes(name);
    ASSERT_GE(bytes.size(), at + 4);
    auto* p = reinterpret_cast<unsigned char*>(bytes.data() + at);
    const uint32_t v = (p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24)) + add;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
    test::WriteFile(idx_ + "/" + name, bytes);
  };
  auto cut = [&](const std::string& name, size_t size) {
    ASSERT_EQ(truncate((idx_ + "/" + name).c_str(), static_cast<off_t>(size)), 0);
  };
  struct Case {
    const char* name;
    bool changes;  // documents changed since the index was made
    std::function<void()> damage;
    const char* detail;
  };
  // A record of KELM.IXC takes 612 bytes, so 612 * 3 + 416 is a field of the fourth record, and
  // 612 * 7 + 100 = 4384 ends the file inside the eighth of twelve. Cases without changes prove
  // that the check is also made when there is nothing to update.
  const Case cases[] = {
      {"header's indexed words, nothing to update", false, [&] { patch("KELM.IXB", 333, 1); }, "Indexed Words"},
      {"header's indexed words, documents changed", true, [&] { patch("KELM.IXB", 333, 1); }, "Indexed Words"},
      {"a record's indexed words", true, [&] { patch("KELM.IXC", 612 * 3 + 416, 5); }, "Indexed Words"},
      {"the word tree's key count", false, [&] { patch("KELM.IXB", 57, 1); }, "Word Population"},
      {"an empty document table", true, [&] { cut("KELM.IXC", 0); }, "KELM.IXC is shorter than its header says"},
      {"a document table cut inside its records", false, [&] { cut("KELM.IXC", 612 * 7 + 100); },
       "KELM.IXC is shorter than its header says"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Brings the folder to the same state for each case: documents 0 to 11 with their first
    // contents, and without the document 20 that an earlier case may have added.
    for (int i = 0; i < 12; ++i) WriteDoc(i, "Q" + std::to_string(i), kT0);
    unlink(DocPath(20).c_str());
    ASSERT_EQ(Zud("CREATE"), "");
    if (c.changes) {
      ASSERT_EQ(unlink(DocPath(2).c_str()), 0);
      WriteDoc(5, "CHANGED", kT0 + 3600);
      WriteDoc(20, "NEWDOC", kT0);
    }
    c.damage();
    // Taken after the damage, so the comparison shows that UPDATE neither repairs nor worsens the
    // files.
    const std::string a = FileBytes("KELM.IXA"), b = FileBytes("KELM.IXB"), ixc = FileBytes("KELM.IXC");
    const std::string e = Zud("UPDATE");
    EXPECT_NE(e.find("Corruption detected in index"), std::string::npos) << e;
    EXPECT_NE(e.find(c.detail), std::string::npos) << e;
    EXPECT_FALSE(HasLine("Indexes are up to date"));
    EXPECT_EQ(Stages(), "") << "nothing was scanned or removed";
    EXPECT_EQ(FileBytes("KELM.IXA"), a);
    EXPECT_EQ(FileBytes("KELM.IXB"), b);
    EXPECT_EQ(FileBytes("KELM.IXC"), ixc);
    EXPECT_FALSE(std::ifstream(idx_ + "/KELM.JNL").good());
    // REINDEX mends it.
    ASSERT_EQ(Zud("REINDEX"), "");
    ASSERT_EQ(Zud("SUPPORT CHECK"), "");
    // The last line of CHECK must be the good verdict; merely containing it somewhere would be
    // weaker.
    EXPECT_EQ(Lines().back(), "  End of Check - All linkages OK.");
    ASSERT_EQ(Zud("UPDATE"), "");
    EXPECT_TRUE(HasLine("Indexes are up to date"));
    if (c.changes) {
      // Put the documents back as they were for the next case.
      WriteDoc(2, "Q2", kT0);
      WriteDoc(5, "Q5", kT0);
    }
  }
}

TEST_F(UpdateRunTest, InterruptDuringTheScanLeavesTheIndexUntouched) {
  for (int i = 0; i < 20; ++i) WriteDoc(i, "Q" + std::to_string(i), kT0);
  ASSERT_EQ(Zud("CREATE"), "");
  for (int i = 0; i < 5; ++i) ASSERT_EQ(unlink(DocPath(i).c_str()), 0);
  WriteDoc(50, "NEWDOC", kT0);
  const std::string a = FileBytes("KELM.IXA"), b = FileBytes("KELM.IXB"), c = FileBytes("KELM.IXC");
  char ie[KELM_ERROR_TEXT_SIZE + 1] = {};
  // Kind 'A' belongs to the scan, the first stage, before anything is removed from or added to the
  // index. That is why the three files must be equal byte for byte here and not just consistent.
  host_.on_message = [&](const Message& m) {
    if (m.kind == 'A') Interrupt_Processing(ie);
  };
  const std::string e = Zud("UPDATE");
  host_.on_message = nullptr;
  EXPECT_NE(e.find("Processing Interrupted"), std::string::npos) << e;
  EXPECT_EQ(FileBytes("KELM.IXA"), a);
  EXPECT_EQ(FileBytes("KELM.IXB"), b);
  EXPECT_EQ(FileBytes("KELM.IXC"), c);
  EXPECT_FALSE(std::ifstream(idx_ + "/KELM.$$$").good());
  // The next update does the work.
  ASSERT_EQ(Zud("UPDATE"), "");
  EXPECT_EQ(Words("NEWDOC").size(), 1u);
  // 20 documents less the 5 deleted ones. The HTML titles do not disturb the count, as their words
  // begin with TQ.
  EXPECT_EQ(Words("Q").size(), 15u);
}

TEST_F(UpdateRunTest, AFileRemovedBeforeItIsReadIsSkippedAndTheRunCompletes) {
  for (int i = 0; i < 10; ++i) WriteDoc(i, "Q" + std::to_string(i), kT0);
  // By the first 'E' message the scan has already queued document 3, so its file vanishes between
  // queuing and reading. Further 'E' messages repeat the unlink, which then finds nothing to
  // remove.
  host_.on_message = [&](const Message& m) {
    if (m.kind == 'E') unlink(DocPath(3).c_str());
  };
  ASSERT_EQ(Zud("CREATE"), "");
  host_.on_message = nullptr;
  const auto words = Words("Q");
  EXPECT_EQ(words.size(), 9u);
  EXPECT_EQ(words.count("Q3"), 0u);
  // The next update finds nothing to do for it: the file is gone.
  ASSERT_EQ(Zud("UPDATE"), "");
  EXPECT_TRUE(HasLine("Indexes are up to date"));
}

TEST_F(UpdateRunTest, AddQueuesOnlyNewDocumentsAndListShowsThem) {
  for (int i = 0; i < 6; ++i) WriteDoc(i, "Q" + std::to_string(i), kT0);
  ASSERT_EQ(Zud("CREATE"), "");
  WriteDoc(0, "CHANGEDZERO", kT0 + 60);
  ASSERT_EQ(unlink(DocPath(1).c_str()), 0);
  WriteDoc(9, "NINE", kT0);
  ASSERT_EQ(Zud("ADD"), "");
  // ADD leaves both the changed and the deleted document as they were indexed: Q0 is still found,
  // CHANGEDZERO is not, and the total below is 6 + 1 = 7 with the deleted document still counted.
  EXPECT_EQ(Stages(), "AEG") << "no de-indexing in ADD";
  EXPECT_EQ(Words("NINE").size(), 1u);
  EXPECT_EQ(Words("CHANGEDZERO").size(), 0u);
  EXPECT_EQ(Words("Q0").size(), 1u);
  ASSERT_EQ(Zud("LIST REVERSE"), "");
  std::vector<std::string> lines;
  for (const auto& l : Lines())
    if (!l.empty()) lines.push_back(l);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].substr(0, 6), "     1") << "REVERSE lists document 1 first";
  EXPECT_TRUE(HasLine("Number of documents        7"));
  EXPECT_NE(Zud("LIST ALPHA REVERSE").find("ALPHA and REVERSE are mutually exclusive"), std::string::npos);
}

TEST_F(UpdateRunTest, RemovingTheLastDocumentsShortensTheDocumentTable) {
  for (int i = 0; i < 5; ++i) WriteDoc(i, "Q" + std::to_string(i), kT0);
  ASSERT_EQ(Zud("CREATE"), "");
  // One 612-byte record for each document and no header, so five documents make 3060 bytes and
  // none make an empty file.
  EXPECT_EQ(FileBytes("KELM.IXC").size(), 5u * 612);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(unlink(DocPath(i).c_str()), 0);
  ASSERT_EQ(Zud("UPDATE"), "");
  EXPECT_TRUE(HasLine("Deindexing complete."));
  EXPECT_EQ(FileBytes("KELM.IXC").size(), 0u);
  EXPECT_TRUE(Words("Q").empty());
  WriteDoc(7, "SEVEN", kT0);
  ASSERT_EQ(Zud("UPDATE"), "");
  ASSERT_EQ(Zud("LIST"), "");
  bool first = false;
  // The number and the name are looked for in the same line, so the 1 has to belong to doc7 and
  // not to another entry.
  for (const auto& l : Lines()) first |= l.rfind("     1  ", 0) == 0 && l.find("doc7.htm") != std::string::npos;
  EXPECT_TRUE(first) << "the next document takes number 1 again";
}

TEST_F(UpdateRunTest, PreviewReportsWithoutChangingTheIndex) {
  for (int i = 0; i < 6; ++i) WriteDoc(i, "Q" + std::to_string(i), kT0);
  ASSERT_EQ(Zud("CREATE"), "");
  WriteDoc(0, "CHANGEDZERO", kT0 + 60);
  ASSERT_EQ(unlink(DocPath(1).c_str()), 0);
  WriteDoc(9, "NINE", kT0);
  // Taken after CREATE and after the files were changed, so a difference could come from PREVIEW
  // alone.
  const std::string b = FileBytes("KELM.IXB");
  ASSERT_EQ(Zud("PREVIEW DETAIL"), "");
  EXPECT_EQ(FileBytes("KELM.IXB"), b);
  EXPECT_TRUE(HasLine("       1 New documents to be Indexed"));
  EXPECT_TRUE(HasLine("       1 Deleted documents to be DeIndexed"));
  EXPECT_TRUE(HasLine("       1 Changed documents to be ReIndexed"));
  bool reindex = false, index = false, deindex = false;
  // Ties each action to its document: the label must start the line and the file name must follow
  // somewhere in it. The totals above would not notice two documents being swapped.
  for (const auto& l : Lines()) {
    reindex |= l.rfind("Reindex  ", 0) == 0 && l.find("doc0.txt") != std::string::npos;
    index |= l.rfind(" Index  ", 0) == 0 && l.find("doc9.htm") != std::string::npos;
    deindex |= l.rfind("Deindex  ", 0) == 0 && l.find("doc1.htm") != std::string::npos;
  }
  EXPECT_TRUE(reindex && index && deindex);
  EXPECT_NE(Zud("PREVIEW OTHER").find("Unrecognized Command Line Parameter"), std::string::npos);
}

TEST_F(UpdateRunTest, CommandsOfTheDispatcher) {
  // Succeeds only if the folder does not exist yet, so SetUp must go on leaving it out.
  ASSERT_EQ(mkdir(docs_.c_str(), 0755), 0);  // empty: nothing to index, nothing missing
  EXPECT_EQ(Zud("update"), "") << "lower case is upper-cased first";
  EXPECT_EQ(Zud("STATISTICS"), "");
  EXPECT_TRUE(HasLine("Documents: \t0"));
  EXPECT_EQ(Zud("VERSION"), "");
  EXPECT_TRUE(HasLine("KELM Version 6.02"));
  EXPECT_EQ(Zud("WAIT FOR 0"), "");
  // These two need some error, whatever its text; the valid wait of 0 above returns without one.
  EXPECT_NE(Zud("WAIT UNTIL 2561"), "");
  EXPECT_NE(Zud("WAIT SOMETIME"), "");
  EXPECT_EQ(Zud("MEMORY"), "");
  EXPECT_EQ(Zud("COMMON"), "");
  std::set<std::string> common;
  for (const auto& l : Lines()) {
    // Each tab starts a word that runs to the next tab or the end of the line. The search resumes
    // one past the current tab, so the tab that ends one word also starts the next: "\tAND\tOF"
    // gives AND, then OF. Empty pieces are dropped.
    size_t at = 0;
    while ((at = l.find('\t', at)) != std::string::npos) {
      const size_t end = l.find('\t', at + 1);
      const std::string w = l.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
      if (!w.empty()) common.insert(w);
      at = at + 1;
    }
  }
  EXPECT_EQ(common, (std::set<std::string>{"AND", "OF", "THE"}));
}


// What the scan leaves out, and configurations that name nothing to index:
// each gets its report line and the run goes on; a run that could index
// nothing ends with an error naming why.
TEST_F(UpdateRunTest, ScanReportsWhatItLeavesOutAndWhyNothingWasIndexed) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> files;
    std::string rules;        // KELM.CFG after "Version 6"; %D is the case folder in Windows form, %N native
    std::string error;        // a part of the error text; "" for none
    std::string line;         // the start of a report line that must come
    std::string word;         // indexed exactly once
    std::string absent = "";  // the start of a report line that must not come
  };
  // 40 nested folders, clearly beyond the 31 levels named in the expected report line.
  const std::string deep_dirs = [] {
    std::string d;
    for (int i = 0; i < 40; ++i) d += "/d";
    return d;
  }();
  // Longer than 254 characters under any case folder, while its folder alone
  // stays well within the limit even under a long TMPDIR.
  const std::string long_name = std::string(140, 'x') + "/" + std::string(120, 'y') + ".txt";
  const Case cases[] = {
      {"a link back into the walk",
       [](const std::string& d) {
         test::WriteFile(d + "/a/x.txt", "loopword\r\n");
         // The target is relative to the folder holding the link, so a/back leads to the case
         // folder itself and following it would go round for ever.
         ASSERT_EQ(symlink("..", (d + "/a/back").c_str()), 0);
       },
       "ASCII %D\\**\\*.TXT\r\n", "", "Folder skipped - already scanned (a link leads back into the scan): ", "LOOPWORD"},
      {"a folder nested deeper than a rule reaches",
       [&](const std::string& d) {
         test::WriteFile(d + "/s.txt", "shallowword\r\n");
         test::WriteFile(d + deep_dirs + "/f.txt", "deepword\r\n");
       },
       "ASCII %D\\**\\*.TXT\r\n", "", "Folder skipped - nested more than 31 levels deep: ", "SHALLOWWORD"},
      {"a path of 255 characters",
       [&](const std::string& d) {
         test::WriteFile(d + "/ok.txt", "longokword\r\n");
         test::WriteFile(d + "/" + long_name, "toolongword\r\n");
       },
       "ASCII %D\\**\\*.TXT\r\n", "", "Skipped - path longer than 254 characters: ", "LONGOKWORD"},
      {"a long path that no rule wants",
       [&](const std::string& d) {
         test::WriteFile(d + "/ok.txt", "wantedword\r\n");
         // Swaps the four characters ".txt" for ".doc", so the path is just as long but matches no
         // rule. The last field then demands that its length is not reported.
         test::WriteFile(d + "/" + long_name.substr(0, long_name.size() - 4) + ".doc", "unwanted\r\n");
       },
       "ASCII %D\\**\\*.TXT\r\n", "", "", "WANTEDWORD", "Skipped - path longer"},
      {"the only rule names a missing folder", [](const std::string& d) { test::WriteFile(d + "/x.txt", "x\r\n"); },
       "ASCII %D\\NOPE\\*.TXT\r\n", "Nothing could be indexed - Rule folder not found: ", "Rule folder not found: ", ""},
      {"one of two rules names a missing folder",
       [](const std::string& d) { test::WriteFile(d + "/here.txt", "hereword\r\n"); },
       "ASCII %D\\NOPE\\*.TXT\r\nASCII %D\\*.TXT\r\n", "", "Rule folder not found: ", "HEREWORD"},
      {"a rule path climbing with ..", [](const std::string&) {}, "ASCII %D\\..\\X\\*.TXT\r\n",
       "Configuration Failure: a rule path may not hold \"..\"", "", ""},
      {"an empty KELM.CFG", [](const std::string&) {}, "", "Configuration Failure: KELM.CFG is empty", "", ""},
      {"every document of the wrong type", [](const std::string& d) { test::WriteFile(d + "/plain.txt", "plain\r\n"); },
       "RTF %D\\*.TXT\r\n", "Nothing could be indexed - 1 document failed to open, the last with WRONG TYPE", "", ""},
      {"a rule in Linux form", [](const std::string& d) { test::WriteFile(d + "/lin.txt", "linuxword\r\n"); },
       "ASCII %N/*.txt\r\n", "", "", "LINUXWORD"},
      {"an absolute rule path under HERE", [](const std::string& d) { test::WriteFile(d + "/abs.txt", "absword\r\n"); },
       "ASCII %D\\*.TXT\r\n", "", "", "ABSWORD"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder for each case keeps the files of earlier cases out of the scan, since the rules
    // name the current folder.
    const std::string dir = docs_ + "/case" + std::to_string(n++);
    // Made here because some cases write no file at all, and -p also makes docs the first time.
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    c.files(dir);
    std::string rules = c.rules;
    // Replaces every occurrence, as a rule set may name the folder twice. The inner loop starts
    // over from the front each time and ends because the folder's path does not hold the mark
    // itself.
    for (auto [mark, value] : {std::pair<std::string, std::string>{"%D", Win(dir)}, {"%N", dir}})
      for (size_t at; (at = rules.find(mark)) != std::string::npos;) rules.replace(at, 2, value);
    // The case is recognised by its title, because empty rules alone would still leave the
    // "Version 6" line in the file. Changing that title means changing it here as well.
    test::WriteFile(idx_ + "/KELM.CFG", c.what == std::string("an empty KELM.CFG") ? "" : "Version 6\r\n" + rules);
    const std::string error = Zud("CREATE");
    // Kept now, since Words further down sends a command and replaces the messages.
    const std::vector<std::string> lines = Lines();
    if (c.error.empty()) EXPECT_EQ(error, "");
    else EXPECT_NE(error.find(c.error), std::string::npos) << error;
    if (!c.line.empty()) {
      bool found = false;
      for (const auto& l : lines) found |= l.rfind(c.line, 0) == 0;
      EXPECT_TRUE(found) << c.line;
    }
    for (const auto& l : lines) {
      EXPECT_NE(l.rfind("C:\\usr\\", 0), 0u) << "the walk left the rule's folder: " << l;
      if (!c.absent.empty()) {
        EXPECT_NE(l.rfind(c.absent, 0), 0u) << l;
      }
    }
    if (!c.word.empty()) {
      EXPECT_EQ(Words(c.word)[c.word], 1) << c.word;
    }
  }
}

// A document that will not open is reported in the run that meets it; over
// an index that holds documents it does not fail every later update that has
// nothing else to do. An index of nothing but such documents still fails.
TEST_F(UpdateRunTest, AFileThatWillNotOpenFailsNoLaterUpdate) {
  // A file that its rule's reader refuses (plain text where RTF is named).
  test::WriteFile(idx_ + "/KELM.CFG", "Version 6\r\nNAME Test\r\nASCII docs\\*.TXT\r\nRTF docs\\*.RTF\r\n");
  WriteDoc(0, "soundword", 1136456430);
  test::WriteFile(docs_ + "/broken.rtf", "plain words, no rich text\r\n");
  EXPECT_EQ(Zud("CREATE"), "");
  EXPECT_EQ(Words("SOUNDWORD")["SOUNDWORD"], 1);
  // Two runs, so that the refused file is met again by an update that has already met it before.
  for (int run = 0; run < 2; ++run) EXPECT_EQ(Zud("UPDATE"), "") << run;
  EXPECT_EQ(Words("SOUNDWORD")["SOUNDWORD"], 1);
  std::filesystem::remove(DocPath(0));
  // This run still has a document to de-index and therefore succeeds. The one after it finds an
  // index without documents and nothing but the refused file, which is the case that must fail.
  EXPECT_EQ(Zud("UPDATE"), "");
  EXPECT_NE(Zud("UPDATE").find("Nothing could be indexed"), std::string::npos);
}

// A rule folder that is gone, or may not be listed, is not a folder
// emptied: UPDATE reports it and keeps its documents, while the other rules'
// folders update as ever; once it is back, what it no longer holds goes.
TEST_F(UpdateRunTest, ARuleFolderThatCannotBeReadKeepsItsDocuments) {
  const std::string a = docs_ + "/a", b = docs_ + "/b", away = docs_ + "/b.away";
  test::WriteFile(a + "/one.txt", "alphaword\r\n");
  test::WriteFile(b + "/two.txt", "betaword\r\n");
  test::WriteFile(b + "/three.txt", "gammaword\r\n");
  // One rule is relative and the other absolute, so the folder that goes missing is named by its
  // full path. The spare name b.away lies outside both rules, and its files are not picked up
  // while they are there.
  test::WriteFile(idx_ + "/KELM.CFG", "Version 6\r\nNAME Test\r\nASCII docs\\a\\*.TXT\r\nASCII " + Win(b) + "\\*.TXT\r\n");
  ASSERT_EQ(Zud("CREATE"), "");
  ASSERT_EQ(Words("BETAWORD")["BETAWORD"], 1);
  std::filesystem::rename(b, away);
  // Work for the rule that can still be read; DELTAWORD proves below that the missing folder does
  // not stop it.
  test::WriteFile(a + "/four.txt", "deltaword\r\n");
  EXPECT_EQ(Zud("UPDATE"), "");
  bool said = false;
  for (const auto& l : Lines()) said |= l.rfind("Rule folder not found: ", 0) == 0;
  EXPECT_TRUE(said);
  EXPECT_EQ(Words("BETAWORD")["BETAWORD"], 1);
  EXPECT_EQ(Words("GAMMAWORD")["GAMMAWORD"], 1);
  EXPECT_EQ(Words("DELTAWORD")["DELTAWORD"], 1);
  std::filesystem::rename(away, b);
  // Now the folder can be listed and the file is truly gone, so its word must go, while two.txt,
  // moved away and back unchanged, keeps its entry.
  std::filesystem::remove(b + "/three.txt");
  EXPECT_EQ(Zud("UPDATE"), "");
  EXPECT_EQ(Words("BETAWORD")["BETAWORD"], 1);
  EXPECT_EQ(Words("GAMMAWORD")["GAMMAWORD"], 0);
}

// KELM.MAL that is a folder names no mail, but was meant to: the run says so.
TEST_F(UpdateRunTest, AMailIniThatIsAFolderIsReported) {
  test::WriteFile(docs_ + "/one.txt", "alphaword\r\n");
  std::filesystem::create_directory(idx_ + "/KELM.MAL");
  EXPECT_EQ(Zud("CREATE"), "");
  bool said = false;
  // Searched for anywhere in the line, so the test does not depend on the words in front of the
  // name.
  for (const auto& l : Lines()) said |= l.find("KELM.MAL (a folder, not a mail-ini file)") != std::string::npos;
  EXPECT_TRUE(said);
  std::filesystem::remove(idx_ + "/KELM.MAL");
}

}  // namespace
