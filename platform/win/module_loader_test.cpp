#include "platform/win/module_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/test_env.h"

namespace kelm::plat {
namespace {

namespace fs = std::filesystem;

using AnswerFn = int (*)();

// The stand-in modules are built into the folder of the test binary, which is
// also the folder of the platform library: the loader's default folder.
TEST(ModuleLoaderTest, DefaultFolderIsThePlatformLibrarysFolder) {
  // Both sides are made canonical, so symbolic links or a differently spelled path do not matter.
  EXPECT_EQ(fs::canonical(GetModuleFolder()), fs::canonical(kelm::test::BinaryDir()));
}

TEST(ModuleLoaderTest, FindsModulesUnderTheirWindowsNames) {
  // The names cover different positions in the candidate list: "FAKEMOD" matches the first,
  // libFAKEMOD.so, "FakeLower" the third, libfakelower.so, and "FAKEPLAIN" only the fourth,
  // fakeplain.so.
  const char* names[] = {"FAKEMOD.DLL", "FAKEMOD", "FAKEMOD.dll",  // libFAKEMOD.so
                         "FAKELOWER.DLL", "FakeLower",             // libfakelower.so
                         "FAKEPLAIN.DLL", "fakeplain",             // fakeplain.so
                         "C:\\Program Files\\Kelm\\FAKEMOD.DLL"};  // folder part ignored
  for (const char* name : names) {
    HMODULE m = LoadLibrary(name);
    // A fatal check, since the lines below use the handle and call through the address found in
    // it.
    ASSERT_NE(m, nullptr) << name << ": " << LastModuleError();
    auto answer = reinterpret_cast<AnswerFn>(GetProcAddress(m, "FakeMod_Answer"));
    ASSERT_NE(answer, nullptr) << name;
    EXPECT_EQ(answer(), 42);
    EXPECT_TRUE(FreeLibrary(m));
  }
}

TEST(ModuleLoaderTest, SymbolsAreBoundByExactNameFromTheModuleOnly) {
  HMODULE m = LoadLibrary("FAKEMOD.DLL");
  ASSERT_NE(m, nullptr);
  EXPECT_NE(GetProcAddress(m, "FakeMod_Alloc"), nullptr);
  EXPECT_EQ(GetProcAddress(m, "fakemod_answer"), nullptr);  // case matters
  EXPECT_EQ(GetProcAddress(m, "FakeMod_Answer@0"), nullptr);
  // dlsym does find malloc through the module's dependencies; the lookup refuses it because the
  // address lies in another loaded object.
  EXPECT_EQ(GetProcAddress(m, "malloc"), nullptr);  // the C library's, not the module's
  EXPECT_EQ(GetProcAddress(m, nullptr), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "FakeMod_Answer"), nullptr);
  FreeLibrary(m);
}

// A module in the library path is not taken from there, and a sub-folder is
// one plain name below the module folder.
TEST(ModuleLoaderTest, LoadsFromTheModuleFolderOrItsSubFolderOnly) {
  const std::string folder = kelm::test::MakeTempDir("onlyhere");
  fs::create_directories(folder + "/SUB");
  // The copy has a name that exists nowhere else, so a successful load can only have come from
  // SUB.
  fs::copy_file(kelm::test::BinaryDir() + "/libFAKEMOD.so", folder + "/SUB/libSUBMOD.so");
  SetModuleFolder(folder);
  EXPECT_EQ(LoadLibraryFromModuleFolder("FAKEMOD.DLL"), nullptr);  // beside the platform library only
  // The module lies one level down, in SUB; without a sub-folder argument the search does not
  // descend.
  EXPECT_EQ(LoadLibraryFromModuleFolder("SUBMOD.DLL"), nullptr);
  HMODULE m = LoadLibraryFromModuleFolder("SUBMOD.DLL", "SUB");
  ASSERT_NE(m, nullptr) << LastModuleError();
  EXPECT_NE(GetProcAddress(m, "FakeMod_Answer"), nullptr);
  FreeLibrary(m);
  // Some of these would lead to a real folder if joined to the path, "SUB/.." for one, so the
  // refusal must come from the check of the name and not from a missing file.
  for (const char* sub : {"..", ".", "SUB/..", "../onlyhere/SUB", "SUB\\"})
    EXPECT_EQ(LoadLibraryFromModuleFolder("SUBMOD.DLL", sub), nullptr) << sub;
  EXPECT_EQ(LoadLibraryFromModuleFolder(nullptr), nullptr);
  EXPECT_EQ(LoadLibraryFromModuleFolder(""), nullptr);
  // With the default folder back, the name refused above loads, which shows that only the folder
  // setting had hidden it.
  SetModuleFolder("");
  m = LoadLibraryFromModuleFolder("FAKEMOD.DLL");
  ASSERT_NE(m, nullptr) << LastModuleError();
  FreeLibrary(m);
}

// An outside program's folder, named by the program's settings: the module
// is sought there alone, under the same names; a relative folder loads nothing.
TEST(ModuleLoaderTest, LoadsFromAnOutsideProgramsFolder) {
  const std::string folder = kelm::test::MakeTempDir("program");
  fs::copy_file(kelm::test::BinaryDir() + "/libFAKEMOD.so", folder + "/libPROGMOD.so");
  // Shows first that neither the module folder nor the library path offers this module, so the
  // loads below must come from the given folder.
  EXPECT_EQ(LoadLibrary("PROGMOD.DLL"), nullptr);
  // With and without a trailing slash, to take both branches of the path joining.
  for (const std::string& f : {folder, folder + "/"}) {
    HMODULE m = LoadLibraryFromFolder(f, "PROGMOD.DLL");
    ASSERT_NE(m, nullptr) << f << ": " << LastModuleError();
    EXPECT_NE(GetProcAddress(m, "FakeMod_Answer"), nullptr);
    FreeLibrary(m);
  }
  // This module does exist in the default folder, so a fallback to that folder would make the
  // check fail.
  EXPECT_EQ(LoadLibraryFromFolder(folder, "FAKEMOD.DLL"), nullptr) << "not in that folder";
  EXPECT_EQ(LoadLibraryFromFolder("", "PROGMOD.DLL"), nullptr);
  // Refused because the first character is not a slash, whether or not such a folder exists.
  EXPECT_EQ(LoadLibraryFromFolder("program", "PROGMOD.DLL"), nullptr);
  EXPECT_FALSE(LastModuleError().empty());
  EXPECT_EQ(LoadLibraryFromFolder(folder, ""), nullptr);
  fs::remove_all(folder);
}

TEST(ModuleLoaderTest, AbsentModuleGivesNothingAndPrintsNothing) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // The names stop at different points: "" at the first check, ".DLL", ".." and "C:\" for want of
  // a candidate, and the other two only after both searches have run.
  const char* names[] = {"NOSUCHMOD.DLL", "", ".DLL", "..", "C:\\", "KELMEX32.DLL"};
  for (const char* name : names) EXPECT_EQ(LoadLibrary(name), nullptr) << name;
  EXPECT_EQ(LoadLibrary(nullptr), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The text comes from the null name, the last load tried; the captures above have already ended.
  EXPECT_FALSE(LastModuleError().empty());
  EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(ModuleLoaderTest, BrokenModuleFileIsSilentlyAbsent) {
  std::string dir = kelm::test::MakeTempDir("mods");
  // The file exists and so passes the access test; it is dlopen that rejects its content, and the
  // reason goes to the error text instead of the console.
  kelm::test::WriteFile(dir + "/libJUNKMOD.so", "not a shared object");
  SetModuleFolder(dir);
  testing::internal::CaptureStderr();
  EXPECT_EQ(LoadLibrary("JUNKMOD.DLL"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(LastModuleError().empty());
  SetModuleFolder("");
}

TEST(ModuleLoaderTest, SetFolderIsSearchedFirst) {
  std::string dir = kelm::test::MakeTempDir("mods");
  fs::copy_file(kelm::test::BinaryDir() + "/libFAKEMOD.so", dir + "/libFOLDERMOD.so");
  // Must fail before the folder is set, or the later success would prove nothing about the
  // setting.
  EXPECT_EQ(LoadLibrary("FOLDERMOD.DLL"), nullptr);
  SetModuleFolder(dir);
  // Compared without canonical, as the folder is kept exactly as given.
  EXPECT_EQ(GetModuleFolder(), dir);
  HMODULE m = LoadLibrary("FOLDERMOD.DLL");
  ASSERT_NE(m, nullptr) << LastModuleError();
  EXPECT_NE(GetProcAddress(m, "FakeMod_Answer"), nullptr);
  FreeLibrary(m);
  SetModuleFolder("");

  // The engine names its folder by an address inside itself.
  EXPECT_TRUE(SetModuleFolderFromAddress(reinterpret_cast<const void*>(&LoadLibrary)));
  EXPECT_EQ(fs::canonical(GetModuleFolder()), fs::canonical(kelm::test::BinaryDir()));
  // A local variable lies on the stack, which belongs to no loaded object, so no folder can be
  // derived from its address.
  int on_stack = 0;
  EXPECT_FALSE(SetModuleFolderFromAddress(&on_stack));
  SetModuleFolder("");
}

TEST(ModuleLoaderTest, SubfolderLoadsComeFromThatSubfolderOnly) {
  std::string dir = kelm::test::MakeTempDir("submods");
  fs::create_directories(dir + "/SUB");
  fs::create_directories(dir + "/low");
  fs::copy_file(kelm::test::BinaryDir() + "/libFAKEMOD.so", dir + "/SUB/libSUBMOD.so");
  fs::copy_file(kelm::test::BinaryDir() + "/libFAKEMOD.so", dir + "/low/libLOWMOD.so");
  fs::copy_file(kelm::test::BinaryDir() + "/libFAKEMOD.so", dir + "/libTOPMOD.so");
  SetModuleFolder(dir);
  HMODULE m = LoadLibraryFromSubfolder("SUB", "SUBMOD.DLL");
  ASSERT_NE(m, nullptr) << LastModuleError();
  FreeLibrary(m);
  // SUB matched as given; here "LOW" does not exist, and the second attempt with "low" finds
  // libLOWMOD.so.
  m = LoadLibraryFromSubfolder("LOW", "LOWMOD.DLL");  // the folder in lower case
  ASSERT_NE(m, nullptr) << LastModuleError();
  FreeLibrary(m);
  // Not in the module folder itself, nor along the library path.
  EXPECT_EQ(LoadLibraryFromSubfolder("SUB", "TOPMOD.DLL"), nullptr);
  // FAKEMOD sits beside the platform library, yet neither that folder nor the library path is
  // consulted.
  EXPECT_EQ(LoadLibraryFromSubfolder("SUB", "FAKEMOD.DLL"), nullptr);
  // Only a plain folder name: no way out of the module folder.
  for (const char* sub : {"", ".", "..", "../SUB", "SUB/..", "..\\SUB", "C:SUB"})
    EXPECT_EQ(LoadLibraryFromSubfolder(sub, "SUBMOD.DLL"), nullptr) << sub;
  // The name shrinks to libTOPMOD.so and is sought in SUB, where it is absent, although the file
  // does exist one level up.
  EXPECT_EQ(LoadLibraryFromSubfolder("SUB", "..\\libTOPMOD.so"), nullptr);  // folder part of the name ignored
  SetModuleFolder("");
}

TEST(ModuleLoaderTest, ModuleInTheCurrentFolderOnlyIsNotFound) {
  std::string dir = kelm::test::MakeTempDir("cwd");
  // Two copies, so that both the "lib" form and the plain form are there to be picked up by
  // mistake.
  fs::copy_file(kelm::test::BinaryDir() + "/libFAKEMOD.so", dir + "/libCWDONLY.so");
  fs::copy_file(kelm::test::BinaryDir() + "/libFAKEMOD.so", dir + "/cwdplain.so");
  fs::path before = fs::current_path();
  fs::current_path(dir);
  const char* names[] = {"CWDONLY.DLL", "CWDONLY", "cwdplain.dll", ".\\CWDONLY.DLL",
                         "./libCWDONLY.so", "libCWDONLY.so"};
  // A non-fatal check, so the loop runs to its end and the current folder, which the whole process
  // shares, is restored even after a failure.
  for (const char* name : names) EXPECT_EQ(LoadLibrary(name), nullptr) << name;
  fs::current_path(before);
}

}  // namespace
}  // namespace kelm::plat
