/*
 * Checks the rendering of cabinet records to text and the mail system on top of it, against
 * cabinets that BuildFcabinet makes. The sample messages of the Kind functions serve both groups
 * of tests. The CimRender tests compare rendered texts and dates directly; the CimSystem tests log
 * on through the fixture, list headers and read codes, so they see a text after ReadChar has
 * mapped it. The record positions reported by the builder are what keys and sizes are compared
 * with.
 */
#include "mailstore/systems/compuserve_mail_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "mailstore/files/fcabinet_file.h"
#include "mailstore/mail_key.h"
#include "mailstore/test_support/fcabinet_builder.h"
#include "platform/fs/dos_time.h"
#include "mailstore/test_support/system_walk.h"
#include "tests/support/test_env.h"

namespace kelm::mail {
namespace {

using test::CimMessage;

// The seconds are even in the dates packed here because a DOS time counts them in steps of two.
const int32_t kDate = static_cast<int32_t>(plat::PackDosTime({2006, 3, 7, 14, 5, 8}));

// Three of the four recipients share the address 70000,2, so the "To:" text keeps only Bob and Cy.
// With no folder set, the record is listed in "In Basket".
CimMessage Kind1() {
  CimMessage m;
  m.kind = 1;
  m.date = kDate;
  m.subject = "Harbour survey";
  m.sender_name = "Ann Smith";
  m.sender_address = "70000,1";
  m.a = "Extra A";
  m.recipients = {{"Bob", "70000,2"}, {"Bob at home", "70000,2"}, {"Cy", "70000,3"}, {"Bob again", "70000,2"}};
  m.bodies = {"quokka count\r\nline two\r\n"};
  return m;
}

// The forum sample has no recipients; p and q make the line "Section 4 Sailing" where the other
// kinds have "To:". Its hour 0 must come out as 12 AM.
CimMessage Kind2() {
  CimMessage m;
  m.kind = 2;
  m.folder = "Forums";
  m.date = static_cast<int32_t>(plat::PackDosTime({2001, 12, 25, 0, 30, 0}));
  m.subject = "Forum note";
  m.sender_name = "Dee";
  m.sender_address = "71000,9";
  m.b = "Extra B";
  m.p = "Section 4";
  m.q = "Sailing";
  m.bodies = {"wombat soundings"};
  return m;
}

// The empty second part line leaves no blank line in the text, and the three bodies follow one
// another with nothing put between them. Hour 12 must stay 12 and be PM.
CimMessage Kind9() {
  CimMessage m;
  m.kind = 9;
  m.date = static_cast<int32_t>(plat::PackDosTime({1999, 7, 1, 12, 5, 8}));
  m.subject = "Parts";
  m.sender_name = "Eve";
  m.sender_address = "72000,1";
  m.a = "A";
  m.part_lines = {"first.txt", "", "third.txt"};
  m.recipients = {{"Fay", "73000,1"}};
  m.bodies = {"part one\r\n", "part two\r\n", "part three"};
  return m;
}

// Renders the message as the only record of a new cabinet. The checks are EXPECTs because an
// ASSERT cannot stand in a function that returns a value; after a failure the comparison by the
// caller still runs.
std::string Render(const CimMessage& m) {
  const std::string path = kelm::test::MakeTempDir("cim") + "/FCABINET.DAT";
  kelm::test::WriteFile(path, test::BuildFcabinet({m}));
  FcabReader r;
  EXPECT_TRUE(r.Open(path));
  std::string text;
  FcabRecord rec;
  EXPECT_TRUE(RenderFcabMessage(r, kFcabFirstRecord, &text, &rec));
  return text;
}

// With one address for all, nothing may follow Bob, not even a line end. The cleared a shows that
// an empty extra text leaves out its line as well.
CimMessage SameAddresses() {
  CimMessage m = Kind1();
  m.a.clear();
  m.recipients = {{"Bob", "70000,2"}, {"Bob at home", "70000,2"}, {"Bob at work", "70000,2"}};
  m.bodies = {"x"};
  return m;
}

TEST(CimRender, GoldenTextsOfTheMessageKinds) {
  struct Case {
    const char* what;
    CimMessage m;
    std::string text;
  };
  // The literals are broken after \x0E because a hex escape takes in every hex digit that follows:
  // with "Date" joined on, its "Da" would be read as part of the number.
  const Case cases[] = {
      {"mail, recipients of the first's address left out", Kind1(),
       "From: Ann Smith 70000,1\x0E" "Date: Mar 07, 2006,  02:05:08 PM\x0E" "To: Bob 70000,2\r\nCy 70000,3\x0E"
       "Subject: Harbour survey\x0E\r\nExtra A\x0E\r\nquokka count\r\nline two\r\n"},
      {"three recipients of one address, one line", SameAddresses(),
       "From: Ann Smith 70000,1\x0E" "Date: Mar 07, 2006,  02:05:08 PM\x0E" "To: Bob 70000,2\x0E"
       "Subject: Harbour survey\x0E\r\nx"},
      {"forum message", Kind2(),
       "From: Dee 71000,9\x0E" "Date: Dec 25, 2001,  12:30:00 AM\x0E" "Section 4 Sailing\x0E" "Subject: Forum note\x0E\r\n"
       "Extra B\x0E\r\nwombat soundings"},
      {"parts with their lines", Kind9(),
       "From: Eve 72000,1\x0E" "Date: Jul 01, 1999,  12:05:08 PM\x0E" "To: Fay 73000,1\x0E" "Subject: Parts\x0E\r\n"
       "A\r\nfirst.txt\r\nthird.txt\x0E\r\npart one\r\npart two\r\npart three"},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.m), c.text) << c.what;
}

// Covers the 12-hour clock before noon and at noon itself; a date of 0 gives an empty text.
TEST(CimRender, DateTexts) {
  EXPECT_EQ(FcabDateText(static_cast<int32_t>(plat::PackDosTime({2006, 1, 5, 10, 20, 30}))), "Jan 05, 2006,  10:20:30 AM");
  EXPECT_EQ(FcabDateText(static_cast<int32_t>(plat::PackDosTime({2006, 1, 5, 12, 0, 0}))), "Jan 05, 2006,  12:00:00 PM");
  EXPECT_EQ(FcabDateText(0), "");
}

TEST(CimRender, ARecordCutByTheEndOfTheFileKeepsItsEnd) {
  CimMessage m = Kind1();
  m.bodies = {std::string(300, 'x')};
  // "Extra A" has an x of its own, which would make the count below 201. The body ends the record,
  // so cutting 100 bytes off the file leaves 200 of its 300.
  m.a.clear();
  const std::string path = kelm::test::MakeTempDir("cim") + "/FCABINET.DAT";
  const std::string bytes = test::BuildFcabinet({m});
  kelm::test::WriteFile(path, bytes.substr(0, bytes.size() - 100));
  FcabReader r;
  ASSERT_TRUE(r.Open(path));
  std::string text;
  FcabRecord rec;
  ASSERT_TRUE(RenderFcabMessage(r, kFcabFirstRecord, &text, &rec));
  EXPECT_EQ(text.substr(text.size() - 3), "xx\x1A");
  EXPECT_EQ(std::count(text.begin(), text.end(), 'x'), 200);
}

// Each test gets its own directory and a system not yet logged on. Logon writes the cabinet first,
// and positions_ receives one position per record in the order given, deleted ones included, so
// its indexes match those of the list passed in.
class CimSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelm::test::MakeTempDir("cim");
    system_ = NewCompuServeMailSystem(kCompuServe);
  }
  bool Logon(const std::vector<CimMessage>& records) {
    kelm::test::WriteFile(dir_ + "/FCABINET/FCABINET.DAT", test::BuildFcabinet(records, &positions_));
    settings_.Dir = dir_;
    return system_->Logon(settings_);
  }
  std::vector<TMailHeader> List(const std::string& folder) { return test::ListFolder(*system_, "", folder, true); }
  std::string ReadAll() { return test::ReadAllCodes(*system_); }
  std::string dir_;
  TMailSettings settings_;
  std::vector<uint32_t> positions_;
  std::unique_ptr<TMailSystem> system_;
};

