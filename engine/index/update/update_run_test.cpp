#include "engine/index/update/update_run.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/config/reg_settings.h"
#include "engine/index/admin/admin_commands.h"
#include "engine/index/update/concording_run.h"
#include "engine/index/database/database.h"
#include "engine/index/database/document_record.h"
#include "engine/index/scan/mail_parts_left_out.h"
#include "engine/input/bridges/mail_bridge.h"
#include "engine/instance/instances.h"
#include "platform/byte_cursor.h"
#include "platform/registry/worker_count.h"
#include "platform/sealed_record.h"
#include "platform/win/clock.h"
#include "platform/win/module_loader.h"
#include "platform/win/window.h"
#include "tests/support/test_env.h"
#include "tests/support/zip_writer.h"

namespace kelm {
namespace {

struct Sent {
  char kind;
  std::string data;  // the block after the kind, up to its NUL for texts
};

// The host interrupts the call while it handles this message (0: never).
size_t g_interrupt_at = 0;

plat::LRESULT RecordProc(void* ctx, plat::HWND, plat::MSGID, plat::WPARAM, plat::LPARAM l) {
  auto* got = static_cast<std::vector<Sent>*>(ctx);
  const char* block = reinterpret_cast<const char*>(l);
  std::string data(block + 1, 255);
  if (block[0] == 'F' || block[0] == 'H') {
    // Counters and texts at fixed places; the free disk (+32) is the
    // machine's, not the run's.
    if (block[0] == 'F') std::memset(data.data() + 32, 0, 20);
    data.resize(56);
  } else {
    data = std::string(block + 1);
  }
  got->push_back({block[0], data});
  if (got->size() == g_interrupt_at) {
    char err[kErrorTextSize] = {};
    Inst_Interrupt_Processing(err);
  }
  return 0;
}

std::string Lorem(int seed, int words) {
  static const char* const kWords[] = {"harbour", "ferry", "pier",  "tide",   "the",    "of",     "cargo",
                                       "and",     "crane", "berth", "vessel", "anchor", "rope",   "gull",
                                       "wharf",   "dock",  "lock",  "quay",   "buoy",   "channel"};
  std::string s;
  unsigned x = static_cast<unsigned>(seed) * 2654435761u + 1;
  for (int i = 0; i < words; ++i) {
    x = x * 1103515245u + 12345u;
    s += kWords[(x >> 16) % 20];
    if ((x >> 8) % 11 == 0) s += " " + std::to_string((x >> 4) % 5000);
    if ((x >> 9) % 29 == 0) s += " on 12 March 20" + std::to_string(10 + seed % 15);
    if ((x >> 10) % 31 == 0) s += " two hundred and six";
    s += (i % 13 == 12) ? "\r\n" : " ";
    if (i % 97 == 96) s += "\r\n";
  }
  return s + "\r\n";
}

std::string Eml(int i) {
  const std::string b = "=_b" + std::to_string(i);
  std::string m = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Tide table " + std::to_string(i) +
                  "\r\nDate: Tue, 3 Mar 2020 10:00:00 +0000\r\nMIME-Version: 1.0\r\n";
  if (i % 3 == 0) return m + "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + Lorem(i, 150);
  m += "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b +
       "\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
       "caf=E9 " + Lorem(i + 7, 120) + "\r\n--" + b +
       "\r\nContent-Type: text/plain; name=\"notes.txt\"\r\nContent-Disposition: attachment; filename=\"notes.txt\"\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\n";
  m += i % 2 ? "YXR0YWNoZWR3b3JkIGluIHRoZSBub3Rlcw0K\r\n" : "bm90ZXMgb2YgdGhlIGZlcnJ5DQo=\r\n";
  return m + "--" + b + "--\r\n";
}

// CREATE of one small mixed corpus with 1 worker and with 8: the index files
// (their time stamps aside) and every message sent are the same.
class ReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KELM_THREADS");
    Inst_Reset_For_Testing();
    window_ = plat::CreateWindow(&RecordProc, &got_);
    int16_t h = 0;
    char err[kErrorTextSize] = {};
    Inst_Init_Instance(window_, "C:\\KELM", nullptr, &h, err);
    ASSERT_EQ(h, 1);
    dir_ = test::MakeTempDir("ahead");
    old_ = get_current_dir_name();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    test::WriteFile(dir_ + "/KELM.CFG",
                    "Version 6\r\nNAME Ahead\r\nFORMATS ASCII HTML EML ZIP\r\nDATERECOGNITION SET\r\n"
                    "NUMBERRECOGNITION SET\r\nFILENAMEINDEXING SET\r\nASCII docs\\*.TXT\r\nHTML docs\\*.HTM\r\n"
                    "EML docs\\*.EML\r\nASCII docs\\*.ZIP\r\n");
    test::WriteFile(dir_ + "/KELM.CWD", "THE\r\nAND\r\nOF\r\n");
    const std::string docs = dir_ + "/docs";
    for (int i = 0; i < 200; ++i) {
      std::string body = Lorem(i, 20 + (i * 37) % 900);
      if (i % 17 == 0) body = "";
      if (i % 23 == 0) body = std::string(3000, 'x') + "\r\n" + body;  // a word longer than any key
      test::WriteFile(docs + "/t" + std::to_string(i) + ".txt", body);
    }
    for (int i = 0; i < 40; ++i)
      test::WriteFile(docs + "/h" + std::to_string(i) + ".htm", "<html><head><title>Pier " + std::to_string(i) +
                                                                   "</title></head><body><p>" + Lorem(i + 500, 200) +
                                                                   "</p></body></html>\r\n");
    for (int i = 0; i < 80; ++i) test::WriteFile(docs + "/m" + std::to_string(i) + ".eml", Eml(i));
    // An empty file is passed over; garbage is a message whose body is the
    // garbage, as mail readers take it.
    test::WriteFile(docs + "/empty.eml", "");
    test::WriteFile(docs + "/junk.eml", std::string("\0\1\2\3", 4) + std::string(500, '\xff'));
    test::ZipWriter zip;
    for (int i = 0; i < 6; ++i) zip.Add(test::ZipEntry("z" + std::to_string(i) + ".txt", Lorem(i + 900, 80), i % 2 ? 8 : 0));
    test::WriteFile(docs + "/pack.zip", zip.Build());
  }
  void TearDown() override {
    g_interrupt_at = 0;
    Idx_Set_Read_Workers(0);
    Idx_Set_Pool_Pages(0);
    Db_Close();
    if (chdir(old_) != 0) ADD_FAILURE();
    free(old_);
    plat::DestroyWindow(window_);
  }

