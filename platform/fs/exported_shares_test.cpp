/*
 * Checks the two parsers on fixed texts, then the whole lookup against real files. The parser
 * tests need nothing from the machine. The last test writes a small configuration and a shell
 * script that plays the part of the `net` program, and points the process-wide settings at them.
 * It must put those settings back at the end, because they outlast the test.
 */
#include "platform/fs/exported_shares.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace kelm::plat {
namespace {

// An smb.conf as Samba's own tools read it: comments, continued lines,
// parameter names in any case and spacing, and the shares Windows clients do
// not see in an enumeration.
constexpr char kConf[] =
    "# global settings\r\n"
    "[global]\r\n"
    "   workgroup = WORK\r\n"
    "   NetBIOS_Name = filebox\r\n"
    "[homes]\r\n"
    "   path = /home\r\n"
    "[printers]\r\n"
    "   path = /var/spool/samba\r\n"
    "[Docs]\r\n"
    "   comment = the documents\r\n"
    "   path = /srv/docs\r\n"
    "; a printer under its own name\r\n"
    "[laser]\r\n"
    "   path = /var/spool/laser\r\n"
    "   printable = yes\r\n"
    "[admin$]\r\n"
    "   path = /srv/admin\r\n"
    "[quiet]\r\n"
    "   path = /srv/quiet\r\n"
    "   browseable = no\r\n"
    "[off]\r\n"
    "   path = /srv/off\r\n"
    "   available = false\r\n"
    "[nopath]\r\n"
    "   comment = none\r\n"
    "[relative]\r\n"
    "   path = srv/rel\r\n"
    "[Mail Archive]\r\n"
    "   path = /srv/\\\r\n"
    "mail\r\n"
    "[byname]\r\n"
    "   path = /export/%S\n";

TEST(ExportedShares, TheDiskSharesOfTheConfiguration) {
  std::string server;
  const auto shares = ParseSambaConfig(kConf, &server);
  // The text spells the key "NetBIOS_Name", so this also covers the matching without case and
  // underscores.
  EXPECT_EQ(server, "filebox");
  // "/srv/mail" comes from a path continued over two lines that end in CRLF, and "/export/byname"
  // from "%S". The order is that of the text.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Docs", "/srv/docs"}, {"Mail Archive", "/srv/mail"}, {"byname", "/export/byname"}};
  ASSERT_EQ(shares.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(shares[i].name, want[i].first);
    EXPECT_EQ(shares[i].path, want[i].second);
  }
}

TEST(ExportedShares, TheUsersharesOfNetUsershareInfo) {
  // [broken] has no path line, so two of the three entries remain.
  const auto shares = ParseUsershareInfo(
      "[music]\npath=/home/ann/Music\ncomment=\nusershare_acl=Everyone:R,\nguest_ok=n\n\n"
      "[broken]\ncomment=no path\n\n"
      "[pics]\npath=/home/ann/Pictures\ncomment=x\n");
  ASSERT_EQ(shares.size(), 2u);
  EXPECT_EQ(shares[0].name, "music");
  EXPECT_EQ(shares[0].path, "/home/ann/Music");
  EXPECT_EQ(shares[1].name, "pics");
  EXPECT_EQ(shares[1].path, "/home/ann/Pictures");
}

// What the machine exports, from the configuration file and the program the
// settings name; a usershare that the configuration already names is not
// listed twice; neither present: no such service.
TEST(ExportedShares, ConfigurationAndUsersharesTogetherOrNothing) {
  const std::string dir = test::MakeTempDir("samba");
  const std::string conf = dir + "/smb.conf", net = dir + "/net";
  test::WriteFile(conf, "[global]\n[docs]\npath=/srv/docs\n");
  // The script answers only to the exact arguments "-s <conf> usershare info" and fails otherwise,
  // so a change in how ExportedShares calls the program shows up as a missing "music".
  test::WriteFile(net,
                  "#!/bin/sh\n[ \"$1 $2 $3 $4\" = \"-s " + conf +
                      " usershare info\" ] || exit 1\n"
                      "printf '[DOCS]\\npath=/elsewhere\\n\\n[music]\\npath=/home/ann/Music\\n'\n");
  // FindProgram accepts only a file that may be executed.
  ASSERT_EQ(chmod(net.c_str(), 0700), 0);
  struct Case {
    std::string conf, net;
    std::vector<std::string> names;  // empty: no service
    bool service;
  } cases[] = {
      {conf, net, {"docs", "music"}, true},
      {conf, dir + "/missing-net", {"docs"}, true},
      {dir + "/missing.conf", dir + "/missing-net", {}, false},
  };
  for (const Case& c : cases) {
    SetSambaConfig(c.conf, c.net);
    const auto got = ExportedShares();
    ASSERT_EQ(got.has_value(), c.service) << c.conf;
    if (!got) continue;
    // The configuration sets no "netbios name", so the name has to come from the host.
    EXPECT_FALSE(got->server.empty());
    std::vector<std::string> names;
    for (const auto& s : got->shares) names.push_back(s.name);
    EXPECT_EQ(names, c.names) << c.net;
  }
  // Empty texts bring back the environment or the defaults for tests that run later in this
  // process.
  SetSambaConfig("", "");
  std::remove(net.c_str());
  std::remove(conf.c_str());
}

}  // namespace
}  // namespace kelm::plat
