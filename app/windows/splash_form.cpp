#include "app/windows/splash_form.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include "app/program/version_text.h"

// The pictures of these windows live in this library's resources.
void InitWindowResources() { Q_INIT_RESOURCE(windows); }

namespace kelm {

TSplashForm::TSplashForm(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("SplashForm");
  setAttribute(Qt::WA_OpaquePaintEvent);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  InitWindowResources();
  QImage picture;
  QFile resource(":/data/KELM_SPLASH_SCREEN");
  if (resource.open(QIODevice::ReadOnly)) picture.loadFromData(resource.readAll());
  LoadPicture(picture);
}

void TSplashForm::LoadPicture(const QImage& picture) {
  const QSize size = picture.isNull() ? QSize(500, 330) : picture.size();
  if (bitmap_.isNull()) bitmap_ = QImage(size, QImage::Format_RGB888);
  bitmap_.fill(Qt::white);
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect desk = screen ? screen->geometry() : QRect(0, 0, 800, 600);
  const QPoint at(desk.x() + (desk.width() - size.width()) / 2,
                  desk.y() + (desk.height() - size.height()) / 2);
  QPainter p(&bitmap_);
  // What the screen shows behind the window, so the picture's transparent
  // parts show the desktop.
  if (screen) {
    const QPixmap behind = screen->grabWindow(0, at.x(), at.y(), size.width(), size.height());
    if (!behind.isNull()) p.drawPixmap(0, 0, behind);
  }
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (!picture.isNull()) p.drawImage(0, 0, picture);
  PaintSplash(p);
  p.end();
  setGeometry(QRect(at, size));
}

QString TSplashForm::VersionText() const {
  return QString::fromStdString(GetFileVersionText("", true));
}

void TSplashForm::PaintSplash(QPainter& canvas) {
  QFont f = font();
  f.setBold(true);
  canvas.setFont(f);
  canvas.setPen(VersionColour());
  canvas.setBackgroundMode(Qt::TransparentMode);
  canvas.drawText(VersionRect(), Qt::AlignRight | Qt::AlignTop, VersionText());
}

void TSplashForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, bitmap_);
}

namespace {
TSplashForm* g_splash = nullptr;
}

TSplashForm* SplashWindow() { return g_splash; }

void ShowSplash(bool show) {
  if (show) {
    if (!g_splash) g_splash = new TSplashForm;
    g_splash->show();
    g_splash->raise();
  } else {
    delete g_splash;
    g_splash = nullptr;
  }
}

}  // namespace kelm
