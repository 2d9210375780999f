/*
 * Shows the About box and gathers what it says. The constructor paints the background through
 * AboutPicture, lays the version, build and link labels over it, and calls VB2D_Form_Load midway
 * to place the box and read the build texts. Presses reach the box through each label's on_press:
 * picture, version and build labels accept the dialog, while the link label opens the web address
 * and leaves the box open. The address goes to g_url_opener when one is set, otherwise to
 * QDesktopServices.
 */
#include "mailstore/forms/about_box.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QUrl>

#include "mailstore/file_version.h"
#include "mailstore/forms/stores/drop_stores.h"
#include "mailstore/forms/controls/win1252_text.h"
#include "platform/win/message_box.h"

namespace kelm::forms {
namespace {

UrlOpener g_url_opener;

// "(Build: 6.2.0.1364)" of a file, or empty when it carries no version.
QString BuildText(const std::string& path) {
  mail::TrsFileVersion v;
  if (path.empty() || !v.LoadFromFile(path)) return {};
  // VersionText gives the leading parts and Build the last one: "6.2.0" and 1364 make "(Build:
  // 6.2.0.1364)".
  return QString::asprintf("(Build: %s.%d)", v.VersionText().c_str(), static_cast<int>(v.Build()));
}

// The file this code was loaded from: libKELMU632.so in a host.
std::string ThisLibraryPath() {
  // dladdr finds the loaded module that holds the address of AboutPicture, so any function defined
  // in this library would serve; it returns 0 when no module matches.
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&AboutPicture), &info) == 0 || !info.dli_fname) return {};
  return info.dli_fname;
}

}  // namespace

void TAboutLabel::mousePressEvent(QMouseEvent* event) {
  // The handler runs before the base class uses the label again, so it must not delete the label;
  // accept only hides the box.
  if (on_press) on_press();
  QLabel::mousePressEvent(event);
}

QPixmap AboutPicture() {
  QPixmap pic(kAboutWidth, kAboutHeight);
  QPainter p(&pic);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, kAboutHeight);
  sky.setColorAt(0, QColor(16, 52, 96));
  sky.setColorAt(1, QColor(70, 130, 180));
  // A new pixmap holds undefined pixels, so the gradient has to cover all of it first.
  p.fillRect(pic.rect(), sky);
  // The drop hold: an open tray with a sheet falling into it.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 40));
  p.drawEllipse(QPoint(kAboutWidth / 2, 120), 90, 90);
  p.setBrush(QColor(240, 200, 80));
  QPainterPath tray;
  tray.moveTo(195, 120);
  tray.lineTo(315, 120);
  tray.lineTo(300, 175);
  tray.lineTo(210, 175);
  tray.closeSubpath();
  p.drawPath(tray);
  p.setBrush(Qt::white);
  // Drawn after the tray, whose rim is at y 120: the sheet reaches down to 127 and so overlaps it.
  p.drawRect(225, 55, 60, 72);
  p.setPen(QPen(QColor(16, 52, 96), 3));
  for (int y = 70; y < 120; y += 12) p.drawLine(235, y, 275, y);
  p.setPen(Qt::white);
  QFont title = p.font();
  title.setPointSize(22);
  title.setBold(true);
  p.setFont(title);
  p.drawText(QRect(0, 190, kAboutWidth, 40), Qt::AlignCenter, "KELM Knowledge Drophold");
  return pic;
}

TcatAbout1::TcatAbout1(QWidget* owner, const std::string& version_text) : QDialog(owner) {
  setWindowTitle("About KELM");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(kAboutWidth, kAboutHeight);
  iconpic_0 = new TAboutLabel(this);
  iconpic_0->setPixmap(AboutPicture());
  iconpic_0->setGeometry(0, 0, kAboutWidth, kAboutHeight);
  iconpic_0->on_press = [this] { VB2D_iconPic_Click(); };

  QString text = FromWin1252(version_text);
  // Pairs go first, or "\r\n" would turn into two line breaks. Trailing breaks are then dropped,
  // so "a\rb\r" shows as two lines.
  text.replace("\r\n", "\n").replace('\r', '\n');
  while (text.endsWith('\n')) text.chop(1);
  version_label = new TAboutLabel(text, this);
  version_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  version_label->setStyleSheet("color: white; background: transparent;");
  version_label->setGeometry(0, 236, kAboutWidth, 44);
  version_label->on_press = [this] { bt_okClick(); };

  // Has to come after setFixedSize, since centring uses the box's size, and before build_label,
  // which shows the library_build_ it fills.
  VB2D_Form_Load();
  build_label = new TAboutLabel(library_build_, this);
  build_label->setAlignment(Qt::AlignHCenter);
  build_label->setStyleSheet("color: #d0e0f0; background: transparent; font-size: 8pt;");
  build_label->setGeometry(0, 282, kAboutWidth, 18);
  build_label->on_press = [this] { bt_okClick(); };

  KELM_URL = new TAboutLabel(this);
  KELM_URL->setText(QString("<a href=\"%1\" style=\"color: #a0d0ff;\">%1</a>").arg(kMakerWebAddress));
  KELM_URL->setTextFormat(Qt::RichText);
  // The label must not handle the link itself; the press goes to on_press alone.
  KELM_URL->setTextInteractionFlags(Qt::NoTextInteraction);
  KELM_URL->setCursor(Qt::PointingHandCursor);
  KELM_URL->setAlignment(Qt::AlignHCenter);
  KELM_URL->setStyleSheet("background: transparent; text-decoration: underline;");
  KELM_URL->setGeometry(0, 306, kAboutWidth, 22);
  KELM_URL->on_press = [this] { KELM_URLClick(); };
}

void TcatAbout1::VB2D_Form_Load() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->geometry();
    // The added 1 rounds an odd gap up: on a screen 1367 wide, (1367 - 510 + 1) / 2 gives 429, not
    // 428.
    move(s.x() + (s.width() - width() + 1) / 2, s.y() + (s.height() - height() + 1) / 2);
  }
  // Read for the build line under the version text.
  std::string program;
  char exe[4096];
  // readlink writes no terminating zero, so the length comes from n. On failure the path stays
  // empty, and so does the build text.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) program.assign(exe, static_cast<size_t>(n));
  program_build_ = BuildText(program);
  library_build_ = BuildText(ThisLibraryPath());
}

void TcatAbout1::VB2D_iconPic_Click() { accept(); }

void TcatAbout1::bt_okClick() { accept(); }

// The base class is not called, so Esc too ends the box with Accepted instead of rejecting it.
void TcatAbout1::keyPressEvent(QKeyEvent*) { accept(); }

void TcatAbout1::KELM_URLClick() {
  const QUrl url(kMakerWebAddress);
  const bool opened = g_url_opener ? g_url_opener(url) : QDesktopServices::openUrl(url);
  if (!opened)
    StoreMessage("Browser failed to start, please start your browser manually.", "KELM - Launch Failed",
                 plat::MB_OK | plat::MB_ICONWARNING);
}

void SetUrlOpenerForTests(UrlOpener opener) { g_url_opener = std::move(opener); }

}  // namespace kelm::forms
