// Message files indexed by CREATE through the exports: .eml and .mht files
// and their parts, and a Maildir folder named by an ordinary rule. Words of
// quoted-printable and base64 parts are found, binary parts give no words, a
// found message opens with its hits marked and a part opens as its own
// document.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "kelm632.h"
#include "tests/e2e/host_document.h"
#include "tests/e2e/host_find.h"
#include "tests/e2e/host_text.h"
#include "tests/support/base64_text.h"
#include "tests/support/test_env.h"
#include "tests/support/zip_writer.h"

namespace {

using kelm::e2e::Text;
using kelm::e2e::WinPath;

std::string Crlf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A binary attachment whose bytes, read as text, would look like words.
std::string Binary_Base64() {
  std::string raw = "\x89PNG\r\n\x1a\n";
  for (int i = 0; i < 300; ++i) raw += "JUNKWORD" + std::to_string(i) + std::string(1, static_cast<char>(i));
  return kelm::test::Base64_Text(raw) + "\n";
}

const std::string kSurvey = Crlf(
    "From: Ann Lee <ann@example.com>\nTo: Bob Stone <bob@example.com>\nSubject: Harbour survey\n"
    "Date: Tue, 7 Mar 2006 14:05:09 +0000\nMIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=XX\n\n--XX\n"
    "Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n"
    "The quokka count is d=E9layed until the tide tur=\nns.\n\nSecond paragraph.\n"
    "--XX\nContent-Type: text/plain; name=notes.txt\nContent-Disposition: attachment; filename=notes.txt\n"
    "Content-Transfer-Encoding: base64\n\nd29tYmF0IHNvdW5kaW5ncw==\n"
    "--XX\nContent-Type: image/png\nContent-Disposition: attachment; filename=\"../../chart.png\"\n"
    "Content-Transfer-Encoding: base64\n\n" + Binary_Base64() + "--XX--\n");

// A message whose attachment is an archive: its members are documents too.
std::string Archive_Message() {
  kelm::test::ZipWriter w;
  w.Add(kelm::test::ZipEntry("inner/tides.txt", "echidna soundings at the pier\r\n", 8));
  w.Add(kelm::test::ZipEntry("../escape.txt", "bilby outside\r\n", 0));
  return Crlf("From: Ann Lee <ann@example.com>\nSubject: Archive\nMIME-Version: 1.0\n"
              "Content-Type: multipart/mixed; boundary=Z\n\n--Z\nContent-Type: text/plain\n\nsee the archive\n"
              "--Z\nContent-Type: application/zip\nContent-Disposition: attachment; filename=tides.zip\n"
              "Content-Transfer-Encoding: base64\n\n") +
         kelm::test::Base64_Text(w.Build()) + "\n--Z--\r\n";
}

// A message with a Word document attached: the part is read by the Word reader.
std::string Word_Message() {
  return "From: Ann Lee <ann@example.com>\nSubject: Pier report\nMIME-Version: 1.0\n"
         "Content-Type: multipart/mixed; boundary=W\n\n--W\nContent-Type: text/plain\n\nthe report is attached\n"
         "--W\nContent-Type: application/msword\nContent-Disposition: attachment; filename=report.doc\n"
         "Content-Transfer-Encoding: base64\n\n" +
         kelm::test::Base64_Text(kelm::test::ReadFile(kelm::test::SourcePath("tests/fixtures/office/report.doc"))) +
         "\n--W--\n";
}

const std::string kPage = Crlf(
    "From: web@example.com\nSubject: Saved page\nMIME-Version: 1.0\n"
    "Content-Type: multipart/related; boundary=R\n\n--R\nContent-Type: text/html; charset=utf-8\n\n"
    "<html><body><p>The numbat page \xC3\xA9t\xC3\xA9</p></body></html>\n--R--\n");

const std::string kMaildirMessage =
    "From: Cy <cy@example.com>\nSubject: Tidal gauge\nMIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=M\n\n--M\nContent-Type: text/plain\n\ngauge readings below\n"
    "--M\nContent-Type: text/plain\nContent-Disposition: attachment; filename=log.txt\n"
    "Content-Transfer-Encoding: base64\n\ncGxhdHlwdXMgbG9n\n--M--\n";

class MailDocuments : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = get_current_dir_name();
    dir_ = kelm::test::MakeTempDir("maildocs");
    std::filesystem::create_directories(dir_ + "/mail");
    std::filesystem::create_directories(dir_ + "/Maildir/cur");
    kelm::test::WriteFile(dir_ + "/mail/survey.eml", kSurvey);
    kelm::test::WriteFile(dir_ + "/mail/page.mht", kPage);
    kelm::test::WriteFile(dir_ + "/mail/archive.eml", Archive_Message());
    kelm::test::WriteFile(dir_ + "/mail/word.eml", Word_Message());
    kelm::test::WriteFile(dir_ + "/Maildir/cur/1700000001.M1P1.host,S=300", kMaildirMessage);
    kelm::test::WriteFile(dir_ + "/KELM.CFG",
                          "Version 6\r\nNAME Mail\r\nFORMATS ASCII HTML EML MHT ZIP WINWORD\r\nEML mail\\*.EML\r\nMHT mail\\*.MHT\r\n"
                          "EML Maildir\\cur\\*.*\r\n");
    kelm::test::WriteFile(dir_ + "/KELM.CWD", "THE AND OF\r\n");
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    TInstanceInfo info{};
    Init_Instance(0, "C:\\KELM", &info, &handle_, err_);
    ASSERT_GT(handle_, 0) << Text(err_);
    ZUD_Function("CREATE", err_);
    ASSERT_EQ(Text(err_), "");
    Open_Database(WinPath(dir_).c_str(), 0, err_);
    ASSERT_EQ(Text(err_), "");
  }
  void TearDown() override {
    Close_Find(err_);
    Close_Database(err_);
    Close_Instance(err_);
    if (chdir(old_) != 0) ADD_FAILURE();
    free(old_);
  }

  // The names of the documents a query finds, relative to the index folder.
  std::set<std::string> Found(const std::string& query) { return kelm::e2e::Found_Locations(query, err_); }

  // The display lines of result record n, opened with its hits.
  std::vector<std::string> Open_Lines(int32_t n) {
    int16_t h = 0;
    auto out = kelm::e2e::Document_Lines(n, err_, nullptr, &h);
    EXPECT_GT(h, 0) << Text(err_);
    return out;
  }

  std::string dir_;
  char* old_ = nullptr;
  int16_t handle_ = 0;
  char err_[KELM_ERROR_TEXT_SIZE] = {};
};

