// TFrmColumns: the "Customize Columns" dialog the result list runs. Each
// entry carries its column type (low 16 bits) and width (high 16 bits).
#pragma once

#include <QColor>
#include <QDialog>
#include <cstdint>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kelm {

// Dialog results: OK 1, Cancel 2, "&Default" 3.
constexpr int kColumnsOK = 1;
constexpr int kColumnsCancel = 2;
constexpr int kColumnsDefault = 3;

class TFrmColumns : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmColumns(QWidget* parent = nullptr);

  void AddColumn(const QString& caption, bool ticked, int width, int type);
  int Count() const;
  int GetColumnType(int i) const;
  int GetColumnWidth(int i) const;
  void SetColumnWidth(int i, int width);
  bool IsTicked(int i) const;
  QString Caption(int i) const;
  // The packed values of the ticked entries, in list order.
  std::vector<uint32_t> GetCheckedColumns() const;
  QColor GetRelevanceColor() const;
  void SetRelevanceColor(QColor colour);

  // Selects the first entry, updates the buttons and runs the dialog.
  int exec() override;

  void SelectEntry(int i);
  void lstColumnsClick();
  void edtPixelWidthChange();
  void cmdShowClick();
  void cmdHideClick();
  void cmdMoveUpClick();
  void cmdMoveDownClick();

  QListWidget* lstColumns;
  QPushButton *cmdMoveUp, *cmdMoveDown, *cmdShow, *cmdHide, *cmdOK, *cmdCancel, *cmdReset;
  QLineEdit* edtPixelWidth;
  QComboBox* RelevanceColorBox;

 private:
  void Move(int by);
  bool updating_ = false;
};

}  // namespace kelm
