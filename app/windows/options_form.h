// The modal "Options" dialog: notifications, query assistance, printing,
// the indexer's schedule and tray icon, reuse of a running search program
// and the mail programs' toolbar add-ins; it also applies the preview's
// font and hit colour and the search's word variations to the main window.
#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QTabWidget;

namespace kelm {

class TKELMSearch;
class TKELMDateTimePicker;

// What the dialog reads from and applies to the main window.
class IOptionsHost {
 public:
  virtual ~IOptionsHost() = default;
  virtual QFont PreviewFont() const = 0;
  virtual void SetPreviewFont(const QFont& font) = 0;
  virtual QColor PreviewHitColor() const = 0;
  virtual void SetPreviewHitColor(QColor colour) = 0;
  // The main search, whose word variations the dialog sets.
  virtual TKELMSearch& MainSearch() = 0;
  // The process-wide switches.
  virtual bool EnableNotifications() const = 0;
  virtual void SetEnableNotifications(bool on) = 0;
  virtual bool AutoMenuAssist() const = 0;
  virtual void SetAutoMenuAssist(bool on) = 0;
  virtual bool PrintHighlights() const = 0;
  virtual void SetPrintHighlights(bool on) = 0;
};

// The toolbar add-ins of the two mail programs (outside modules).
enum class TToolbarAddIn { Outlook, OutlookExpress };
class IToolbarAddIns {
 public:
  virtual ~IToolbarAddIns() = default;
  // Whether the mail program is installed.
  virtual bool MailProgramPresent(TToolbarAddIn which) = 0;
  // Whether the add-in's class key exists.
  virtual bool Registered(TToolbarAddIn which) = 0;
  // Registers or unregisters the add-in's module; throws on failure.
  virtual void Register(TToolbarAddIn which, bool on) = 0;
};
// The add-ins as this system has them: the mail programs are found through
// their App Paths settings, the class keys under the machine's
// "Software\Classes\CLSID", and the modules, which are not delivered here,
// fail to register.
IToolbarAddIns& SystemToolbarAddIns();

class TOptionsForm : public QDialog {
  Q_OBJECT
 public:
  // indexer_folder: where the indexer program lies (default: this
  // program's folder).
  TOptionsForm(IOptionsHost& host, IToolbarAddIns& add_ins, QWidget* parent = nullptr,
               std::string indexer_folder = {});

  void FontComboBoxChange();
  void AutoIndexerCheckBoxClick();
  // Stores and applies everything; errors of the add-ins are reported and
  // end the step at the add-ins, as the dialog closes with OK.
  void OkButtonClick();
  bool OutlookToolbarRegistered() { return add_ins_.Registered(TToolbarAddIn::Outlook); }
  bool OutlookExpressToolbarRegistered() {
    return add_ins_.Registered(TToolbarAddIn::OutlookExpress);
  }
  void SetOutlookToolbar(bool on);
  void SetOutlookExpressToolbar(bool on);

  QTabWidget* Pages = nullptr;
  QCheckBox *EnableNotificationsCheckBox, *MSOToolbarCheckBox, *MSOEToolbarCheckBox,
      *InstanceCheckBox;
  QComboBox* ConflationComboBox;
  QCheckBox* AutoMenuAssistCheckBox;
  QComboBox *FontComboBox, *FontSizeComboBox, *HitColorColorBox;
  QLabel* SamplePanel;
  QCheckBox* PrintHighlightCheckBox;
  QCheckBox *AutoIndexerCheckBox, *ShowIndexerCheckBox;
  QComboBox *UpdateIndexesComboBox, *DayComboBox;
  TKELMDateTimePicker* StartTimeDateTimePicker;
  QLabel *FrequencyLabel, *StartTimeLabel, *DayLabel;
  // The text of the last error box (add-in registration).
  QString last_error;

 private:
  void FormCreate();
  QColor SelectedHitColor() const;
  IOptionsHost& host_;
  IToolbarAddIns& add_ins_;
  std::string indexer_folder_;
};

}  // namespace kelm
