// The mail configuration dialog "E-Mail configuration": one page per mail
// system with the folders to index, the directory of the three systems that
// keep their mail in a folder of the user's, attachments, and the MAPI
// profile. It edits the mail-ini file of the process's current folder and
// writes it on OK (TMailConfigModel holds the work; this is its face).
#pragma once

#include <QDialog>
#include <array>
#include <string>

#include "mailstore/config/mail_config.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace kelm::forms {

class TConfig : public QDialog {
 public:
  // Opens the mail-ini file of folder (the process's current one when
  // empty) and fills the dialog.
  explicit TConfig(QWidget* owner = nullptr, const std::string& folder = {});
  ~TConfig() override;

  // The handlers, public so that tests drive them as a user would.
  void mailconfigChange();
  void clb_ClickCheck(QListWidgetItem* item);
  void btn_selectallClick();
  void btn_resetClick();
  void cb_index_attachmentsClick();
  void dirselect_click(QPushButton* button);
  void rb_oe5AutoClick();
  void rb_oe5customClick();
  void cb_changeClick();
  void btn_okClick();
  void ShowMapiProfile();
  QListWidget* CurrentCheckList() const;

  mail::TMailConfigModel& Model() { return model_; }

  QTabWidget* mailconfig;
  QLineEdit* eb_profile;
  QPushButton* cb_change;
  QLineEdit* eb_inet;
  QPushButton* btn_openINET;
  QLineEdit* eb_cim;
  QPushButton* btn_openCIM;
  QRadioButton* rb_oe5Auto;
  QRadioButton* rb_oe5custom;
  QLineEdit* eb_oe5;
  QPushButton* btn_openOE5;
  std::array<QListWidget*, mail::kMailConfigPageCount> check_lists{};  // clb_mapi ... clb_oe5
  QPushButton* btn_selectall;
  QPushButton* btn_reset;
  QCheckBox* cb_index_attachments;
  QPushButton* btn_ok;
  QPushButton* btn_cancel;
  QLabel* Label4;

 private:
  QWidget* NewPage(int page);
  // The directory box of the current page; null on pages without one.
  QLineEdit* DirectoryBox() const;

  mail::TMailConfigModel model_;
  // What the directory boxes hold, as the mail store has it (file-name bytes).
  std::array<std::string, mail::kMailConfigPageCount> box_text_;
  bool filling_ = false;
};

}  // namespace kelm::forms
