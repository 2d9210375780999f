#include "app/windows/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cstring>

namespace kelm {
namespace {

void Put(std::string& b, size_t at, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}
int32_t Get(const std::string& b, size_t at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i)
    u |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return static_cast<int32_t>(u);
}

}  // namespace

std::string EncodePlacement(const TWindowPlacement& p) {
  std::string b(kPlacementSize, '\0');
  Put(b, kPlacementLength, kPlacementSize);
  Put(b, kPlacementShow, p.show);
  Put(b, kPlacementMinPos, -1);
  Put(b, kPlacementMinPos + 4, -1);
  Put(b, kPlacementMaxPos, -1);
  Put(b, kPlacementMaxPos + 4, -1);
  Put(b, kPlacementNormal, p.normal.left());
  Put(b, kPlacementNormal + 4, p.normal.top());
  Put(b, kPlacementNormal + 8, p.normal.left() + p.normal.width());
  Put(b, kPlacementNormal + 12, p.normal.top() + p.normal.height());
  return b;
}

bool DecodePlacement(const std::string& b, TWindowPlacement* p) {
  if (b.size() != kPlacementSize ||
      Get(b, kPlacementLength) != static_cast<int32_t>(kPlacementSize))
    return false;
  const int32_t left = Get(b, kPlacementNormal), top = Get(b, kPlacementNormal + 4);
  const int32_t right = Get(b, kPlacementNormal + 8), bottom = Get(b, kPlacementNormal + 12);
  if (right <= left || bottom <= top || right - left > 100000 || bottom - top > 100000)
    return false;
  p->show = Get(b, kPlacementShow);
  p->normal = QRect(left, top, right - left, bottom - top);
  return true;
}

TWindowPlacement GetWindowPlacement(const QWidget& window) {
  TWindowPlacement p;
  p.show = window.isMaximized()   ? kShowMaximized
           : window.isMinimized() ? kShowMinimized
                                  : kShowNormal;
  p.normal =
      window.isMaximized() || window.isMinimized() ? window.normalGeometry() : window.geometry();
  return p;
}

void SetWindowPlacement(QWidget& window, const TWindowPlacement& p) {
  QRect r = p.normal;
  // A stored place on a screen that is gone comes back onto the primary one.
  if (!QGuiApplication::screenAt(r.center()) && QGuiApplication::primaryScreen()) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    r.moveCenter(screen.center());
  }
  window.setGeometry(r);
  if (p.show == kShowMaximized) window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

}  // namespace kelm
