#include "app/windows/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cstring>

#include "platform/byte_order.h"

namespace kelm {
namespace {

}  // namespace

std::string EncodePlacement(const TWindowPlacement& p) {
  std::string b(kPlacementSize, '\0');
  StoreLe32(&b[kPlacementLength], kPlacementSize);
  StoreLe32(&b[kPlacementShow], p.show);
  StoreLe32(&b[kPlacementMinPos], -1);
  StoreLe32(&b[kPlacementMinPos + 4], -1);
  StoreLe32(&b[kPlacementMaxPos], -1);
  StoreLe32(&b[kPlacementMaxPos + 4], -1);
  StoreLe32(&b[kPlacementNormal], p.normal.left());
  StoreLe32(&b[kPlacementNormal + 4], p.normal.top());
  StoreLe32(&b[kPlacementNormal + 8], p.normal.left() + p.normal.width());
  StoreLe32(&b[kPlacementNormal + 12], p.normal.top() + p.normal.height());
  return b;
}

bool DecodePlacement(const std::string& b, TWindowPlacement* p) {
  if (b.size() != kPlacementSize ||
      LoadLeI32(&b[kPlacementLength]) != static_cast<int32_t>(kPlacementSize))
    return false;
  const int32_t left = LoadLeI32(&b[kPlacementNormal]), top = LoadLeI32(&b[kPlacementNormal + 4]);
  const int32_t right = LoadLeI32(&b[kPlacementNormal + 8]), bottom = LoadLeI32(&b[kPlacementNormal + 12]);
  if (right <= left || bottom <= top || right - left > 100000 || bottom - top > 100000)
    return false;
  p->show = LoadLeI32(&b[kPlacementShow]);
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
