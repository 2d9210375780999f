// The store editor "Knowledge Drophold": one store's name, folder and profile
// fields. OK writes the store into the table (a new one goes where SetStore
// put it).
#pragma once

#include <QDialog>
#include <QStyledItemDelegate>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace kelm::forms {

class TFieldEdit;

// The rows of the field list: the label at 3 pixels, the kind's display name
// at 150 pixels.
class TFieldRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

class TConfigEdit : public QDialog {
 public:
  explicit TConfigEdit(QWidget* owner);
  ~TConfigEdit() override;

  // n above 0: store n; 0 a new store at the end; below 0 a new store after
  // the list line -n - 1 (counting from 0).
  void SetStore(int n);
  // The store being edited, or where a new one goes (as given to SetStore).
  int StoreNumber() const { return store_; }

  void UpdateStoreButtons();
  void AutoClick();
  void BrowseClick();
  void AddClick();
  void EditClick();
  void DeleteClick();
  void bUpClick();
  void bdownClick();
  void OkClick();

  // The field specs in the list, in order.
  std::vector<std::string> FieldSpecs() const;
  TFieldEdit* FieldEditor() const { return field_edit_; }

  QLineEdit* sname;
  QLineEdit* sloc;
  QPushButton* Browse;
  QCheckBox* Auto;
  QListWidget* fields;
  QToolButton* bUp;
  QToolButton* bdown;
  QPushButton* Add;
  QPushButton* Edit;
  QPushButton* Delete;
  QPushButton* btn_OK;
  QPushButton* btn_cancel;

 private:
  int store_ = 0;
  TFieldEdit* field_edit_;
};

// The name proposed for a new store: "Knowledge Drophold n", n the smallest
// of 1..98 that no store has as its exact name (98 when all are taken).
std::string ProposedStoreName();

}  // namespace kelm::forms
