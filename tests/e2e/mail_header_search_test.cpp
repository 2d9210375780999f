// Searches within the header lines of mail, on every road mail comes in by
// (.pst through the messaging layer, an Outlook Express folder file, an
// internet mailbox, .eml files, .msg files): "w IN from", "w IN "to"",
// "w IN cc" and "w IN subject" find exactly the messages whose header holds
// w, though w also stands in other headers and in bodies. The programs write
// a field search as the header's paragraph (FIELD 1 From, 2 To, 3 CC,
// 4 Subject on every road), which body lines that begin "To ", "From:" or
// "Subject" cannot take; Python's email package, reading the same messages,
// says which messages' headers hold a word. The index is created with the
// common words the engine ships, as the programs' indexes are.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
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
    // Body lines that begin with a header's name are body.
    {{"Eve Stone", "eve@example.com"}, {"Dan Frost", "dan@example.com"}, "", "Item6 decoys",
     "To be honest, Ann thinks Maria is right.\r\nFrom: Castro, with thanks\r\n\r\n"
     "Subject matter: harbour budget for Bob"},
    {{"Dan Frost", "dan@example.com"}, {"Eve Stone", "eve@example.com"}, "", "Item7 more",
     "To Frank Castro and Lopez\r\n\r\nTo: Ann Archer\r\n\r\nCc: Castro Copy\r\n\r\nSubject: minutes"},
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

