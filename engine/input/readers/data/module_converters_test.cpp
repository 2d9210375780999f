#include "engine/input/readers/data/module_converters.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/files/temp_files.h"
#include "engine/input/dispatch/doc_dispatch.h"
#include "platform/fs/file_ops.h"
#include "platform/win/module_loader.h"
#include "tests/support/input_fixture.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

constexpr int kHangul = 56;
constexpr int kFlash = 66;

// The converter stand-in, copied into a module folder of the test's own under
// the names the engine loads.
class ModuleConvertersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Hwp_Unload_Converter();
    Swf_Unload_Converter();
    modules_ = test::MakeTempDir("convmod");
    docs_ = test::MakeTempDir("convdocs");
    plat::SetModuleFolder(modules_);
  }
  void TearDown() override {
    if (Rdr().document_open) Line_Close_Document();
    Hwp_Unload_Converter();
    Swf_Unload_Converter();
    plat::SetModuleFolder("");
    for (void* h : standins_) dlclose(h);
  }
  // Puts the stand-in in the module folder as `file`; its calls and last
  // output are read through its own handle.
  void Install(const std::string& file) {
    const std::string lib = modules_ + "/" + file;
    std::filesystem::copy_file(test::BinaryDir() + "/libconverter_standin.so", lib);
    void* h = dlopen(lib.c_str(), RTLD_NOW);
    ASSERT_NE(h, nullptr) << dlerror();
    standins_.push_back(h);
    calls_ = reinterpret_cast<int (*)()>(dlsym(h, "standin_calls"));
    last_output_ = reinterpret_cast<const char* (*)()>(dlsym(h, "standin_last_output"));
  }
  ShortString Document(const std::string& name, const std::string& bytes) {
    test::WriteFile(docs_ + "/" + name, bytes);
    return ShortString(*plat::NativeToWin(docs_ + "/" + name));
  }
  static int16_t Open(const ShortString& path, int format) {
    Rdr().Format = static_cast<TDocumentFormat>(format);
    Rdr().Options = 0;
    const int16_t result = Line_Open_Document(path);
    if (result != 0) Line_Close_Document();
    return result;
  }
  static bool Has(const std::vector<std::string>& keys, const char* key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  }

  std::string modules_, docs_;
  std::vector<void*> standins_;
  int (*calls_)() = nullptr;
  const char* (*last_output_)() = nullptr;
};

TEST_F(ModuleConvertersTest, HangulTextIsReadFromTheModulesFileWhichIsThenDeleted) {
  Install("libKELMhangul.so");
  const ShortString doc = Document("letter.hwp", "hangul converted words\r\nsecond line\r\n");
  const std::vector<std::string> keys = test::DocumentKeys(doc, kHangul);
  EXPECT_TRUE(Has(keys, "HANGUL") && Has(keys, "CONVERTED") && Has(keys, "SECOND")) << keys.size();
  EXPECT_EQ(calls_(), 1);
  EXPECT_EQ(std::string(last_output_()), docs_ + "/letter.hwp.txt");
  EXPECT_NE(access(last_output_(), F_OK), 0);
  // The module is called on the engine's own thread only.
  EXPECT_FALSE(Doc_Can_Read_Apart(doc, kHangul));
  EXPECT_FALSE(Doc_Can_Read_Apart(doc, kFlash));
  // A conversion that fails: the document cannot be opened.
  EXPECT_EQ(Open(Document("bad.hwp", "FAIL this one"), kHangul), 1);
  EXPECT_EQ(calls_(), 2);
}

TEST_F(ModuleConvertersTest, AMissingHangulModuleIsNotLookedForAgainInTheInstance) {
  const ShortString doc = Document("letter.hwp", "hangul words\r\n");
  EXPECT_EQ(Open(doc, kHangul), 1);
  Install("libKELMhangul.so");
  EXPECT_EQ(Open(doc, kHangul), 1);
  EXPECT_EQ(calls_(), 0);
  // The instance closes (the module state goes with it): the next one finds it.
  Hwp_Unload_Converter();
  EXPECT_EQ(Open(doc, kHangul), 0);
  Line_Close_Document();
  EXPECT_EQ(calls_(), 1);
}

TEST_F(ModuleConvertersTest, AModuleWithoutTheEntryPointCountsAsMissing) {
  // The stand-in has no ConvertSwfToHtml under the Hangul name's entry, and
  // FAKEMOD has neither.
  std::filesystem::copy_file(test::BinaryDir() + "/libFAKEMOD.so", modules_ + "/libKELMhangul.so");
  std::filesystem::copy_file(test::BinaryDir() + "/libFAKEMOD.so", modules_ + "/libKELMWF.so");
  EXPECT_EQ(Open(Document("a.hwp", "text"), kHangul), 1);
  EXPECT_EQ(Open(Document("a.swf", "text"), kFlash), 1);
}

TEST_F(ModuleConvertersTest, AFlashMovieIsReadAsItsHtmlPageWhichGoesAtClose) {
  Install("libKELMWF.so");
  const ShortString movie = Document("intro.swf", "flashword <b>bold</b> frames");
  plat::FileInfo info;
  ASSERT_EQ(plat::GetFileInfo(movie.view(), &info), 0);
  ASSERT_EQ(Open(movie, kFlash), 0);
  const ShortString html = Rdr().DocumentPath;
  EXPECT_NE(html.view(), movie.view());
  EXPECT_TRUE(plat::FileExists(html.view()));
  EXPECT_EQ(static_cast<uint32_t>(Rdr().DocumentTimeStamp), info.dos_time);
  const std::vector<test::Tok> tokens = test::ReadTokens();
  Line_Close_Document();
  EXPECT_FALSE(plat::FileExists(html.view()));
  std::string words;
  for (const test::Tok& t : tokens)
    if (t.kind == kTokWord) words += t.text + " ";
  EXPECT_NE(words.find("flashword"), std::string::npos) << words;
  EXPECT_NE(words.find("frames"), std::string::npos) << words;
  EXPECT_EQ(words.find("html"), std::string::npos) << words;
  // The movie itself is left alone.
  EXPECT_TRUE(plat::FileExists(movie.view()));
}

TEST_F(ModuleConvertersTest, AFailedFlashConversionLeavesNoPageAndAMissingModuleIsLookedForAgain) {
  const ShortString movie = Document("intro.swf", "flashword");
  EXPECT_EQ(Open(movie, kFlash), 1);
  Install("libKELMWF.so");
  ASSERT_EQ(Open(movie, kFlash), 0);
  Line_Close_Document();
  EXPECT_EQ(calls_(), 1);
  EXPECT_EQ(Open(Document("bad.swf", "FAIL"), kFlash), 1);
  EXPECT_EQ(calls_(), 2);
  EXPECT_NE(access(last_output_(), F_OK), 0) << last_output_();
  // A movie that is not there is not handed to the module.
  EXPECT_EQ(Open(ShortString(*plat::NativeToWin(docs_) + "\\none.swf"), kFlash), 1);
  EXPECT_EQ(calls_(), 2);
}

}  // namespace
}  // namespace kelm
