// Searches within the header lines of mail, on every road mail comes in by
// (.pst through the messaging layer, an Outlook Express folder file, an
// internet mailbox, .eml files): "w IN from", "w IN "to"", "w IN cc" and
// "w IN subject" find exactly the messages whose header holds w, though w
// also stands in other headers and in bodies. The index is created with the
// common words the engine ships, as the programs' indexes are.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "kelm632.h"
#include "mailstore/test_support/dbx_builder.h"
#include "platform/mapi/mapi.h"
#include "platform/win/module_loader.h"
#include "tests/e2e/host_find.h"
#include "tests/e2e/host_session.h"
#include "tests/e2e/host_text.h"
#include "tests/support/pst_writer.h"
#include "tests/support/test_env.h"

namespace {

using kelm::e2e::Text;
using kelm::e2e::WinPath;
namespace dbx = kelm::mail::test;
namespace pst = kelm::test::pst;
namespace plat = kelm::plat;

struct Person {
  std::string name, address;
};

struct Mail {
  Person from, to;
  std::string cc;  // a name, its address made up
  std::string subject, body;
};

// Castro, Maria and harbour each stand in several headers and in a body.
const std::vector<Mail> kMails = {
    {{"Frank Castro", "fc@example.com"}, {"Ann Archer", "ann@example.com"}, "", "Item0 harbour plans",
     "nothing more to say"},
    {{"Ann Archer", "ann@example.com"}, {"Bob Baker", "bob@example.com"}, "", "Item1 budget",
     "Castro said Maria would call about the harbour"},
    {{"Bob Baker", "bob@example.com"}, {"Maria Lopez", "ml@example.com"}, "", "Item2 castro visit", "harbour tides"},
    {{"Maria Lopez", "ml@example.com"}, {"Frank Castro", "fc@example.com"}, "", "Item3 notes", "see you soon"},
    {{"Dan Frost", "dan@example.com"}, {"Ann Archer", "ann@example.com"}, "Castro Copy", "Item4 minutes",
     "castro again"},
    // A sender without a display name is a sender too.
    {{"", "castro@example.org"}, {"Bob Baker", "bob@example.com"}, "", "Item5 quay", "nothing here"},
};

std::string Rfc822(const Mail& m, const char* eol) {
  std::string s = "From: " + (m.from.name.empty() ? m.from.address : m.from.name + " <" + m.from.address + ">") + eol;
  s += "To: " + m.to.name + " <" + m.to.address + ">" + eol;
  if (!m.cc.empty()) s += "Cc: " + m.cc + " <copy@example.com>" + eol;
  s += "Subject: " + m.subject + eol;
  s += std::string("Date: Thu, 05 Jan 2006 10:20:30 +0000") + eol;
  s += std::string("MIME-Version: 1.0") + eol + "Content-Type: text/plain; charset=us-ascii" + eol + eol;
  return s + m.body + eol;
}

enum class Road { kPst, kDbx, kMbox, kEml };

class MailHeaderSearch : public kelm::e2e::HostSession, public ::testing::WithParamInterface<Road> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(HostSession::SetUp());
    dir_ = kelm::test::MakeTempDir("hdrindex");
    const std::string store = kelm::test::MakeTempDir("hdrstore");
    std::string cfg = "Version 6\r\nNAME Mail\r\nFORMATS ASCII\r\nASCII notes\\*.TXT\r\n";
    switch (GetParam()) {
      case Road::kPst: {
        pst::Store s;
        pst::Folder inbox;
        inbox.name = "Inbox";
        for (const Mail& m : kMails) {
          pst::Message p;
          p.subject = m.subject;
          p.sender_name = m.from.name;
          p.sender_email = m.from.address;
          p.display_to = m.to.name;
          p.recipients.push_back({m.to.name, m.to.address, 1});
          if (!m.cc.empty()) p.recipients.push_back({m.cc, "copy@example.com", 2});
          p.body = m.body + "\r\n";
          p.delivery_time = pst::FileTimeOfUnix(1136456430);
          inbox.messages.push_back(p);
        }
        s.folders = {inbox};
        ASSERT_TRUE(pst::WritePstFile(s, store + "/mail.pst"));
        ASSERT_EQ(plat::mapi::WriteProfile("Outlook", {store + "/mail.pst"}, true), 0);
        kelm::test::WriteFile(dir_ + "/KELM.MAL", "[KELM MAPI]\r\nFolders=*\r\n");
        break;
      }
      case Road::kDbx: {
        dbx::DbxBuilder inbox(kelm::mail::kDbxKindMessages, "Inbox");
        for (size_t k = 0; k < kMails.size(); ++k) {
          dbx::DbxMessage d;
          d.id = "<" + std::to_string(k) + "@example.com>";
          d.subject = kMails[k].subject;
          d.received = dbx::FileTimeOf(2006, 1, 5, 10, 20, 30);
          d.raw = Rfc822(kMails[k], "\r\n");
          inbox.AddMessage(d);
        }
        inbox.BuildTree();
        kelm::test::WriteFile(store + "/Inbox.dbx", inbox.bytes);
        dbx::DbxBuilder list(kelm::mail::kDbxKindFolders);
        list.AddFolder("Inbox.dbx", 1);
        list.BuildTree();
        kelm::test::WriteFile(store + "/folders.dbx", list.bytes);
        kelm::test::WriteFile(dir_ + "/KELM.MAL", "[KELM OUTLOOK EXPRESS 5]\r\nDir=" + store + "\r\nFolders=*\r\n");
        break;
      }
      case Road::kMbox: {
        std::string box;
        for (const Mail& m : kMails) box += "From sender@example.org Thu Jan  5 10:20:30 2006\n" + Rfc822(m, "\n") + "\n";
        kelm::test::WriteFile(store + "/Inbox", box);
        kelm::test::WriteFile(dir_ + "/KELM.MAL", "[KELM INTERNET]\r\nDir=" + store + "\r\nFolders=*\r\n");
        break;
      }
      case Road::kEml:
        std::filesystem::create_directories(dir_ + "/mail");
        for (const Mail& m : kMails)
          kelm::test::WriteFile(dir_ + "/mail/" + m.subject.substr(0, 5) + ".eml", Rfc822(m, "\r\n"));
        cfg = "Version 6\r\nNAME Mail\r\nFORMATS ASCII EML\r\nEML mail\\*.EML\r\n";
        break;
    }
    kelm::test::WriteFile(dir_ + "/KELM.CFG", cfg);
    plat::SetModuleFolder(kelm::test::BinaryDir());
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }

  // Runs an index command and opens the index; its report lines.
  std::vector<std::string> Run(const char* command) {
    Close_Find(err_);
    Close_Database(err_);
    messages_.got.clear();
    ZUD_Function(command, err_);
    EXPECT_EQ(Text(err_), "") << command;
    Open_Database(WinPath(dir_).c_str(), 0, err_);
    EXPECT_EQ(Text(err_), "");
    return messages_.Report();
  }
  void Create_With_Shipped_Words() {
    std::filesystem::copy_file(kelm::test::BinaryDir() + "/KELM.CWD", dir_ + "/KELM.CWD",
                               std::filesystem::copy_options::overwrite_existing);
    Run("CREATE");
  }
  static int Reads(const std::vector<std::string>& report) {
    int n = 0;
    for (const std::string& l : report) n += l.find("\tReading") != std::string::npos;
    return n;
  }
  void TearDown() override {
    HostSession::TearDown();
    plat::SetModuleFolder("");
  }

  // The numbers of the messages a query finds (their subjects begin "ItemN").
  std::set<int> Found(const std::string& query) {
    err_[0] = '\0';
    std::set<int> items;
    for (const std::string& name : kelm::e2e::Found_Locations(query, err_)) {
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const size_t at = lower.rfind("item");
      if (at == std::string::npos || at + 4 >= lower.size() || !std::isdigit(static_cast<unsigned char>(lower[at + 4])))
        ADD_FAILURE() << "not a message of the test: " << name;
      else
        items.insert(lower[at + 4] - '0');
    }
    // An empty result says so.
    if (items.empty() && Text(err_) == " No references satisfied your search terms") err_[0] = '\0';
    EXPECT_EQ(Text(err_), "") << query;
    err_[0] = '\0';
    return items;
  }

  std::string dir_;
};

