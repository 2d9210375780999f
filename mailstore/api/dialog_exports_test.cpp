// The exported dialogs through the shared library, bound by name with dlopen
// from a host that has no Qt application of its own (as a plain C host): the
// library makes one for each run and drops it after. The host only watches:
// a start-up routine of every application made schedules the test's action
// on the dialog, which then runs in the dialog's own loop.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>

#include "include/kelmu632.h"
#include "mailstore/test_support/fake_mail_module.h"
#include "tests/support/test_env.h"

namespace {

constexpr int kInternet = 4;

std::function<void(QWidget* dialog)> g_action;
std::string g_seen_title;

// Runs at the construction of every QCoreApplication.
void OnApplication() {
  QTimer::singleShot(0, [] {
    QWidget* dialog = QApplication::activeModalWidget();
    g_seen_title = dialog ? dialog->windowTitle().toStdString() : "";
    if (dialog && g_action) g_action(dialog);
  });
}

std::string ShortString(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }
const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

class DialogExports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    fake_ = dlopen((kelm::test::BinaryDir() + "/libkelmu_fake_module.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(fake_, nullptr) << dlerror();
    lib_ = dlopen((kelm::test::BinaryDir() + "/libKELMU632.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
    qAddPreRoutine(&OnApplication);
  }
  void SetUp() override {
    configure_ = reinterpret_cast<TConfigure_Mail>(dlsym(lib_, "Configure_Mail"));
    wyshtml_ = reinterpret_cast<TWYSHTML>(dlsym(lib_, "WYSHTML"));
    ASSERT_TRUE(configure_ && wyshtml_);
    fakemail_reset();
    g_action = nullptr;
    g_seen_title.clear();
  }
  static void* fake_;
  static void* lib_;
  TConfigure_Mail configure_ = nullptr;
  TWYSHTML wyshtml_ = nullptr;
};
void* DialogExports::fake_ = nullptr;
void* DialogExports::lib_ = nullptr;

// Mode 2 writes the settings file without any window or application; mode 3
// only remembers the folder.
TEST_F(DialogExports, SettingsFileWithoutAnyWidget) {
  const std::string dir = kelm::test::MakeTempDir("wyshome");
  wyshtml_(2, Bytes(ShortString(kelm::test::WinPath(dir))), nullptr, nullptr);
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
  EXPECT_EQ(g_seen_title, "");
  const std::string file = kelm::test::ReadFile(dir + "/kelmrhtm.cfg");
  EXPECT_EQ(file.rfind("[KVHTMLTemplateEx]\r\nszMainTop=\r\n", 0), 0u) << file;
  EXPECT_NE(file.find("OutputRasterGraphicType=KVGFX_JPEG\r\n"), std::string::npos);
  EXPECT_NE(file.find("SATableBorder=SA_BaseOnDocument\r\n"), std::string::npos);
  const std::string other = kelm::test::MakeTempDir("wyshome3");
  std::string home = kelm::test::WinPath(other);
  home.pop_back();  // the "\" comes from the library
  wyshtml_(3, Bytes(ShortString(home)), nullptr, nullptr);
  EXPECT_FALSE(std::filesystem::exists(other + "/kelmrhtm.cfg"));
  wyshtml_(2, Bytes(ShortString(home)), nullptr, nullptr);
  EXPECT_TRUE(std::filesystem::exists(other + "/kelmrhtm.cfg"));
}

TEST_F(DialogExports, ConfigureMailRunsUnderAnApplicationOfItsOwn) {
  const std::string dir = kelm::test::MakeTempDir("cfghost");
  fakemail_add_folder(kInternet, "inbox", "C:\\mail\\inbox");
  char* old = get_current_dir_name();
  ASSERT_EQ(chdir(dir.c_str()), 0);
  g_action = [](QWidget* dialog) {
    dialog->findChild<QTabWidget*>("mailconfig")->setCurrentIndex(3);  // "&Internet"
    auto* list = dialog->findChild<QListWidget*>("clb_internet");
    if (list && list->count() == 1) list->item(0)->setCheckState(Qt::Checked);
    dialog->findChild<QPushButton*>("btn_ok")->click();
  };
  configure_(nullptr, nullptr);
  EXPECT_EQ(g_seen_title, "E-Mail configuration");
  EXPECT_EQ(QCoreApplication::instance(), nullptr) << "the library's application is gone";
  EXPECT_EQ(fakemail_created(), fakemail_destroyed()) << "the systems are freed";
  const std::string mal = kelm::test::ReadFile(dir + "/kelm.mal");
  EXPECT_NE(mal.find("[KELM INTERNET]\r\n1=inbox\xB6" "C:\\mail\\inbox\r\n"), std::string::npos) << mal;
  ASSERT_EQ(chdir(old), 0);
  free(old);
}

TEST_F(DialogExports, RichHtmlDialogRunsAndWritesOnOk) {
  const std::string dir = kelm::test::MakeTempDir("wysdialog");
  g_action = [](QWidget* dialog) { dialog->findChild<QPushButton*>("btn_ok")->click(); };
  int screen = 0;
  // Only one of the caller's objects: the library's own application runs it.
  wyshtml_(1, Bytes(ShortString(kelm::test::WinPath(dir))), nullptr, &screen);
  EXPECT_EQ(g_seen_title, "Rich HTML Options");
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
  EXPECT_NE(kelm::test::ReadFile(dir + "/kelmrhtm.cfg").find("bUseDocumentFontInfo=TRUE"), std::string::npos);
}

// Qt would end the process when no platform can start; a host without a
// screen gets no dialog and nothing written instead.
TEST_F(DialogExports, WithoutAScreenNoDialogRunsAndTheHostGoesOn) {
  const std::string dir = kelm::test::MakeTempDir("noscreen");
  unsetenv("QT_QPA_PLATFORM");
  setenv("DISPLAY", ":97", 1);  // no server answers there
  char* old = get_current_dir_name();
  ASSERT_EQ(chdir(dir.c_str()), 0);
  wyshtml_(1, Bytes(ShortString(kelm::test::WinPath(dir))), nullptr, nullptr);
  configure_(nullptr, nullptr);
  unsigned char home[] = "\x04/tmp";
  reinterpret_cast<TIKW>(dlsym(lib_, "IKW"))(home);
  ASSERT_EQ(chdir(old), 0);
  free(old);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(g_seen_title, "");
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir + "/kelmrhtm.cfg"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/kelm.mal"));
}

}  // namespace
