// A window's placement as the settings keep it: the 44-byte record (all
// fields little-endian int32) of length, flags, show state, minimised and
// maximised positions and the normal rectangle.
#pragma once

#include <QRect>
#include <string>

class QWidget;

namespace kelm {

constexpr size_t kPlacementSize = 44;
// Byte offsets of the record.
constexpr size_t kPlacementLength = 0, kPlacementFlags = 4, kPlacementShow = 8,
                 kPlacementMinPos = 12, kPlacementMaxPos = 20, kPlacementNormal = 28;
constexpr int32_t kShowNormal = 1, kShowMinimized = 2, kShowMaximized = 3;

struct TWindowPlacement {
  int32_t show = kShowNormal;
  QRect normal;  // left, top, right, bottom as the record holds them
};

std::string EncodePlacement(const TWindowPlacement& placement);
// False for a record of another size or length field, or an empty rectangle.
bool DecodePlacement(const std::string& bytes, TWindowPlacement* placement);

TWindowPlacement GetWindowPlacement(const QWidget& window);
// Applies the placement, keeping the window on a screen.
void SetWindowPlacement(QWidget& window, const TWindowPlacement& placement);

}  // namespace kelm