  struct Outcome {
    std::vector<Sent> sent;
    std::string ixa, ixb, ixc, log, error;
    int32_t read_apart = 0;
  };
  Outcome Create(int32_t workers) {
    for (const char* f : {"KELM.IXA", "KELM.IXB", "KELM.IXC", "KELM.LOG"}) unlink((dir_ + "/" + f).c_str());
    Idx_Set_Read_Workers(workers);
    Idx_Set_Pool_Pages(4);  // runs and merges in the middle of the corpus
    got_.clear();
    Err_Set_Flag(false);
    Err_Clear_Text();
    Zud_Function("CREATE");
    return Read();
  }
  Outcome Update(int32_t workers) {
    Idx_Set_Read_Workers(workers);
    Idx_Set_Pool_Pages(4);
    got_.clear();
    Err_Set_Flag(false);
    Err_Clear_Text();
    Zud_Function("UPDATE");
    return Read();
  }
  // What the last run left: its messages and error, the index files with
  // their time stamps cleared.
  Outcome Read() {
    Outcome o;
    o.error = Err_Text_String();
    o.read_apart = Idx_Run_Stats().read_apart;
    o.sent = got_;
    o.ixa = test::ReadFile(dir_ + "/KELM.IXA");
    o.ixb = test::ReadFile(dir_ + "/KELM.IXB");
    o.ixc = test::ReadFile(dir_ + "/KELM.IXC");
    if (access((dir_ + "/KELM.LOG").c_str(), F_OK) == 0) o.log = test::ReadFile(dir_ + "/KELM.LOG");
    // Created and last update; each record's dates indexed and confirmed.
    if (o.ixb.size() > 42) std::memset(o.ixb.data() + 34, 0, 8);
    for (size_t r = 0; r + kDocRecordSize <= o.ixc.size(); r += kDocRecordSize) {
      std::memset(o.ixc.data() + r + 464, 0, 4);
      std::memset(o.ixc.data() + r + 472, 0, 4);
    }
    return o;
  }

  std::vector<Sent> got_;
  plat::HWND window_ = 0;
  std::string dir_;
  char* old_ = nullptr;
};