bool Has_Suffix(const std::set<std::string>& names, const std::string& suffix) {
  for (const auto& n : names)
    if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) return true;
  return false;
}

TEST_F(MailDocuments, WordsOfEveryPartAreFoundWhereTheyAre) {
  const struct {
    const char* query;
    const char* in;  // the end of the one document that holds it
  } cases[] = {
      {"quokka", "survey.eml"},                     // quoted-printable body
      {"turns", "survey.eml"},                      // a soft line break joined
      {"harbour AND survey AND tide", "survey.eml"},  // the subject
      {"wombat", "survey.eml (notes.txt)"},  // base64 text part, its own document
      {"numbat", "page.mht"},                       // HTML-only body
      {"platypus", "1700000001.M1P1.host,S=300"},   // Maildir: a text attachment's words
      {"gauge", "1700000001.M1P1.host,S=300"},
      {"echidna", "(tides.zip(INNER\\TIDES.TXT))"},  // a member of an attached archive
      {"bilby", "(tides.zip(..\\ESCAPE.TXT))"},
      {"pilings", "word.eml (report.doc)"},  // a Word attachment, read by its own reader
  };
  for (const auto& c : cases) {
    const auto names = Found(c.query);
    EXPECT_EQ(names.size(), 1u) << c.query;
    EXPECT_TRUE(Has_Suffix(names, c.in)) << c.query << " in " << (names.empty() ? "" : *names.begin());
  }
  // The binary part is a document of no words.
  EXPECT_TRUE(Found("JUNKWORD*").empty());
}

TEST_F(MailDocuments, AFoundMessageOpensWithItsHitsMarked) {
  ASSERT_EQ(Found("quokka").size(), 1u);
  bool marked = false;
  for (const auto& l : Open_Lines(1)) marked = marked || l.find("\x06quokka\x02") != std::string::npos;
  EXPECT_TRUE(marked);
  ASSERT_EQ(Found("wombat").size(), 1u);
  bool part = false;
  for (const auto& l : Open_Lines(1)) part = part || l.find("\x06wombat\x02") != std::string::npos;
  EXPECT_TRUE(part);
  // A member of an archive attachment opens from copies that are gone after the close.
  ASSERT_EQ(Found("echidna").size(), 1u);
  bool member = false;
  std::string shown;
  for (const auto& l : Open_Lines(1)) {
    member = member || l.find("\x06" "echidna\x02") != std::string::npos;
    shown += l + "\n";
  }
  EXPECT_TRUE(member) << shown;
  const char* tmp = std::getenv("TMPDIR");
  ASSERT_NE(tmp, nullptr);
  for (const auto& e : std::filesystem::recursive_directory_iterator(tmp))
    EXPECT_FALSE(e.is_regular_file() && std::regex_match(e.path().filename().string(), std::regex("KEL[0-9A-F]{4}\\..*")))
        << e.path();
}

// An UPDATE that finds a message file unchanged keeps it and its parts as
// the index has them, without reading it again (as for any other document,
// unchanged is its time stamp); once its stamp moves it is read again (its
// parts are stamped with the message's date, and compared by that).
TEST_F(MailDocuments, AnUnchangedMessageIsNotReadAgainAndItsPartsStay) {
  const auto update = [&] {
    Close_Find(err_);
    Close_Database(err_);
    ZUD_Function("UPDATE", err_);
    ASSERT_EQ(Text(err_), "");
    Open_Database(WinPath(dir_).c_str(), 0, err_);
    ASSERT_EQ(Text(err_), "");
  };
  const std::string survey = dir_ + "/mail/survey.eml";
  const auto stamp = std::filesystem::last_write_time(survey);
  std::string changed = kSurvey;
  changed.replace(changed.find("d29tYmF0IHNvdW5kaW5ncw=="), 24, kelm::test::Base64_Text("bandicoot soundings"));
  changed.replace(changed.find("quokka"), 6, "dingos");
  kelm::test::WriteFile(survey, changed);
  std::filesystem::last_write_time(survey, stamp);
  update();
  EXPECT_TRUE(Has_Suffix(Found("wombat"), "survey.eml (notes.txt)")) << "an unchanged message's part was removed";
  EXPECT_TRUE(Found("bandicoot").empty()) << "an unchanged message was read again";
  EXPECT_TRUE(Found("dingos").empty()) << "an unchanged message was read again";
  EXPECT_EQ(Found("echidna").size(), 1u);  // a member of an archive part stays too
  EXPECT_EQ(Found("quokka").size(), 1u);
  std::filesystem::last_write_time(survey, stamp - std::chrono::hours(1));
  update();
  EXPECT_TRUE(Found("quokka").empty());
  EXPECT_EQ(Found("dingos").size(), 1u);
  EXPECT_EQ(Found("echidna").size(), 1u);
}

}  // namespace