TEST_F(CimSystem, FoldersAreListedOnceAndDeletedRecordsNowhere) {
  CimMessage deleted = Kind1();
  deleted.flags = kFcabDeleted;
  deleted.folder = "Trash only";
  CimMessage other = Kind1();
  other.kind = 5;  // not a message
  other.folder = "Other";
  // Records 0, 3 and 5 lie in "In Basket" and record 1 in "Forums"; record 2 is deleted and record
  // 4 is no message. That makes three headers, one header, and four under the empty folder name.
  ASSERT_TRUE(Logon({Kind1(), Kind2(), deleted, Kind9(), other, Kind1()}));
  auto list = system_->GetFolderList();
  std::vector<std::string> names;
  for (int i = 0; i < list->Count(); ++i) names.push_back(list->GetFolder(i)->Name + "|" + list->GetFolder(i)->Path);
  EXPECT_EQ(names, (std::vector<std::string>{"In Basket|", "Forums|"}));

  const auto basket = List("In Basket");
  ASSERT_EQ(basket.size(), 3u);
  EXPECT_EQ(basket[0].DocName.substr(0, 20), "CIM: Harbour survey ");
  EXPECT_EQ(TMailSystem::ExtractDocKey(basket[0].DocName), "0000000C");
  EXPECT_EQ(TMailSystem::ExtractDocKey(basket[1].DocName), Hex8(positions_[3]));
  EXPECT_EQ(basket[0].Date, kDate);
  // The size is the distance from one record's start to the next, less the fixed overhead.
  EXPECT_EQ(basket[0].Size, static_cast<int32_t>(positions_[1] - positions_[0] - kFcabRecordOverhead));
  EXPECT_FALSE(basket[0].IsAttachment);
  EXPECT_EQ(List("Forums").size(), 1u);
  EXPECT_EQ(List("").size(), 4u);  // every folder
  EXPECT_TRUE(List("Trash only").empty());

  // The deleted record does not open.
  int32_t size = 0, date = 0;
  EXPECT_FALSE(system_->OpenMessage(TMailSystem::MakeDocName("CIM: x", Hex8(positions_[2])), size, date));
  // A record that is no message is refused even though its position is right.
  EXPECT_FALSE(system_->OpenMessage(TMailSystem::MakeDocName("CIM: x", Hex8(positions_[4])), size, date));
  // 0x0D lies one byte past the start of the first record, 0x0C.
  EXPECT_FALSE(system_->OpenMessage(TMailSystem::MakeDocName("CIM: x", "0000000D"), size, date));  // no marker
  // "G" is no hex digit, so this key fails before the file is read.
  EXPECT_FALSE(system_->OpenMessage(TMailSystem::MakeDocName("CIM: x", "0000000G"), size, date));
  ASSERT_TRUE(system_->OpenMessage(basket[0].DocName, size, date));
  EXPECT_EQ(size, basket[0].Size);
  EXPECT_EQ(date, kDate);
  const std::string codes = ReadAll();
  EXPECT_EQ(codes.substr(0, 24), "From: Ann Smith 70000,1\x0E");
  // A carriage return gives code 0 and a line feed 13. The length 25 is spelled out because the
  // literal holds zero bytes, and the string would otherwise end at the first.
  EXPECT_NE(codes.find(std::string("quokka count\0\rline two\0\r\x1A", 25)), std::string::npos);
}