TEST_F(ReadAheadTest, EightWorkersWriteWhatOneWrites) {
  plat::TestClock clock(1000000);  // no time passes: the pings fall alike
  plat::ScopedClock use(&clock);
  const Outcome one = Create(1);
  ASSERT_EQ(one.error, "");
  ASSERT_GT(one.ixc.size(), size_t{300} * kDocRecordSize) << "the corpus was indexed";
  const Outcome eight = Create(8);
  ASSERT_EQ(eight.error, "");
  EXPECT_EQ(one.read_apart, 0);
  EXPECT_GT(eight.read_apart, 300) << "text, HTML and mail files are read apart; the ZIP members are not";
  EXPECT_TRUE(one.ixa == eight.ixa) << "KELM.IXA";
  EXPECT_TRUE(one.ixb == eight.ixb) << "KELM.IXB";
  EXPECT_TRUE(one.ixc == eight.ixc) << "KELM.IXC";
  EXPECT_EQ(one.log, eight.log);
  for (size_t i = 0; i < std::min(one.ixc.size(), eight.ixc.size()); ++i)
    if (one.ixc[i] != eight.ixc[i]) {
      ADD_FAILURE() << "KELM.IXC record " << i / kDocRecordSize << " byte " << i % kDocRecordSize << ": "
                    << one.ixc.substr(i / kDocRecordSize * kDocRecordSize, 80);
      break;
    }
  ASSERT_EQ(one.sent.size(), eight.sent.size());
  for (size_t i = 0; i < one.sent.size(); ++i) {
    ASSERT_EQ(one.sent[i].kind, eight.sent[i].kind) << i;
    ASSERT_EQ(one.sent[i].data, eight.sent[i].data) << i << " " << one.sent[i].kind;
  }
  // Every document keeps the stamp it was queued with (a message's parts the
  // message's): nothing is read again.
  unlink((dir_ + "/docs/empty.eml").c_str());
  got_.clear();
  Zud_Function("UPDATE");
  EXPECT_EQ(Err_Text_String(), "");
  bool up_to_date = false;
  for (const Sent& s : got_) up_to_date |= s.kind == 'M' && s.data.starts_with("Indexes are up to date");
  EXPECT_TRUE(up_to_date);
}

}  // namespace
}  // namespace kelm

namespace kelm {
namespace {

// The scan lists each folder once for its files and its sub-folders: hidden
// files stay out, a folder's files come before its sub-folders (each list in
// name order), and a folder whose name begins with a dot is not walked.
TEST_F(ReadAheadTest, TheScanTakesFilesBeforeSubFoldersAndLeavesHiddenFilesOut) {
  test::WriteFile(dir_ + "/KELM.CFG", "Version 6\r\nNAME Tree\r\nFORMATS ASCII\r\nASCII tree\\**\\*.TXT\r\n");
  const std::string tree = dir_ + "/tree";
  for (const char* f : {"/b.txt", "/a.txt", "/.hidden.txt", "/sub/c.txt", "/sub/.h.txt", "/sub/deep/d.txt",
                        "/.hid/e.txt", "/zz/f.txt"})
    test::WriteFile(tree + f, Lorem(static_cast<int>(std::strlen(f)), 30));
  const Outcome o = Create(1);
  ASSERT_EQ(o.error, "");
  // The folders' summary lines from the tree down (the folders above it have none).
  std::vector<std::string> summaries, names;
  for (const Sent& m : o.sent) {
    const size_t at = m.data.find("\\tree\\");
    if (m.kind != 'M' || at == std::string::npos || m.data.find(" files.") == std::string::npos) continue;
    std::string line = m.data.substr(at + 1);
    line.erase(line.find_last_not_of(' ') + 1);
    summaries.push_back(line);
  }
  for (size_t r = 0; r + kDocRecordSize <= o.ixc.size(); r += kDocRecordSize) {
    TDocumentRecord rec;
    std::memcpy(rec.bytes, o.ixc.data() + r, kDocRecordSize);
    if (!rec.Empty()) names.push_back(rec.Name().str());
  }
  const std::vector<std::string> expect_summaries = {"tree\\\t 2 files.", "tree\\sub\\\t 1 files.",
                                                     "tree\\sub\\deep\\\t 1 files.", "tree\\zz\\\t 1 files."};
  const std::vector<std::string> expect_names = {"tree\\a.txt", "tree\\b.txt", "tree\\sub\\c.txt",
                                                 "tree\\sub\\deep\\d.txt", "tree\\zz\\f.txt"};
  EXPECT_EQ(summaries, expect_summaries);
  EXPECT_EQ(names, expect_names);
}

// An interrupt in the middle of reading stops both at the same document and
// word: the same messages, the same error, the same files left.
TEST_F(ReadAheadTest, AnInterruptStopsEightWorkersWhereItStopsOne) {
  plat::TestClock clock(1000000);
  plat::ScopedClock use(&clock);
  for (const size_t at : {size_t{40}, size_t{333}, size_t{610}}) {
    SCOPED_TRACE(at);
    g_interrupt_at = at;
    const Outcome one = Create(1);
    const Outcome eight = Create(8);
    EXPECT_NE(one.error, "");
    EXPECT_EQ(one.error, eight.error);
    EXPECT_TRUE(one.ixa == eight.ixa && one.ixb == eight.ixb && one.ixc == eight.ixc);
    ASSERT_EQ(one.sent.size(), eight.sent.size());
    for (size_t i = 0; i < one.sent.size(); ++i) {
      ASSERT_EQ(one.sent[i].kind, eight.sent[i].kind) << i;
      ASSERT_EQ(one.sent[i].data, eight.sent[i].data) << i << " " << one.sent[i].kind;
    }
  }
}

}  // namespace
}  // namespace kelm