enum class Road { kPst, kDbx, kMbox, kEml, kMsg };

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
      case Road::kMsg:
        ASSERT_NO_FATAL_FAILURE(WriteMsgFiles(dir_ + "/mail"));
        cfg = "Version 6\r\nNAME Mail\r\nFORMATS ASCII MSG\r\nMSG mail\\*.MSG\r\n";
        break;
    }
    kelm::test::WriteFile(dir_ + "/KELM.CFG", cfg);
    plat::SetModuleFolder(kelm::test::BinaryDir());
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }

  // The messages as Outlook message files, written with the layout of the
  // committed .msg fixtures and libgsf's compound-file writer.
  static void WriteMsgFiles(const std::string& folder) {
    std::filesystem::create_directories(folder);
    std::string script =
        "import os, struct, subprocess, sys, tempfile, shutil\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "import make_unicode_msg as m\n"
        "def one(path, subject, body, sender, to, cc, recipients):\n"
        "    streams, entries = m.strings({0x001A001F: 'IPM.Note', 0x0037001F: subject, 0x1000001F: body,\n"
        "                                  0x0C1A001F: sender, 0x0E04001F: to, 0x0E03001F: cc})\n"
        "    entries += m.prop(0x3FDE0003, 6, struct.pack('<I', 65001))\n"
        "    n = len(recipients)\n"
        "    streams['__properties_version1.0'] = struct.pack('<8xIIII8x', n, 0, n, 0) + entries\n"
        "    for i, r in enumerate(recipients):\n"
        "        s, e = m.strings({0x3001001F: r[0], 0x3003001F: r[1], 0x39FE001F: r[1]})\n"
        "        s['__properties_version1.0'] = bytes(8) + e + m.prop(0x0C150003, 6, struct.pack('<I', r[2]))\n"
        "        streams['__recip_version1.0_#%08X' % i] = s\n"
        "    streams['__nameid_version1.0'] = {'__substg1.0_00020102': b'', '__substg1.0_00030102': b'',\n"
        "                                      '__substg1.0_00040102': b''}\n"
        "    work = tempfile.mkdtemp()\n"
        "    try:\n"
        "        m.write(work, streams)\n"
        "        subprocess.run(['gsf', 'createole', path] + sorted(os.listdir(work)), cwd=work, check=True,\n"
        "                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n"
        "    finally:\n"
        "        shutil.rmtree(work)\n";
    const auto quoted = [](const std::string& t) {
      std::string q = "'";
      for (char c : t) {
        if (c == '\\' || c == '\'') q += '\\';
        if (c == '\r') q += "\\r";
        else if (c == '\n') q += "\\n";
        else q += c;
      }
      return q + "'";
    };
    for (const Mail& mail : kMails) {
      const std::string sender = mail.from.name.empty() ? mail.from.address : mail.from.name;
      std::string recipients = "[(" + quoted(mail.to.name) + ", " + quoted(mail.to.address) + ", 1)";
      if (!mail.cc.empty()) recipients += ", (" + quoted(mail.cc) + ", 'copy@example.com', 2)";
      recipients += "]";
      script += "one(" + quoted(folder + "/" + mail.subject.substr(0, 5) + ".msg") + ", " + quoted(mail.subject) +
                ", " + quoted(mail.body + "\r\n") + ", " + quoted(sender) + ", " + quoted(mail.to.name) + ", " +
                quoted(mail.cc) + ", " + recipients + ")\n";
    }
    const std::string py = folder + "/../write_msg.py";
    kelm::test::WriteFile(py, script);
    ASSERT_EQ(std::system(("/usr/bin/python3 " + py + " " + kelm::test::SourcePath("tests/fixtures/msg")).c_str()), 0);
    std::filesystem::remove(py);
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

// The words of each message's From, To, Cc and Subject as Python's email
// package reads the messages (lower case, split at anything not a letter or
// digit): words[header][message].
std::map<std::string, std::vector<std::set<std::string>>> PythonHeaderWords() {
  const std::string dir = kelm::test::MakeTempDir("hdrpython");
  std::string names;
  for (size_t k = 0; k < kMails.size(); ++k) {
    kelm::test::WriteFile(dir + "/" + std::to_string(k) + ".eml", Rfc822(kMails[k], "\r\n"));
    names += " " + dir + "/" + std::to_string(k) + ".eml";
  }
  kelm::test::WriteFile(dir + "/words.py",
                        "import re, sys\n"
                        "from email import policy\n"
                        "from email.parser import BytesParser\n"
                        "for path in sys.argv[1:]:\n"
                        "    m = BytesParser(policy=policy.default).parse(open(path, 'rb'))\n"
                        "    for h in ('from', 'to', 'cc', 'subject'):\n"
                        "        print(h, ' '.join(w for w in re.split(r'[^0-9a-z]+', str(m[h] or '').lower()) if w))\n");
  std::map<std::string, std::vector<std::set<std::string>>> words;
  FILE* p = popen(("/usr/bin/python3 " + dir + "/words.py" + names).c_str(), "r");
  char line[4096];
  while (p && fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    std::string header, w;
    in >> header;
    std::set<std::string> set;
    while (in >> w) set.insert(w);
    words[header].push_back(set);
  }
  EXPECT_EQ(p ? pclose(p) : -1, 0);
  std::filesystem::remove_all(dir);
  return words;
}

// "w IN header" as the programs write it: the header's paragraph.
const struct {
  const char* header;
  int paragraph;
} kFields[] = {{"from", 1}, {"to", 2}, {"cc", 3}, {"subject", 4}};

// Words of names, subjects and bodies; each stands in a header of one
// message and a body line beginning with another header's name.
const char* const kWords[] = {"castro", "maria", "ann", "bob", "harbour", "frank", "lopez", "budget",
                              "copy",   "eve",   "dan", "minutes", "archer", "stone"};

TEST_P(MailHeaderSearch, FieldSearchesFindTheHeadersPythonReads) {
  const auto words = PythonHeaderWords();
  ASSERT_EQ(words.size(), 4u);
  ASSERT_NO_FATAL_FAILURE(Create_With_Shipped_Words());
  EXPECT_EQ(Found("castro"), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  // Every message has its From paragraph: the search of a date range alone.
  EXPECT_EQ(Found("(FIELD 1 (from))"), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  for (const auto& field : kFields) {
    const std::vector<std::set<std::string>>& per_message = words.at(field.header);
    ASSERT_EQ(per_message.size(), kMails.size());
    for (const char* w : kWords) {
      std::set<int> want;
      for (size_t k = 0; k < per_message.size(); ++k)
        if (per_message[k].count(w)) want.insert(static_cast<int>(k));
      const std::string query = "(FIELD " + std::to_string(field.paragraph) + " (" + w + "))";
      EXPECT_EQ(Found(query), want) << query << " (" << w << " IN " << field.header << ")";
    }
  }
  // The header's name is no hit of its own field.
  EXPECT_EQ(Found("(FIELD 1 (castro)) and (FIELD 4 (item0))"), std::set<int>{0});
  EXPECT_EQ(Found("(FIELD 3 (castro copy))"), std::set<int>{4});
}

// An index created while "from" and "to" were common words answers field
// searches as any other: they name the header by its paragraph, not by its
// name; updates read nothing again.
TEST_P(MailHeaderSearch, AnIndexMadeWithTheOldCommonWordsKeepsWorking) {
  kelm::test::WriteFile(dir_ + "/KELM.CWD", "THE AND OF FROM TO\r\n");
  Run("CREATE");
  EXPECT_EQ(Found("(FIELD 1 (castro))"), (std::set<int>{0, 5}));
  std::filesystem::copy_file(kelm::test::BinaryDir() + "/KELM.CWD", dir_ + "/KELM.CWD",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(Reads(Run("UPDATE")), 0);
  EXPECT_EQ(Found("(FIELD 1 (castro))"), (std::set<int>{0, 5}));
  EXPECT_EQ(Found("(FIELD 4 (harbour))"), std::set<int>{0});
  EXPECT_EQ(Reads(Run("REINDEX")), static_cast<int>(kMails.size()));
  EXPECT_EQ(Found("(FIELD 2 (castro))"), std::set<int>{3});
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, MailHeaderSearch,
                         ::testing::Values(Road::kPst, Road::kDbx, Road::kMbox, Road::kEml, Road::kMsg),
                         [](const ::testing::TestParamInfo<Road>& i) {
                           switch (i.param) {
                             case Road::kPst: return std::string("Pst");
                             case Road::kDbx: return std::string("OutlookExpress");
                             case Road::kMbox: return std::string("Mbox");
                             case Road::kEml: return std::string("Eml");
                             case Road::kMsg: return std::string("Msg");
                           }
                           return std::string("Road");
                         });

}  // namespace