TEST_F(CimSystem, AtSignsEscapeTheCharacterAfterThem) {
  CimMessage m = Kind2();
  m.bodies = {std::string("a@@b@bc@\nd\n\ne@", 14)};
  ASSERT_TRUE(Logon({m}));
  int32_t size = 0, date = 0;
  ASSERT_TRUE(system_->OpenMessage(List("")[0].DocName, size, date));
  const std::string codes = ReadAll();
  // "@@" one at sign, "@b" nothing, "@" LF a raw LF; LF LF 13 14; the final
  // "@" nothing, then the end.
  const std::string want("a@b\0c\nd\r\x0E" "e\0\x1A", 12);
  // Guards the subtraction below, which would wrap round if fewer codes came back.
  ASSERT_GE(codes.size(), want.size());
  // The codes begin with the header lines, so only the last 12 are compared.
  EXPECT_EQ(codes.substr(codes.size() - want.size()), want);
  // Reading on after the end gives the end once more.
  TMailReadState st{};
  EXPECT_EQ(system_->ReadChar(st), KELMU_CODE_END);
}

TEST_F(CimSystem, ALengthFromTheFileEndsTheWalk) {
  CimMessage wrapped = Kind1();
  wrapped.length = 0xFFFFFFC8u;  // -56: would lead back onto itself
  ASSERT_TRUE(Logon({Kind1(), wrapped, Kind1()}));
  // The record with the odd length is itself still listed, but the one after it is out of reach:
  // two of three.
  EXPECT_EQ(List("").size(), 2u);
  EXPECT_EQ(system_->GetFolderList()->Count(), 1);
}

// One system_ object goes through all three tries, so a failed Logon must leave it ready for
// another.
TEST_F(CimSystem, AForeignOrMissingCabinetFailsTheLogon) {
  settings_.Dir = dir_;
  EXPECT_FALSE(system_->Logon(settings_));
  kelm::test::WriteFile(dir_ + "/FCABINET/FCABINET.DAT", "FCAX and more");
  EXPECT_FALSE(system_->Logon(settings_));
  kelm::test::WriteFile(dir_ + "/fcabinet/fcabinet.dat", test::BuildFcabinet({Kind1()}));
  std::filesystem::remove_all(dir_ + "/FCABINET");
  EXPECT_TRUE(system_->Logon(settings_));  // names resolve without regard to case
  EXPECT_EQ(List("").size(), 1u);
}

}  // namespace
}  // namespace kelm::mail
