// The drop bar's About box "About KELM": a borderless picture centred on the
// screen with the version lines and a link to the maker's web site; any click
// or key closes it.
#pragma once

#include <QDialog>
#include <QLabel>
#include <functional>
#include <string>

class QUrl;

namespace kelm::forms {

// The maker's web address that the link opens.
constexpr char kMakerWebAddress[] = "https://www.quorvel.com/";
constexpr int kAboutWidth = 510;
constexpr int kAboutHeight = 340;

// A picture or label that reports presses (the box closes on them).
class TAboutLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> on_press;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

class TcatAbout1 : public QDialog {
 public:
  // version_text: the line the drop bar fills, "\r" or "\n" between lines.
  TcatAbout1(QWidget* owner, const std::string& version_text);

  // Centres the box on the screen.
  void VB2D_Form_Load();
  // Close the box with the result OK.
  void VB2D_iconPic_Click();
  void bt_okClick();
  // Opens the maker's web address; a failure shows a warning.
  void KELM_URLClick();

  // The versions the box read of the running program and of this library,
  // each as "(Build: %s.%d)"; empty when a file carries none.
  const QString& ProgramBuild() const { return program_build_; }
  const QString& LibraryBuild() const { return library_build_; }

  TAboutLabel* iconpic_0;
  TAboutLabel* version_label;
  TAboutLabel* build_label;
  TAboutLabel* KELM_URL;

 protected:
  void keyPressEvent(QKeyEvent* event) override;  // FormKeyPress: any key closes

 private:
  QString program_build_;
  QString library_build_;
};

// Tests stand in for the desktop's browser: given the address, whether it
// opened. An empty function restores QDesktopServices.
using UrlOpener = std::function<bool(const QUrl& url)>;
void SetUrlOpenerForTests(UrlOpener opener);

// The picture of the box (kAboutWidth by kAboutHeight), drawn.
QPixmap AboutPicture();

}  // namespace kelm::forms
