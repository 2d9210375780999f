// The main window's settings: read when it is ready, written when it closes.

#include <QAction>
#include <QComboBox>
#include <QSplitter>
#include <algorithm>
#include <array>
#include <cstdlib>

#include "app/program/autostart.h"
#include "app/program/program_settings.h"
#include "app/search/main_form.h"

namespace kelm {

namespace {

// The window placement kept as "Main": eleven little-endian int32 values,
// 44 bytes: length (44), flags (0), show state (1 normal, 2 minimised,
// 3 maximised), minimised x, y and maximised x, y (-1: none), and the normal
// rectangle's left, top, right and bottom.
constexpr size_t kPlacementSize = 44;
// LoadSettings compares the stored state with kShowMaximized and nothing else, so a kept 1 or 2
// both come back as a normal window.
constexpr int32_t kShowNormal = 1, kShowMinimized = 2, kShowMaximized = 3;

// Stores the right and bottom edges one past QRect's own, because QRect::right() is left + width -
// 1. A window at left 100 and 500 wide has right() 599 and is kept as 600; LoadSettings takes the
// 1 off again.
std::array<int32_t, 11> PlacementOf(const QWidget& w) {
  // The normal rectangle is the size to return to, so a window closed while maximised keeps it.
  // The current geometry serves when there is no valid normal one.
  const QRect r = w.normalGeometry().isValid() ? w.normalGeometry() : w.geometry();
  const int32_t state = w.isMaximized() ? kShowMaximized : w.isMinimized() ? kShowMinimized : kShowNormal;
  return {static_cast<int32_t>(kPlacementSize), 0, state, -1, -1, -1, -1, r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

}  // namespace

// Puts the stored values into the widgets, but keeps the placement in members for FormReady to
// apply. SaveSettings writes the same names, so a change of name or encoding has to be made in
// both.
void TKELMemailMainForm::LoadSettings() {
  SettingsBatch batch;
  if (!batch.ok()) {
    SetPreviewPaneVisible(true);
    return;
  }
  const int index = ReadSettingInteger("Index", 0);
  // The number of entries depends on the stores offered at this start, so a kept 2 is ignored when
  // the list has one entry.
  if (index >= 0 && index < index_combo_->count()) index_combo_->setCurrentIndex(index);
  const int type = ReadSettingInteger("SearchType", 0);
  if (type >= 0 && type < 3) search_type_combo_->setCurrentIndex(type);
  SetPreviewPaneVisible(ReadSettingBool("PreviewPane", true));
  const QList<int> sizes = splitter_->sizes();
  const int preview_height = ReadSettingInteger("PreviewPaneHeight", sizes.size() > 1 ? sizes[1] : 0);
  const int bar_width = ReadSettingInteger("SearchBarWidth", search_bar_->width());
  if (bar_width >= 150 && bar_width <= 1000) search_bar_->setFixedWidth(bar_width);
  // The upper pane gets what is left of the window, but at least 1: height 600 and preview 200
  // give 400 and 200, a preview of 700 gives 1 and 700.
  if (preview_height > 0) splitter_->setSizes({std::max(1, height() - preview_height), preview_height});
  std::array<int32_t, 11> placement{};
  placement_found_ = ReadSettingBinary("Main", placement.data(), kPlacementSize) &&
                     placement[0] == static_cast<int32_t>(kPlacementSize) && placement[9] > placement[7] &&
                     placement[10] > placement[8];
  if (placement_found_) {
    placement_ = QRect(QPoint(placement[7], placement[8]), QPoint(placement[9] - 1, placement[10] - 1));
    placement_maximized_ = placement[2] == kShowMaximized;
  }
  // LinkAdvancedClick toggles the panel, hence the test that it is open. Without it a panel
  // already closed would be opened.
  if (!ReadSettingBool("ShowAdvanced", false) && !advanced_inner_->isHidden()) LinkAdvancedClick();
  QFont font = preview_->font();
  font.setFamily(QString::fromStdString(ReadSettingString("FontName", font.family().toStdString())));
  const int size = ReadSettingInteger("FontSize", 8);
  if (size > 0 && size < 200) font.setPointSize(size);
  preview_->setFont(font);
  const int colour = ReadSettingInteger("HitColor", 65535);  // 0x00BBGGRR
  // Red is the low byte: the default 65535 is 0x00FFFF, so red 255, green 255 and blue 0, which is
  // yellow.
  preview_->SetHighlightColor(QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
  const int c = ReadSettingInteger("Conflation", 0);
  if (c == 0) {
    search_.options = static_cast<TKELMSearchFlags>(search_.options & ~sfConflate);
  } else {
    search_.options = static_cast<TKELMSearchFlags>(search_.options | sfConflate);
    // The stored number is the enum's value plus 1, leaving 0 for off. A stored 1 gives 0, and a 9
    // is held at 2.
    search_.conflation = static_cast<TKELMSearchConflation>(std::clamp(c - 1, 0, 2));
  }
  EnableNotifications = ReadSettingBool("EnableNotifications", EnableNotifications);
  AutoMenuAssist = ReadSettingBool("AutoMenuAssist", AutoMenuAssist);
  PrintHighlights = ReadSettingBool("PrintHighlights", PrintHighlights);
  const bool indexer_auto = ReadSettingBool("IndexerAuto", true);
  const int32_t sort = ReadSettingInteger("Sort", 8);
  CloseSettingsKey();
  if (!std::getenv("KELM_NO_INDEXER")) SetIndexerAutoStart(indexer_auto, false);
  search_.SortByCode(sort);
}

void TKELMemailMainForm::SaveSettings() {
  SettingsBatch batch;
  if (!batch.ok()) return;
  WriteSettingInteger("Index", index_combo_->currentIndex());
  WriteSettingInteger("SearchType", search_type_combo_->currentIndex());
  const std::array<int32_t, 11> placement = PlacementOf(*this);
  WriteSettingBinary("Main", placement.data(), kPlacementSize);
  WriteSettingInteger("SearchBarWidth", search_bar_->width());
  WriteSettingBool("PreviewPane", Action("PreviewPaneAction")->isChecked());
  const QList<int> sizes = splitter_->sizes();
  // With a single pane there is no preview height to read, and the stored one stays.
  if (sizes.size() > 1) WriteSettingInteger("PreviewPaneHeight", sizes[1]);
  WriteSettingBool("ShowAdvanced", !advanced_inner_->isHidden());
  WriteSettingString("FontName", preview_->font().family().toStdString());
  WriteSettingInteger("FontSize", preview_->font().pointSize());
  const QColor h = preview_->HighlightColor();
  WriteSettingInteger("HitColor", h.red() | (h.green() << 8) | (h.blue() << 16));
  WriteSettingInteger("Conflation",
                      (search_.options & sfConflate) ? static_cast<int32_t>(search_.conflation) + 1 : 0);
  WriteSettingInteger("Sort", search_.Sort().GetSortCode());
}

}  // namespace kelm