TEST_P(MailHeaderSearch, InTestsTheHeaderParagraphs) {
  const struct {
    const char* query;
    std::set<int> found;
  } cases[] = {
      {"castro", {0, 1, 2, 3, 4, 5}},
      {"(castro in from)", {0, 5}},
      {"(castro in \"to\")", {3}},
      {"(castro in cc)", {4}},
      {"(castro in subject)", {2}},
      {"(maria in from)", {3}},
      {"(maria in \"to\")", {2}},
      {"(harbour in subject)", {0}},
      {"(harbour in from)", {}},
      {"(ann in \"to\")", {0, 4}},
      {"(bob in \"to\")", {1, 5}},
  };
  ASSERT_NO_FATAL_FAILURE(Create_With_Shipped_Words());
  for (const auto& c : cases) EXPECT_EQ(Found(c.query), c.found) << c.query;
}

// An index created while "from" and "to" were common words keeps working
// with the new list beside it: updates read nothing again, its searches
// answer as they did; REINDEX makes the header names words.
TEST_P(MailHeaderSearch, AnIndexMadeWithTheOldCommonWordsKeepsWorking) {
  kelm::test::WriteFile(dir_ + "/KELM.CWD", "THE AND OF FROM TO\r\n");
  Run("CREATE");
  const std::set<int> all = {0, 1, 2, 3, 4, 5};
  EXPECT_EQ(Found("(castro in from)"), all);  // a common word is no test at all
  std::filesystem::copy_file(kelm::test::BinaryDir() + "/KELM.CWD", dir_ + "/KELM.CWD",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(Reads(Run("UPDATE")), 0);
  EXPECT_EQ(Found("(castro in from)"), all);
  EXPECT_EQ(Found("(harbour in subject)"), std::set<int>{0});
  EXPECT_EQ(Reads(Run("REINDEX")), 6);
  EXPECT_EQ(Found("(castro in from)"), (std::set<int>{0, 5}));
  EXPECT_EQ(Found("(castro in \"to\")"), std::set<int>{3});
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, MailHeaderSearch,
                         ::testing::Values(Road::kPst, Road::kDbx, Road::kMbox, Road::kEml),
                         [](const ::testing::TestParamInfo<Road>& i) {
                           switch (i.param) {
                             case Road::kPst: return std::string("Pst");
                             case Road::kDbx: return std::string("OutlookExpress");
                             case Road::kMbox: return std::string("Mbox");
                             case Road::kEml: return std::string("Eml");
                           }
                           return std::string("Road");
                         });

}  // namespace
