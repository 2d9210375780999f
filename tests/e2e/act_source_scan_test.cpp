// An index folder that names ACT! databases (KELM.ACT) is filled with their
// contacts by CREATE: a stand-in provider holds two contacts, whose words are
// found and which open by name; without a provider the run says the server
// is not installed and indexes the rest.
#include <set>
#include <string>

#include "tests/e2e/source_scan_fixture.h"

namespace {

class ActSourceScan : public kelm::e2e::SourceScanTest {
 protected:
  ActSourceScan() : SourceScanTest("KELM.ACT", "[C:\\act\\crm.dbf]\r\nUID=\r\nPW=\r\nFields=25\r\n") {}

  void Use_Provider() {
    Use_Module("libkelmact_standin.so", "libKELMACT.so");
    Fn<void (*)()>("actstandin_reset")();
    Fn<void (*)(int32_t, const char*)>("actstandin_add_field")(25, "Company");
  }
  void Contact(const char* id, const char* name, const char* company) {
    Fn<void (*)(const char*)>("actstandin_add_contact")(id);
    Fn<void (*)(int32_t, const char*)>("actstandin_set_value")(26, name);
    Fn<void (*)(int32_t, const char*)>("actstandin_set_value")(25, company);
  }
};

TEST_F(ActSourceScan, ContactsAreIndexedAndOpenByName) {
  Use_Provider();
  Contact("C1", "Ann Smith", "Quokka Holdings");
  Contact("C2", "Bob Jones", "Wombat Freight");
  EXPECT_EQ(Create(), "");
  // The list shows the database as the location and the contact's name as the title.
  EXPECT_EQ(Found("quokka"), std::set<std::string>{"C:\\act\\crm.dbf"}) << Report();
  EXPECT_EQ(Title_Of_Only("quokka"), "Ann Smith");
  EXPECT_EQ(Title_Of_Only("wombat"), "Bob Jones");
  EXPECT_EQ(Found("gannets").size(), 1u);
  EXPECT_EQ(Count("ACT C:\\act\\crm.dbf\t 2 files."), 1);
  int16_t format = 0;
  EXPECT_TRUE(Opens_With_Hit("wombat", "Wombat", format));
  EXPECT_EQ(format, 61);
}

TEST_F(ActSourceScan, AnUpdateRereadsOnlyTheContactWhoseTextChanged) {
  Use_Provider();
  Contact("C1", "Ann Smith", "Quokka Holdings");
  Contact("C2", "Bob Jones", "Wombat Freight");
  EXPECT_EQ(Create(), "");
  const int read_before = Count("ACT        \tC:\\act\\crm.dbf\tReading");
  EXPECT_EQ(read_before, 2) << Report();
  Close_Find(err_);
  Close_Database(err_);
  Fn<void (*)(int32_t, const char*)>("actstandin_set_value_of")(1, "Numbat Freight");  // C2's company
  ZUD_Function("UPDATE", err_);
  EXPECT_EQ(kelm::e2e::Text(err_), "");
  EXPECT_EQ(Count("ACT        \tC:\\act\\crm.dbf\tReading") - read_before, 1) << Report();
  Open_Database(kelm::e2e::WinPath(dir_).c_str(), 0, err_);
  EXPECT_EQ(Title_Of_Only("numbat"), "Bob Jones");
  EXPECT_EQ(Found("wombat").size(), 0u);
  EXPECT_EQ(Title_Of_Only("quokka"), "Ann Smith");
}

TEST_F(ActSourceScan, WithoutTheProviderTheRunSaysItIsNotInstalled) {
  EXPECT_EQ(Create(), " ACT C:\\act\\crm.dbf ACT not installed on this machine");
  EXPECT_EQ(Count("ACT C:\\act\\crm.dbf ACT not installed on this machine"), 1);
  EXPECT_EQ(Found("gannets").size(), 1u);
}

}  // namespace
