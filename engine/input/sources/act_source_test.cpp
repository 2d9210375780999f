#include "engine/input/sources/act_source.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/files/paths.h"
#include "engine/input/dispatch/document_time_stamp.h"
#include "engine/input/line_layer.h"
#include "engine/input/memory_image.h"
#include "platform/fs/path_resolve.h"
#include "platform/win/module_loader.h"
#include "tests/support/input_fixture.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

namespace fs = std::filesystem;

// The stand-in provider in a module folder of its own, and an index folder
// whose KELM.ACT names one database.
class ActSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    modules_ = test::MakeTempDir("actmod");
    index_ = test::MakeTempDir("actidx");
    test::WriteFile(index_ + "/KELM.ACT", "[C:\\act\\crm.dbf]\r\nUID=ann\r\nPW=secret\r\nFields=25 67 3\r\n");
    Path_Set_Index_Folder(test::WinPath(index_) + "\\");
    plat::SetModuleFolder(modules_);
    // The test opens the very file the source is to load, so both share one library image and what
    // is set up here is what the source meets.
    const std::string lib = modules_ + "/libKELMACT.so";
    fs::copy_file(test::BinaryDir() + "/libkelmact_standin.so", lib);
    standin_ = dlopen(lib.c_str(), RTLD_NOW);
    ASSERT_NE(standin_, nullptr) << dlerror();
    Fn<void (*)()>("actstandin_reset")();
    Fn<void (*)(int32_t, const char*)>("actstandin_add_field")(25, "Company");
    Fn<void (*)(int32_t, const char*)>("actstandin_add_field")(67, "City");
    Fn<void (*)(int32_t, const char*)>("actstandin_add_field")(3, "Phone");
  }
  // The order matters: the document and the provider are let go while the library is still loaded.
  // The null check covers a SetUp that failed early, since TearDown runs then too.
  void TearDown() override {
    if (Rdr().document_open) Line_Close_Document();
    Act_Unload_Provider();
    plat::SetModuleFolder("");
    if (standin_) dlclose(standin_);
  }
  template <class F>
  F Fn(const char* name) {
    return reinterpret_cast<F>(dlsym(standin_, name));
  }
  void Configure(bool multi_user, const char* user, const char* password, bool open_fails = false,
                 bool installed = true) {
    Fn<void (*)(int, const char*, const char*, int, int)>("actstandin_configure")(multi_user, user, password,
                                                                                   open_fails, installed);
  }
  // Values and history entries belong to the contact added last, so the order of these calls
  // shapes the test data.
  void Contact(const char* id) { Fn<void (*)(const char*)>("actstandin_add_contact")(id); }
  void Value(int32_t field, const char* value) { Fn<void (*)(int32_t, const char*)>("actstandin_set_value")(field, value); }
  void History(double date, int32_t type, const char* regarding, const char* attachment = "") {
    Fn<void (*)(double, int32_t, const char*, const char*)>("actstandin_add_history")(date, type, regarding, attachment);
  }
  std::string Log() { return Fn<const char* (*)()>("actstandin_log")(); }
  std::string Open(ShortString& error) {
    Act_Open_Database("C:\\act\\crm.dbf", error);
    return error.str();
  }
  // The text of the current contact, shown.
  std::string Text() {
    TMemoryImageOfDocument image;
    ShortString title;
    if (!Act_Build_Record_Text(image, title)) return "<false>";
    // The bytes are copied out before the image is cleared, and their length is explicit because
    // the text can hold zero bytes.
    std::string s(reinterpret_cast<const char*>(image.bytes), static_cast<size_t>(image.length));
    MemImage_Clear(image);
    return title.str() + "|" + test::ShowBytes(s);
  }

  std::string modules_, index_;
  void* standin_ = nullptr;
};

// The cases sit on the edges of the three number ranges and just outside them, where a wrong bound
// would read past a table.
TEST(ActSource, HistoryTypeNames) {
  const struct {
    int32_t type;
    const char* name;
  } cases[] = {{0, "Call Attempted"}, {17, "Call Left Message"}, {18, ""}, {30, ""}, {50, "Fax Sent"},
               {57, "Closed/Won Sale"}, {58, "Lost Sale"}, {59, ""}, {100, "Note"}, {102, "E-mail"},
               {103, ""}, {-1, ""}};
  for (const auto& c : cases) EXPECT_STREQ(Act_History_Type_Name(c.type), c.name) << c.type;
}

TEST(ActSource, VariantTexts) {
  KelmActVariant v{};
  EXPECT_EQ(Act_Variant_Text(v), "");
  v.type = KELMACT_NULL;
  EXPECT_EQ(Act_Variant_Text(v), "");
  v.type = KELMACT_INTEGER;
  v.integer = -42;
  EXPECT_EQ(Act_Variant_Text(v), "-42");
  v.type = KELMACT_DATE;
  const struct {
    double date;
    const char* shown;
  } dates[] = {{45306.75, "Jan 15 2024 06:00:00 pm"},  // 2024-01-15 18:00
               {2.0, "Jan 01 1900 12:00:00 am"},
               {36526.0 + 0.5, "Jan 01 2000 12:00:00 pm"},
               {36585.0 + 1.0 / 86400.0, "Feb 29 2000 12:00:01 am"}};
  // Midnight and noon must both show as 12, a leap day must survive, and a fraction of one second
  // must round back to exactly that second.
  for (const auto& d : dates) {
    v.date = d.date;
    EXPECT_EQ(Act_Variant_Text(v), d.shown) << d.date;
  }
}

