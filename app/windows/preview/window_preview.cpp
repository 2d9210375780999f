// Shows one of the program's windows for a screenshot (tools/screenshot):
// kelm-window-preview splash|about|options|export|viewer
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <cstring>

#include "app/components/kelm_document.h"
#include "app/components/kelm_search.h"
#include "app/windows/about_form.h"
#include "app/windows/bullet_list.h"
#include "app/windows/document_form.h"
#include "app/windows/export_progress_form.h"
#include "app/windows/hyperlink.h"
#include "app/windows/options_form.h"
#include "app/windows/result_export.h"
#include "app/windows/splash_form.h"

namespace {

// Stands in for the owner of the program's settings: each setter only changes a member, so what is
// altered in the options form lasts as long as this process and no longer.
class Host : public kelm::IOptionsHost {
 public:
  kelm::TKELMSearch search;
  QFont font{"DejaVu Sans", 10};
  QColor hit = Qt::yellow;
  bool n = true, a = true, p = true;
  QFont PreviewFont() const override { return font; }
  void SetPreviewFont(const QFont& f) override { font = f; }
  QColor PreviewHitColor() const override { return hit; }
  void SetPreviewHitColor(QColor c) override { hit = c; }
  kelm::TKELMSearch& MainSearch() override { return search; }
  bool EnableNotifications() const override { return n; }
  void SetEnableNotifications(bool on) override { n = on; }
  bool AutoMenuAssist() const override { return a; }
  void SetAutoMenuAssist(bool on) override { a = on; }
  bool PrintHighlights() const override { return p; }
  void SetPrintHighlights(bool on) override { p = on; }
};

// An export source without documents. The null from DocumentAt is not reached through the list
// made in main: its selection is empty, so the loops over the selected rows run zero times.
class NoSource : public kelm::IExportSource {
 public:
  std::shared_ptr<kelm::IKELMDocument> DocumentAt(int32_t) override { return nullptr; }
  std::string LastQuery() override { return {}; }
  std::string IndexFolder() override { return {}; }
};

// Gives the viewer form a search to hold. Its count is 0, so the captions seen in the viewer
// picture have to be set by hand in main.
class NoResults : public kelm::IViewerSearch {
 public:
  int32_t DocumentCount() override { return 0; }
  void SetCurrentDocument(int32_t) override {}
  std::shared_ptr<kelm::IKELMDocument> GetDocument(int32_t) override { return nullptr; }
};

// A document pane with fixed text in place of a loaded document; the searching and hit calls
// report failure or do nothing. The editor is a member, so the pointer from Widget() is good only
// while the pane lives.
class TextPane : public kelm::IDocViewPane {
 public:
  QPlainTextEdit edit;
  TextPane() {
    edit.setReadOnly(true);
    edit.setPlainText(
        "From: Ann Smith\nTo: Bob Jones\nSubject: Re: plans 2.5\n\nThe budget for next year is "
        "attached.\n");
  }
  QWidget* Widget() override { return &edit; }
  void SetDocument(int32_t) override {}
  std::shared_ptr<kelm::IKELMDocument> Document() override { return nullptr; }
  bool FindText(const QString&, bool, bool, bool) override { return false; }
  void SelectAll() override { edit.selectAll(); }
  void CopyToClipboard() override { edit.copy(); }
  void GoToNextHit(bool) override {}
  void GoToPreviousHit(bool) override {}
  bool CanGoToHit(bool) override { return false; }
  QFont ViewFont() const override { return edit.font(); }
  void SetViewFont(const QFont& f) override { edit.setFont(f); }
  QColor HighlightColor() const override { return Qt::yellow; }
  void SetHighlightColor(QColor) override {}
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Without an argument the splash is shown; a word that matches none of the branches ends up
  // there too, through the last else.
  const char* which = argc > 1 ? argv[1] : "splash";
  // Static, so these outlive the return from main; the forms below are created with new and not
  // deleted here. The list keeps a reference to the source, which is why the source is declared
  // first and destroyed last.
  static Host host;
  static NoSource source;
  static kelm::TResultExport list(source, {});
  if (std::strcmp(which, "about") == 0) {
    (new kelm::TAboutForm)->show();
  } else if (std::strcmp(which, "options") == 0) {
    auto* form = new kelm::TOptionsForm(host, kelm::SystemToolbarAddIns());
    // A second argument picks the page by its 0-based index. Text that is not a number becomes 0
    // in atoi, which is the first page.
    if (argc > 2) form->Pages->setCurrentIndex(std::atoi(argv[2]));
    form->show();
  } else if (std::strcmp(which, "export") == 0) {
    auto* form = new kelm::TExportProgressForm(list, "/home/ann/export");
    form->FilenameLabel->setText("/home/ann/export/Re  plans 2.txt");
    // One of three steps done, so the bar stands a third full in the picture.
    form->ProgressBar->setMaximum(3);
    form->ProgressBar->setValue(1);
    // Comes after the file name is set, so that the form's size is worked out with the long path
    // in the label.
    form->adjustSize();
    form->show();
  } else if (std::strcmp(which, "viewer") == 0) {
    auto* form = new kelm::TDocumentForm(std::make_unique<TextPane>());
    form->ShowDocument(std::make_shared<NoResults>(), 0, QFont("DejaVu Sans", 10), Qt::yellow);
    // Set after ShowDocument, so that nothing it puts into the title or the panels can replace
    // these words.
    form->setWindowTitle("Re: plans 2.5 - KELM:email.search");
    form->panels[0]->setText("Document 1 of 3");
    form->panels[1]->setText("Outlook Express");
    form->panels[2]->setText("12/15/26");
  } else if (std::strcmp(which, "controls") == 0) {
    auto* w = new QWidget;
    w->resize(420, 220);
    // Both controls are children of the plain widget and are placed by hand, because it has no
    // layout: the link at the top, the list from y = 40 down.
    auto* bullets = new kelm::TBulletList(w);
    bullets->move(10, 40);
    bullets->resize(400, 170);
    bullets->SetStrings({"Check spelling", "Try different search terms", "Try fewer search terms",
                         "Try using a wildcard (*)", "Update your index"});
    auto* link = new kelm::THyperlink(w);
    link->move(10, 10);
    link->SetCaption("Advanced <<");
    w->show();
  } else {
    kelm::ShowSplash(true);
  }
  // Ends the program after 60 seconds, so a run that nobody closes does not stay behind.
  QTimer::singleShot(60000, &app, &QApplication::quit);
  return app.exec();
}