namespace kelm {
namespace {

// The user's setting of 1 (written as the engine writes its settings) reads
// every document on the caller's thread; the environment variable, when set,
// wins over it.
TEST_F(ReadAheadTest, ASettingOfOneReadsOnTheCallersThread) {
  Reg_Write_User("OPTIONS", plat::kWorkerCountValue, "1");
  EXPECT_EQ(Idx_Read_Workers(), 1);
  const Outcome one = Create(0);
  ASSERT_EQ(one.error, "");
  EXPECT_EQ(one.read_apart, 0);
  setenv(plat::kWorkerCountEnv, "4", 1);
  EXPECT_EQ(Idx_Read_Workers(), 4);
  const Outcome four = Create(0);
  unsetenv(plat::kWorkerCountEnv);
  ASSERT_EQ(four.error, "");
  EXPECT_GT(four.read_apart, 300);
  EXPECT_TRUE(one.ixa == four.ixa && one.ixb == four.ixb && one.ixc == four.ixc);
  Reg_Write_User("OPTIONS", plat::kWorkerCountValue, "");
}

// The stand-in mail-store library, loaded as the engine's for one test, with
// the functions a test calls to fill it and to see what it was asked.
struct StandinLibrary {
  void* handle = nullptr;
  void (*reset)() = nullptr;
  void (*add)(const char*, const char*, int32_t, int32_t, const char*, int32_t) = nullptr;
  void (*add_bytes)(const char*, const char*, int32_t, int32_t, const char*, int32_t, int32_t) = nullptr;
  const char* (*calls)() = nullptr;
  int (*overlaps)() = nullptr;
  explicit StandinLibrary(const char* tag) {
    const std::string folder = test::MakeTempDir(tag);
    const std::string lib = folder + "/libKELMU632.so";
    std::filesystem::copy_file(test::BinaryDir() + "/libkelmu_standin.so", lib);
    plat::SetModuleFolder(folder);
    handle = dlopen(lib.c_str(), RTLD_NOW);
    if (!handle) return;
    Bind("standin_reset", reset);
    Bind("standin_add", add);
    Bind("standin_add_bytes", add_bytes);
    Bind("standin_calls", calls);
    Bind("standin_overlaps", overlaps);
    reset();
  }
  ~StandinLibrary() {
    Mal_Bridge_Unload();
    plat::SetModuleFolder("");
    if (handle) dlclose(handle);
  }
  template <class F>
  void Bind(const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(handle, name));
  }
  // What the library was asked since `from` (a length of calls()).
  std::string Calls_Since(size_t from) const { return std::string(calls()).substr(from); }
};

// A message as the mail store gives it: header lines, each a paragraph, then
// the text with line codes.
std::string Mail_Text(int i) {
  std::string body = Lorem(i + 300, 40 + (i * 53) % 700);
  for (size_t at; (at = body.find("\r\n")) != std::string::npos;) body.replace(at, 2, "\x0D");
  return "From: Ann\x0E" "Date: 3 March 2020\x0E" "Subject: Tide " + std::to_string(i) + "\x0E\x0E" + body;
}

// Mail-store items among the files: the library is asked the same things in
// the same order with 1 worker and with 8 (where a thread apart fetches the
// items, one call and one item at a time), while the messages' texts and the
// text attachments' copies are read apart.
TEST_F(ReadAheadTest, MailStoreItemsAreFetchedInScanOrderAndReadApart) {
  plat::TestClock clock(1000000);
  plat::ScopedClock use(&clock);
  const int32_t files_apart = Create(8).read_apart;

  StandinLibrary standin("aheadmail");
  ASSERT_NE(standin.handle, nullptr) << dlerror();
  const auto add = standin.add;
  int messages = 0;
  for (int i = 0; i < 150; ++i) {
    const std::string key = "INBOX" + std::to_string(10000 + i);
    const std::string head = "INet: Inbox - Tide " + std::to_string(i) + (i % 50 == 7 ? " minutes.msg" : i % 50 == 8 ? " fwd:notes.eml" : "");
    const std::string text = Mail_Text(i);
    // Size 0 reads 100 codes; a size below the text's cuts it.
    const int32_t size = i % 19 == 0 ? 0 : i % 23 == 0 ? 40 : static_cast<int32_t>(text.size()) + 1;
    const int32_t gone = i % 41 == 40 ? 2 : 0;  // listed, but not there when opened
    add("Inbox", (head + std::string(20, ' ') + "[" + key + "]").c_str(), 0x50634A00 + i, size, text.c_str(), gone);
    messages += gone ? 0 : 1;
    if (i % 4 == 1)
      add("Inbox", (head + " (notes.txt)" + std::string(10, ' ') + "[" + key + "-0]").c_str(), 0x50634A00 + i, 0,
          Lorem(i + 700, 30 + i).c_str(), 1);
    if (i % 25 == 3) {  // an archive: its members are fetched from the attachment's one copy
      test::ZipWriter zip;
      zip.Add(test::ZipEntry("tide.txt", Lorem(i + 800, 40), 8));
      zip.Add(test::ZipEntry("ebb.txt", Lorem(i + 850, 25), 0));
      const std::string bytes = zip.Build();
      standin.add_bytes("Inbox", (head + " (pack.zip)" + std::string(10, ' ') + "[" + key + "-2]").c_str(), 0x50634A00 + i, 0,
                bytes.data(), static_cast<int32_t>(bytes.size()), 1);
    }
    if (i % 9 == 2)  // no text: its format is detected at its turn
      add("Inbox", (head + " (pic.bin)" + std::string(10, ' ') + "[" + key + "-1]").c_str(), 0x50634A00 + i, 0,
          "\x89PNG\x01\x02\x03\x04", 1);
  }
  test::WriteFile(dir_ + "/KELM.MAL", "[KELM INTERNET]\r\nDir=C:\\mail\r\nFolders=*\r\nAttachments=1\r\n");

  size_t from = std::strlen(standin.calls());
  const Outcome one = Create(1);
  const std::string one_calls = standin.Calls_Since(from);
  from = std::strlen(standin.calls());
  unlink((dir_ + "/KELM-PARTS.REC").c_str());  // the attachments of no format are fetched again
  const Outcome eight = Create(8);
  const std::string eight_calls = standin.Calls_Since(from);
  EXPECT_EQ(one.error, "");
  EXPECT_EQ(eight.error, "");
  EXPECT_EQ(one.read_apart, 0);
  EXPECT_GE(eight.read_apart, files_apart + messages + 30) << "messages and text attachments are read apart";
  EXPECT_NE(one_calls.find("get;close;"), std::string::npos) << one_calls;
  EXPECT_EQ(one_calls, eight_calls);
  EXPECT_EQ(standin.overlaps(), 0);
  EXPECT_TRUE(one.ixa == eight.ixa) << "KELM.IXA";
  EXPECT_TRUE(one.ixb == eight.ixb) << "KELM.IXB";
  EXPECT_TRUE(one.ixc == eight.ixc) << "KELM.IXC";
  EXPECT_GT(one.ixc.size(), static_cast<size_t>(files_apart + messages) * kDocRecordSize);
  EXPECT_EQ(one.log, eight.log);
  EXPECT_NE(one.log.find("Tide 40"), std::string::npos) << "the message gone is listed: " << one.log;
  // A subject naming a message file or part is no part of a file.
  EXPECT_EQ(one.log.find("minutes.msg"), std::string::npos) << one.log;
  EXPECT_EQ(one.log.find("notes.eml"), std::string::npos) << one.log;
  ASSERT_EQ(one.sent.size(), eight.sent.size());
  for (size_t i = 0; i < one.sent.size(); ++i) {
    ASSERT_EQ(one.sent[i].kind, eight.sent[i].kind) << i;
    ASSERT_EQ(one.sent[i].data, eight.sent[i].data) << i << " " << one.sent[i].kind;
  }
  // The attachments' copies went with their documents.
  for (const auto& e : std::filesystem::directory_iterator(test::ScratchDir()))
    EXPECT_NE(e.path().filename().string().substr(0, 8), "standin-") << e.path();
  unlink((dir_ + "/KELM.MAL").c_str());
  unlink((dir_ + "/KELM-PARTS.REC").c_str());
}

// A mail item longer than the engine reads of one is indexed up to the bound
// and has one report line, in KELM.LOG as in the run's lines, whether it was
// read apart or on the caller's thread.
TEST_F(ReadAheadTest, AnItemCutAtTheBoundIsReportedOnce) {
  if (test::kSanitizerBuild) GTEST_SKIP() << "a 64 MB item read a code at a time";
  StandinLibrary standin("aheadcut");
  ASSERT_NE(standin.handle, nullptr) << dlerror();
  const auto add = standin.add;
  std::string longer = "zzfirst ";
  longer += std::string((size_t{64} << 20) - longer.size(), 'w');
  longer += " zzpastthebound";
  add("Inbox", "INet: Inbox - Long one                    [INBOX1]", 0x50634A00, static_cast<int32_t>(longer.size()),
      longer.c_str(), 0);
  add("Inbox", "INet: Inbox - Short one                    [INBOX2]", 0x50634A00, 40, "zzshort words", 0);
  test::WriteFile(dir_ + "/KELM.MAL", "[KELM INTERNET]\r\nDir=C:\\mail\r\nFolders=*\r\nAttachments=1\r\n");
  const std::string line = " - text cut, only its first 64 MB read.";
  for (const int workers : {1, 8}) {
    SCOPED_TRACE(workers);
    const Outcome o = Create(workers);
    EXPECT_EQ(o.error, "");
    size_t count = 0;
    for (size_t at = o.log.find(line); at != std::string::npos; at = o.log.find(line, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << o.log;
    const size_t at = o.log.find(line);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(o.log.rfind("Long one", at), std::string::npos) << o.log;
    EXPECT_EQ(o.log.find("Short one"), std::string::npos) << o.log;
    bool sent = false;
    for (const Sent& m : o.sent) sent = sent || m.data.find(line) != std::string::npos;
    EXPECT_TRUE(sent) << "the run's lines say it too";
  }
  unlink((dir_ + "/KELM.MAL").c_str());
}

// An attachment of no format the index reads is fetched to be detected once:
// while its message stands, later runs say what that run said without the
// copy; a changed item, another KELM.CFG or a damaged record fetch it again.
TEST_F(ReadAheadTest, AnAttachmentOfNoFormatIsFetchedOnceWhileItsMessageStands) {
  plat::TestClock clock(1000000);
  plat::ScopedClock use(&clock);
  StandinLibrary standin("aheadparts");
  ASSERT_NE(standin.handle, nullptr) << dlerror();
  const std::string binary("\x01\x02\x03\x04\x05\x06\x07\x08\x0e\x0f", 10);
  const auto fill = [&](int32_t date_of_two) {
    standin.reset();
    for (int i = 0; i < 4; ++i) {
      const std::string key = "INBOX" + std::to_string(20000 + i), head = "INet: Inbox - Ebb " + std::to_string(i);
      const int32_t date = i == 2 ? date_of_two : 0x50634A00 + i;
      standin.add("Inbox", (head + std::string(20, ' ') + "[" + key + "]").c_str(), date, 0, Mail_Text(i).c_str(), 0);
      standin.add_bytes("Inbox", (head + " (blob.bin)" + std::string(10, ' ') + "[" + key + "-0]").c_str(), date, 10,
                        binary.data(), 10, 1);
    }
  };
  fill(0x50634A02);
  test::WriteFile(dir_ + "/KELM.MAL", "[KELM INTERNET]\r\nDir=C:\\mail\r\nFolders=*\r\nAttachments=1\r\n");
  const auto blobs_fetched = [&](const std::string& calls) {
    int n = 0;
    for (size_t at = calls.find("(blob.bin)"); at != std::string::npos; at = calls.find("(blob.bin)", at + 1)) ++n;
    return n;
  };
  const auto not_indexed = [](const Outcome& o) {
    std::vector<std::string> lines;
    for (const Sent& m : o.sent)
      if (m.data.find("format not recognised") != std::string::npos) lines.push_back(m.data);
    return lines;
  };
  const auto update = [&] {
    got_.clear();
    Err_Set_Flag(false);
    Err_Clear_Text();
    Zud_Function("UPDATE");
    return Read();
  };
  unlink((dir_ + "/KELM-PARTS.REC").c_str());
  size_t from = std::strlen(standin.calls());
  const Outcome created = Create(8);
  ASSERT_EQ(created.error, "");
  EXPECT_EQ(blobs_fetched(standin.Calls_Since(from)), 4);
  ASSERT_EQ(not_indexed(created).size(), 4u);

  // Nothing changed: nothing fetched, the same lines said.
  from = std::strlen(standin.calls());
  Outcome again = update();
  EXPECT_EQ(again.error, "");
  EXPECT_EQ(blobs_fetched(standin.Calls_Since(from)), 0);
  EXPECT_EQ(not_indexed(again), not_indexed(created));
  // What a fresh CREATE gives.
  from = std::strlen(standin.calls());
  EXPECT_TRUE(Create(8).ixc == created.ixc);
  EXPECT_EQ(blobs_fetched(standin.Calls_Since(from)), 0) << "a CREATE keeps what the record says too";

  // One message changed: its attachment alone is fetched.
  fill(0x50634A12);
  from = std::strlen(standin.calls());
  again = update();
  EXPECT_EQ(again.error, "");
  EXPECT_EQ(blobs_fetched(standin.Calls_Since(from)), 1);
  EXPECT_EQ(not_indexed(again).size(), 4u);

  // Another KELM.CFG (it chooses the formats), then a damaged record: all again.
  const std::string cfg = test::ReadFile(dir_ + "/KELM.CFG");
  test::WriteFile(dir_ + "/KELM.CFG", cfg + "\r\n");
  from = std::strlen(standin.calls());
  again = update();
  EXPECT_EQ(blobs_fetched(standin.Calls_Since(from)), 4) << again.error;
  std::string record = test::ReadFile(dir_ + "/KELM-PARTS.REC");
  ASSERT_GT(record.size(), 40u);
  record[30] ^= 1;
  test::WriteFile(dir_ + "/KELM-PARTS.REC", record);
  from = std::strlen(standin.calls());
  again = update();
  EXPECT_EQ(blobs_fetched(standin.Calls_Since(from)), 4) << again.error;
  EXPECT_EQ(not_indexed(again).size(), 4u);
  // Sealed, of this KELM.CFG, but claiming more names than it holds.
  struct stat info {};
  ASSERT_EQ(stat((dir_ + "/KELM.CFG").c_str(), &info), 0);
  std::string lying(kPartsLeftOutMagic);
  plat::AppendLe32(lying, kPartsLeftOutVersion);
  plat::AppendLe64(lying, static_cast<uint64_t>(info.st_size));
  plat::AppendLe64(lying, static_cast<uint64_t>(info.st_mtim.tv_sec) * 1000000000u + info.st_mtim.tv_nsec);
  const std::string head = lying;
  plat::AppendLe32(lying, 0xFFFFFFFFu);
  plat::AppendText(lying, "INet: Inbox - Ebb 0 (blob.bin)[INBOX20000-0]");
  ASSERT_EQ(plat::WriteSealedRecord(dir_ + "/KELM-PARTS.REC", lying), 0);
  from = std::strlen(standin.calls());
  again = update();
  EXPECT_EQ(blobs_fetched(standin.Calls_Since(from)), 4) << again.error;
  // The same with the count it holds: that one is not fetched.
  std::string one = head;
  plat::AppendLe32(one, 1);
  plat::AppendText(one, "INet: Inbox - Ebb 0 (blob.bin)[INBOX20000-0]");
  plat::AppendLe32(one, 0x50634A00);
  plat::AppendLe32(one, 10);
  ASSERT_EQ(plat::WriteSealedRecord(dir_ + "/KELM-PARTS.REC", one), 0);
  from = std::strlen(standin.calls());
  again = update();
  EXPECT_EQ(blobs_fetched(standin.Calls_Since(from)), 3) << again.error;
  test::WriteFile(dir_ + "/KELM.CFG", cfg);
  unlink((dir_ + "/KELM.MAL").c_str());
  unlink((dir_ + "/KELM-PARTS.REC").c_str());
}

}  // namespace
}  // namespace kelm

namespace kelm {
namespace {

bool Said(const std::vector<Sent>& sent, std::string_view text) {
  for (const Sent& m : sent)
    if (m.kind == 'M' && m.data.find(text) != std::string::npos) return true;
  return false;
}

// Where fewer documents stay than go, an UPDATE makes the index again under
// its journal: the files are those a CREATE of the changed folder makes, and
// an update stopped anywhere in the rebuild leaves the index it began with.
TEST_F(ReadAheadTest, AnUpdateThatKeepsFewDocumentsBuildsWhatCreateBuilds) {
  plat::TestClock clock(1000000);
  plat::ScopedClock use(&clock);
  ASSERT_EQ(Create(1).error, "");
  // 200 of some 330 documents go under one name and come under another.
  for (int i = 0; i < 200; ++i) {
    const std::string from = dir_ + "/docs/t" + std::to_string(i) + ".txt";
    ASSERT_EQ(std::rename(from.c_str(), (dir_ + "/docs/u" + std::to_string(i) + ".txt").c_str()), 0);
  }
  const std::string before[] = {test::ReadFile(dir_ + "/KELM.IXA"), test::ReadFile(dir_ + "/KELM.IXB"),
                                test::ReadFile(dir_ + "/KELM.IXC")};
  const auto restore = [&] {
    const char* files[] = {"/KELM.IXA", "/KELM.IXB", "/KELM.IXC"};
    for (int f = 0; f < 3; ++f) test::WriteFile(dir_ + files[f], before[f]);
  };
  const auto unchanged = [&] {
    return test::ReadFile(dir_ + "/KELM.IXA") == before[0] && test::ReadFile(dir_ + "/KELM.IXB") == before[1] &&
           test::ReadFile(dir_ + "/KELM.IXC") == before[2];
  };
  const Outcome updated = Update(1);
  ASSERT_EQ(updated.error, "");
  ASSERT_TRUE(Said(updated.sent, "the index is made again"));
  size_t rebuild_at = 0;
  while (rebuild_at < updated.sent.size() && !(updated.sent[rebuild_at].kind == 'M' &&
                                                 updated.sent[rebuild_at].data.find("made again") != std::string::npos))
    ++rebuild_at;
  const size_t total = updated.sent.size();
  ASSERT_GT(total, rebuild_at + 20);
  EXPECT_TRUE(access((dir_ + "/KELM-OLD.IXB").c_str(), F_OK) != 0) << "the old files went with the commit";

  for (const size_t at : {rebuild_at + 2, (rebuild_at + total) / 2, total - 3}) {
    SCOPED_TRACE(at);
    restore();
    g_interrupt_at = at;
    got_.clear();
    Err_Set_Flag(false);
    Err_Clear_Text();
    Zud_Function("UPDATE");
    g_interrupt_at = 0;
    EXPECT_NE(Err_Text_String(), "") << "the run was stopped";
    EXPECT_TRUE(access((dir_ + "/KELM.JNL").c_str(), F_OK) != 0) << "the journal was rolled back";
    EXPECT_TRUE(unchanged()) << "the index is the one the update began with";
    EXPECT_TRUE(access((dir_ + "/KELM-OLD.IXB").c_str(), F_OK) != 0) << "the old files were put back";
  }

  const Outcome fresh = Create(1);
  ASSERT_EQ(fresh.error, "");
  EXPECT_TRUE(updated.ixa == fresh.ixa) << "KELM.IXA";
  EXPECT_TRUE(updated.ixc == fresh.ixc) << "KELM.IXC";
  ASSERT_EQ(updated.ixb.size(), fresh.ixb.size());
  for (size_t i = 0; i < fresh.ixb.size(); ++i)
    if (updated.ixb[i] != fresh.ixb[i]) {
      ADD_FAILURE() << "KELM.IXB differs at byte " << i;
      break;
    }
  EXPECT_EQ(updated.log, fresh.log);
}

// The messages a run sent after the index was created ("Index Initialized."),
// without the counters sent on ticks.
std::vector<std::pair<char, std::string>> AfterCreation(const std::vector<Sent>& sent) {
  std::vector<std::pair<char, std::string>> out;
  bool created = false;
  for (const Sent& m : sent) {
    if (created && m.kind != 'B') out.emplace_back(m.kind, m.data);
    created = created || (m.kind == 'M' && m.data.find("Index Initialized.") != std::string::npos);
  }
  return out;
}

// Where every document comes under a new name, the rebuild takes the queue
// of the scan that found the change instead of scanning again: the files and
// the messages after the creation are those of a CREATE, and an update
// stopped on the way leaves the index it began with.
TEST_F(ReadAheadTest, AnUpdateThatKeepsNoDocumentTakesItsScansQueue) {
  plat::TestClock clock(1000000);
  plat::ScopedClock use(&clock);
  ASSERT_EQ(Create(1).error, "");
  for (const auto& e : std::filesystem::directory_iterator(dir_ + "/docs")) {
    const std::filesystem::path p = e.path();
    std::filesystem::rename(p, p.parent_path() / ("n" + p.filename().string()));
  }
  const std::string before = test::ReadFile(dir_ + "/KELM.IXB");
  const Outcome updated = Update(1);
  ASSERT_EQ(updated.error, "");
  ASSERT_TRUE(Said(updated.sent, "the index is made again"));
  const auto after = AfterCreation(updated.sent);

  const Outcome fresh = Create(1);
  ASSERT_EQ(fresh.error, "");
  EXPECT_TRUE(updated.ixa == fresh.ixa) << "KELM.IXA";
  EXPECT_TRUE(updated.ixb == fresh.ixb) << "KELM.IXB";
  EXPECT_TRUE(updated.ixc == fresh.ixc) << "KELM.IXC";
  EXPECT_EQ(updated.log, fresh.log);
  auto created = AfterCreation(fresh.sent);
  // A CREATE's update sends a blank line between its scan and its run, where
  // a rebuild goes on to its run at once.
  for (size_t i = 0; i + 1 < created.size(); ++i)
    if (created[i].first == 'M' && created[i].second.find_first_not_of(' ') == std::string::npos &&
        created[i + 1].first == 'E') {
      created.erase(created.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  for (size_t i = 0; i < std::min(after.size(), created.size()); ++i)
    ASSERT_EQ(after[i], created[i]) << "message " << i << " after the creation";
  EXPECT_EQ(after.size(), created.size());
}

// An update that keeps most documents de-indexes the others as before.
TEST_F(ReadAheadTest, AnUpdateThatKeepsMostDocumentsIsNoRebuild) {
  plat::TestClock clock(1000000);
  plat::ScopedClock use(&clock);
  ASSERT_EQ(Create(1).error, "");
  for (int i = 0; i < 100; ++i) unlink((dir_ + "/docs/t" + std::to_string(i) + ".txt").c_str());
  got_.clear();
  Zud_Function("UPDATE");
  const Outcome o = Read();
  ASSERT_EQ(o.error, "");
  EXPECT_FALSE(Said(o.sent, "the index is made again"));
  EXPECT_TRUE(Said(o.sent, "Deindexing complete."));
}

}  // namespace
}  // namespace kelm