TEST_F(ActSourceTest, TheServersFailuresGiveTheirTexts) {
  ShortString error;
  Configure(false, "", "", false, false);
  EXPECT_EQ(Open(error), "ACT not installed on this machine");
  Configure(false, "", "", true);
  EXPECT_EQ(Open(error), "ACT database failed to open");
  Configure(true, "ann", "other");  // the server's password is another
  EXPECT_EQ(Open(error), "ACT UserID and Password are not valid");
  Configure(true, "ann", "secret");
  EXPECT_EQ(Open(error), "");  // a failed open is tried again
  // The first attempt leaves no entry, as no object was created. The two failed opens each end in
  // a close, and the successful one stays open.
  const std::string log =
      "create;open:C:\\act\\crm.dbf;close;"                            // failed to open
      "create;open:C:\\act\\crm.dbf;validate:ann/secret;close;"        // refused
      "create;open:C:\\act\\crm.dbf;validate:ann/secret;";
  EXPECT_EQ(Log(), log);
  EXPECT_EQ(Open(error), "");  // open already with that user: nothing more
  EXPECT_EQ(Log(), log);
}

TEST_F(ActSourceTest, ASingleUserDatabaseOpensWithoutValidation) {
  ShortString error;
  Configure(false, "", "");
  EXPECT_EQ(Open(error), "");
  // No validate entry appears, although the settings file names a user and password.
  EXPECT_EQ(Log(), "create;open:C:\\act\\crm.dbf;");
  // Without a provider module the source is not installed.
  Act_Unload_Provider();
  // The index folder holds no library. The unload above is needed, as a provider already loaded
  // would be used again.
  plat::SetModuleFolder(index_);
  EXPECT_EQ(Open(error), "ACT not installed on this machine");
}

TEST_F(ActSourceTest, AContactsTextHoldsItsFieldsThenItsHistory) {
  Configure(false, "", "");
  Contact("C1");
  Value(26, "Ann Smith");
  Value(25, "Acme");
  Value(3, "555-0101");
  History(45306.75, 57, "big order\nsigned", "contract.doc");
  // Type 30 has no name, so its history line ends right after the three blanks.
  History(45307.0, 30, "nothing");
  Contact("C2");  // no field has a value
  Value(26, std::string(200, 'N').c_str());
  ShortString error;
  ASSERT_EQ(Open(error), "");
  ASSERT_TRUE(Act_First_Contact());
  // City has no value and leaves no line. The others keep the order of the settings file, and the
  // line feed in the history text shows as a zero byte.
  EXPECT_EQ(Text(),
            "Ann Smith|Company: Acme{14}Phone: 555-0101{14}{14}"
            "{14}------{13}Jan 15 2024 06:00:00 pm   Closed/Won Sale{13}big order{0}signed{13}Attachment: contract.doc{13}"
            "{14}------{13}Jan 16 2024 12:00:00 am   {13}nothing{13}");
  ASSERT_TRUE(Act_Next_Contact());
  EXPECT_EQ(Text(), std::string(150, 'N') + "|{14}");
  // Stepping past the last contact still succeeds as a call; only the end test shows that the walk
  // is over.
  ASSERT_TRUE(Act_Next_Contact());
  EXPECT_TRUE(Act_At_End());
  EXPECT_EQ(Text(), "<false>");  // the view reports an error past the end
}

TEST_F(ActSourceTest, AContactDocumentOpensByItsName) {
  Configure(false, "", "");
  Contact("C1");
  Value(26, "Ann Smith");
  Contact("C2");
  Value(26, "Bob Jones");
  Value(67, "Leeds");
  ASSERT_TRUE(test::OpenForTest(ShortString(Act_Document_Name("C:\\act\\crm.dbf", "C2")), kFmtAct, 0));
  EXPECT_EQ(Rdr().DocumentTitle.str(), "Bob Jones");
  // One code 14 ends the field line and the second ends the field block; this contact has no
  // history.
  const std::string text = "City: Leeds\x0E\x0E";
  EXPECT_EQ(Rdr().DocumentSize, static_cast<int32_t>(text.size()));
  TMemoryImageOfDocument image;
  MemImage_Append_String(image, text);
  EXPECT_EQ(Browse_Document_Time_Stamp(), Act_Text_Stamp(image));
  MemImage_Clear(image);
  std::string read;
  for (int c : test::ReadCodes()) read += static_cast<char>(c);
  EXPECT_NE(test::ShowBytes(read).find("City: Leeds"), std::string::npos) << test::ShowBytes(read);
  Line_Close_Document();
  EXPECT_NE(Log().find("goto:C2;"), std::string::npos) << Log();
  // An identifier the database does not hold does not open.
  Rdr().Format = kFmtAct;
  // A nonzero result means the document did not open.
  EXPECT_NE(Line_Open_Document(ShortString(Act_Document_Name("C:\\act\\crm.dbf", "C9"))), 0);
  Line_Close_Document();
}

TEST_F(ActSourceTest, TheStampCoversTheWholeText) {
  TMemoryImageOfDocument a, b;
  std::string text(40000, 'x');
  MemImage_Append_String(a, text);
  // Only the last of 40000 bytes differs, so a stamp taken over just the beginning would come out
  // equal.
  text[39999] = 'y';
  MemImage_Append_String(b, text);
  EXPECT_NE(Act_Text_Stamp(a), 0);
  EXPECT_NE(Act_Text_Stamp(a), Act_Text_Stamp(b));
  MemImage_Clear(a);
  MemImage_Clear(b);
}

}  // namespace
}  // namespace kelm
