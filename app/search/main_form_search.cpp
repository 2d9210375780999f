// The main window's searches: the search bar's query, its advanced fields and
// dates, the query-assist menu, the run of a query into the result list, the
// no-results panel and the query history.

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/components/engine_fault.h"
#include "app/components/engine_text.h"
#include "app/components/mail_field_query.h"
#include "app/components/text_routines.h"
#include "app/program/program_settings.h"
#include "app/program/program_text.h"
#include "app/program/run_journal.h"
#include "app/search/index_progress.h"
#include "app/search/index_statistics.h"
#include "app/search/main_form.h"
#include "app/windows/alpha_image.h"
#include "app/windows/bullet_list.h"
#include "app/windows/hyperlink.h"

namespace kelm {

namespace {

// Turns the search form into engine runs and reports how each one ended. SearchNowActionExecute
// packs the fields into a TKELMemailQuery and passes it to RunQuery, which drives the shared
// search_ object, counts the documents and picks a status text or a no-results message. RunQuery
// can also put a stored query back into the form before running it. The no-results panel is built
// once, worded by SetNoResultsKind and then placed by ShowNoResults; that order matters because
// placing reads the kind, the texts and the size that wording sets. A query that found something
// goes into the recent list, and a plain one also into the box's history.
constexpr const char* kNoResults = "Your search returned no results.";
constexpr const char* kQueryError = "Your search could not be run.";
constexpr const char* kNoIndex = "There is no index to search yet.";
// Quotes the caption of the button made in BuildNoResultsPanel, so the two texts have to change
// together.
constexpr const char* kRebuildAdvice =
    "Rebuild it to search again: click Rebuild Index Now, or choose Rebuild Index on the Tools menu.";

// What the user reads for an index the engine could not search: the heading
// says what is wrong, the detail what to do and the engine's numbered error.
struct IndexFaultWords {
  QString heading, detail;
  bool offer_rebuild = false;
};

// Gives an empty heading for the kinds that are not listed, and RunQuery tests for that to fall
// through to its other messages. Only the faults that a rebuild answers set offer_rebuild; an
// index that is busy or cannot be opened gets advice to search again instead.
IndexFaultWords WordIndexFault(const TEngineFault& fault, const QString& caption) {
  IndexFaultWords w;
  QString advice;
  switch (fault.kind) {
    case TEngineFaultKind::kDamaged:
      w.heading = QString("The index of %1 is damaged.").arg(caption);
      advice = kRebuildAdvice;
      w.offer_rebuild = true;
      break;
    case TEngineFaultKind::kNotAnIndex:
      w.heading = QString("The index folder of %1 holds files that are not an index of this program.").arg(caption);
      advice = "Rebuild the index to replace them: click Rebuild Index Now, or choose Rebuild Index on the Tools menu.";
      w.offer_rebuild = true;
      break;
    case TEngineFaultKind::kOtherVersion:
      w.heading = QString("The index of %1 was made by another version of the program.").arg(caption);
      advice = kRebuildAdvice;
      w.offer_rebuild = true;
      break;
    case TEngineFaultKind::kCannotOpen:
      w.heading = QString("The index of %1 cannot be opened.").arg(caption);
      advice = "Check that its files may be read and written, then search again.";
      break;
    case TEngineFaultKind::kBusy:
      w.heading = QString("The index of %1 is being updated.").arg(caption);
      advice = "Search again in a moment.";
      break;
    default: return w;
  }
  w.detail = advice + "\n\n" + FromEngineText(NumberedErrorText(fault));
  return w;
}

// Positions of the search-type combo and their search types.
const TKELMSearchType kSearchTypes[3] = {TKELMSearchType::stGoogle, TKELMSearchType::stCommand,
                                         TKELMSearchType::stPlainEnglish};

// A type that is not in the table gives position 0, so the combo still gets a valid entry.
int SearchTypePosition(TKELMSearchType type) {
  for (int i = 0; i < 3; ++i)
    if (kSearchTypes[i] == type) return i;
  return 0;
}

// The operators of the query-assist menu by image index.
struct Operator {
  const char* caption;
  int image;
  const char* text;
};
// The array order is the menu order, while the image number is the key that a click passes on.
// Each number must stay unique, since OnMenuAssistedMenuClick appends the text of every entry
// whose number matches.
const Operator kOperators[] = {{"AND which ALSO contain...", 1, "AND"},
                               {"OR which contain...", 5, "OR"},
                               {"BUT do NOT contain...", 4, "NOT"},
                               {"Within a PARAGRAPH of...", 6, "\\\\"},
                               {"In the same PARAGRAPH as...", 7, "//"},
                               {"Within 10 WORDS of...", 0, "/10/"},
                               {"Followed anywhere by...", 2, "..."},
                               {"IN the paragraph LABELLED...", 3, "IN"}};

// Strips spaces only; tabs and line ends stay. In "  a b " the first other character is at 2 and
// the last at 4, so 3 characters are kept: "a b". Text of spaces alone gives an empty string, and
// the early return keeps npos out of the substr call.
std::string TrimSpaces(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The engine's form of a list of index folders: each without its last "/".
std::string EngineFolders(const std::string& folders) {
  // The loop runs one step past the end so that the last folder, which has no comma after it, is
  // also written out. "/m/a/,/m/b/" becomes "/m/a,/m/b". A folder that is just "/" keeps its slash
  // because of the size test.
  std::string out, field;
  for (size_t i = 0; i <= folders.size(); ++i) {
    if (i == folders.size() || folders[i] == ',') {
      if (field.size() > 1 && field.back() == '/') field.pop_back();
      if (!out.empty()) out += ',';
      out += field;
      field.clear();
    } else {
      field += folders[i];
    }
  }
  return out;
}

}  // namespace

// Adds no brackets of its own, so a clause must already be closed in itself, as the "(FIELD n
// (...))" clauses are. An empty text takes the first clause without a leading " and ".
void AppendAndClause(std::string& text, const std::string& clause) {
  text = text.empty() ? clause : text + " and " + clause;
}

// Each noun takes its plural from its own count: 3 hits and 1 document give "Found 3 hits in 1
// document".
std::string FoundText(int64_t hits, int64_t documents) {
  return "Found " + FormatThousands(hits) + " hit" + (hits > 1 ? "s" : "") + " in " + FormatThousands(documents) +
         " document" + (documents > 1 ? "s" : "");
}

// The prefixes are tested one after the other, so "FROM: TO: ann" loses both and gives "ann". The
// numbers 6 and 4 are the prefix lengths with their space. Trimming first lets a prefix match
// behind leading spaces, and trimming last removes spaces that followed it.
std::string StripAddressPrefix(const std::string& text) {
  std::string s = TrimSpaces(text);
  if (StartsWithText(s, "FROM: ")) s = s.substr(6);
  if (StartsWithText(s, "TO: ")) s = s.substr(4);
  return TrimSpaces(s);
}

void TKELMemailMainForm::BuildQueryAssist() {
  operator_menu_ = new QMenu(this);
  for (const Operator& op : kOperators) {
    QAction* a = operator_menu_->addAction(op.caption);
    const int image = op.image;
    connect(a, &QAction::triggered, this, [this, image] { OnMenuAssistedMenuClick(image); });
  }
  menu_assist_timer_ = new QTimer(this);
  menu_assist_timer_->setInterval(750);
  // The timer repeats by itself, so MenuAssistedTimerTimer has to stop it on the first tick or the
  // menu would come up again every 750 ms.
  menu_assist_timer_->setSingleShot(false);
  connect(menu_assist_timer_, &QTimer::timeout, this, [this] { MenuAssistedTimerTimer(); });
  connect(menu_assist_button_, &QToolButton::clicked, this, [this] {
    operator_menu_->popup(menu_assist_button_->mapToGlobal(QPoint(menu_assist_button_->width(), 0)));
  });
}

void TKELMemailMainForm::BuildNoResultsPanel() {
  // Its own width, so that the wrapped lines have a height before it is shown.
  constexpr int kWidth = 380;
  // A child of the result list, so ShowNoResults places it in the list's own coordinates and has
  // to allow for the header's height.
  no_results_panel_ = new QWidget(results_);
  no_results_panel_->setObjectName("NoResultsPanel");
  QPalette window = no_results_panel_->palette();
  window.setColor(QPalette::Window, window.color(QPalette::Base));
  no_results_panel_->setPalette(window);
  no_results_panel_->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(no_results_panel_);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(4);
  no_results_heading_ = new QLabel(kNoResults, no_results_panel_);
  no_results_heading_->setObjectName("NoResultsHeading");
  QFont bold = no_results_heading_->font();
  bold.setBold(true);
  no_results_heading_->setFont(bold);
  no_results_heading_->setWordWrap(true);
  no_results_heading_->setFixedWidth(kWidth);
  layout->addWidget(no_results_heading_);
  // The engine's reason or what to do next; shown when there is one.
  no_results_detail_ = new QLabel(no_results_panel_);
  no_results_detail_->setObjectName("NoResultsDetail");
  no_results_detail_->setWordWrap(true);
  // Engine text may hold characters such as "<" or "&"; as plain text they are shown literally and
  // not read as markup.
  no_results_detail_->setTextFormat(Qt::PlainText);
  no_results_detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  no_results_detail_->setFixedWidth(kWidth);
  no_results_detail_->hide();
  layout->addWidget(no_results_detail_);
  index_now_button_ = new QPushButton("&Index My Mail Now", no_results_panel_);
  index_now_button_->setObjectName("IndexNowButton");
  connect(index_now_button_, &QPushButton::clicked, this, [this] { CreateIndexActionExecute(); });
  index_now_button_->hide();
  layout->addWidget(index_now_button_, 0, Qt::AlignLeft);
  rebuild_now_button_ = new QPushButton("&Rebuild Index Now", no_results_panel_);
  rebuild_now_button_->setObjectName("RebuildNowButton");
  connect(rebuild_now_button_, &QPushButton::clicked, this, [this] { RebuildIndexActionExecute(); });
  rebuild_now_button_->hide();
  layout->addWidget(rebuild_now_button_, 0, Qt::AlignLeft);
  auto* suggestions = new QLabel("Suggestions:", no_results_panel_);
  layout->addWidget(suggestions);
  auto* bullets = new TBulletList(no_results_panel_);
  bullets->setObjectName("SuggestionsList");
  bullets->SetStrings({"Check spelling", "Try different search terms", "Try fewer search terms",
                       "Try using a wildcard (*)", "Update your index"});
  // The height is one text line for each string: five strings at a text height of 16 give 80.
  bullets->setFixedSize(kWidth, static_cast<int>(bullets->Strings().size()) * bullets->TextHeight());
  layout->addWidget(bullets);
  auto* elsewhere =
      new QLabel("Maybe what you're looking for is in an attachment or another kind of file.", no_results_panel_);
  elsewhere->setWordWrap(true);
  elsewhere->setFixedSize(kWidth, elsewhere->heightForWidth(kWidth));
  layout->addWidget(elsewhere);
  up_sell_link_ = new THyperlink(no_results_panel_);
  up_sell_link_->setObjectName("UpSellLink");
  // Wrapped in the panel's width: sized here, not by its own auto size.
  up_sell_link_->SetAutoSize(false);
  // The width has to be set before AutoSizeFor is asked below, so that the caption is measured as
  // wrapped text within the panel's width.
  up_sell_link_->resize(kWidth, up_sell_link_->height());
  up_sell_link_->SetWordWrap(true);
  up_sell_link_->SetCaption(
      "Click here to find out more about KELM products that can search emails, attachments and other files.");
  up_sell_link_->setFixedSize(up_sell_link_->AutoSizeFor());
  connect(up_sell_link_, &THyperlink::clicked, this, [this] { UpSellLinkClick(); });
  layout->addWidget(up_sell_link_);
  // These widgets are shown only for a search that ran and found nothing. The list must be filled
  // before the SetNoResultsKind call below, which walks it to set their visibility.
  no_results_suggestions_ = {suggestions, bullets, elsewhere, up_sell_link_};
  SetNoResultsKind(TNoResultsKind::kNothingFound);
  no_results_panel_->adjustSize();
  no_results_panel_->hide();
}

// Words the panel but does not show it; ShowNoResults does that afterwards. The heading argument
// is used for kIndexFault alone, as the other kinds have fixed texts, and offer_rebuild likewise
// counts only for that kind. An empty detail hides its label and gives it height 0, so an earlier
// reason does not linger.
void TKELMemailMainForm::SetNoResultsKind(TNoResultsKind kind, const QString& detail, const QString& heading,
                                          bool offer_rebuild) {
  no_results_kind_ = kind;
  switch (kind) {
    case TNoResultsKind::kNothingFound: no_results_heading_->setText(kNoResults); break;
    case TNoResultsKind::kQueryError: no_results_heading_->setText(kQueryError); break;
    case TNoResultsKind::kNoIndex: no_results_heading_->setText(kNoIndex); break;
    case TNoResultsKind::kIndexFault: no_results_heading_->setText(heading); break;
  }
  no_results_detail_->setText(detail);
  no_results_detail_->setVisible(!detail.isEmpty());
  index_now_button_->setVisible(kind == TNoResultsKind::kNoIndex);
  rebuild_now_button_->setVisible(kind == TNoResultsKind::kIndexFault && offer_rebuild);
  for (QWidget* w : no_results_suggestions_) w->setVisible(kind == TNoResultsKind::kNothingFound);
  // Heights follow the wrapped texts before the panel is measured.
  for (QLabel* l : {no_results_heading_, no_results_detail_})
    l->setFixedHeight(l->text().isEmpty() ? 0 : std::max(0, l->heightForWidth(l->width())));
  no_results_panel_->adjustSize();
}

// Every message of a mail index: the label word of its From paragraph.
constexpr const char* kEveryMessageQuery = "(FIELD 1 (from))";

// Also the guard at the start of SearchNowActionExecute, so a run started by any route needs
// something to search for. Fields typed into the advanced panel do not count while the panel is
// closed.
bool TKELMemailMainForm::SearchNowActionUpdate() const {
  if (!query_combo_->currentText().isEmpty()) return true;
  // The open advanced panel makes a query of its own fields, or of a date
  // range alone.
  return !advanced_inner_->isHidden() && (!to_edit_->text().isEmpty() || !from_edit_->text().isEmpty() ||
                                          !subject_edit_->text().isEmpty() || dates_combo_->currentIndex() > 0);
}

void TKELMemailMainForm::SearchNowActionExecute() {
  if (!SearchNowActionUpdate()) return;
  // Closes the previous search but leaves the form as it is, because the fields are read just
  // below.
  ResetSearch(false);
  auto query = std::make_unique<TKELMemailQuery>();
  TKELMemailQuery& q = *query;
  q.IndexCaption = index_combo_->currentText().toStdString();
  q.SetSlot(qsFolder, FindIndexFolder(q.IndexCaption));
  q.SetIndexPosition(index_combo_->currentIndex());
  const std::string text = ToEngineText(query_combo_->currentText());
  const std::string to = ToEngineText(to_edit_->text());
  const std::string from = ToEngineText(from_edit_->text());
  const std::string subject = ToEngineText(subject_edit_->text());
  q.SetSlot(qsQuery, text);
  q.SetSlot(qsTo, to);
  q.SetSlot(qsFrom, from);
  q.SetSlot(qsSubject, subject);
  // A combo without a selection reports -1, which the clamp turns into 0, so the table is never
  // read outside its three entries.
  q.SetSearchType(kSearchTypes[std::clamp(search_type_combo_->currentIndex(), 0, 2)]);
  const bool panel = !advanced_inner_->isHidden();
  q.SetDated(panel && dates_combo_->currentIndex() > 0);
  // A date range alone searches every message (each has its From paragraph)
  // within the range.
  q.SetAdvanced(panel && (!to.empty() || !from.empty() || !subject.empty() || (q.Dated() && text.empty())));
  if (q.Advanced() && to.empty() && from.empty() && subject.empty()) {
    q.SetSlot(qsCommand, kEveryMessageQuery);
  } else if (q.Advanced()) {
    std::string command;
    // Each field's words in its header's paragraph only (see MailFieldQuery).
    const auto field = [](const std::string& words, const char* name) {
      return "(FIELD " + std::to_string(MailFieldParagraph(name)) + " (" + words + "))";
    };
    if (!to.empty()) AppendAndClause(command, field(to, "to"));
    if (!from.empty()) AppendAndClause(command, field(from, "from"));
    if (!subject.empty()) AppendAndClause(command, field(subject, "subject"));
    q.SetSlot(qsCommand, command);
  }
  if (q.Dated()) {
    TKELMFilter& range = q.GetFilter();
    const int entry = dates_combo_->currentIndex();
    // Entry 1 is today and entry 7 the single day in the start picker. Both take the whole day,
    // from its midnight to the next one, since day counts go up by 1 per day. The other entries
    // use both pickers with their times of day.
    if (entry == 1 || entry == 7) {
      const QDate day = entry == 1 ? QDate::currentDate() : start_picker_->date();
      range.start_date = EncodeDate(day.year(), day.month(), day.day());
      range.end_date = range.start_date + 1;
    } else {
      range.start_date = ToDayCount(start_picker_->dateTime());
      range.end_date = ToDayCount(end_picker_->dateTime());
    }
  }
  // A run that finds nothing is kept neither in the history nor in the recent queries. The history
  // holds bare text, so a query with fields or dates is left out of it: its text alone would not
  // repeat that search.
  if (RunQuery(q, false)) {
    if (!q.Advanced() && !q.Dated()) AddToQueryHistory(FromEngineText(text).toStdString());
    recent_.AddToRecent(std::move(query));
    recent_.SaveRecentQueries();
  }
  ReloadHome();
}

// Runs q and returns whether it found at least one document. With restore_fields the form is first
// filled from q, for a query that did not come from the form; SearchNowActionExecute passes false
// because the form already shows it. Engine errors that are standard exceptions are caught here
// and shown to the user, so the return value does not tell a failed search from an empty one.
bool TKELMemailMainForm::RunQuery(TKELMemailQuery& q, bool restore_fields) {
  const std::string folders = q.GetSlot(qsFolder);
  const std::string text = q.GetSlot(qsQuery);
  // An unfinished index update has to be dealt with first. Unless the rebuild ends with kRunDone
  // the method leaves at once, so the current results, last_query_ and the query total stay as
  // they were.
  if (HasUnfinishedIndexRun(folders)) {
    if (RunIndexOperation("KELM:email.search has detected an unfinished index update and will need to be rebuild "
                          "the index. This can take a few minutes.\r\nWould you like to do this now?",
                          "Rebuilding %s index", "REINDEX") != kRunDone)
      return false;
  }
  search_.SetActive(false);
  ShowNoResults(false);
  if (restore_fields) {
    query_combo_->setEditText(FromEngineText(text));
    index_combo_->setCurrentIndex(q.IndexPosition());
    to_edit_->setText(FromEngineText(q.GetSlot(qsTo)));
    from_edit_->setText(FromEngineText(q.GetSlot(qsFrom)));
    subject_edit_->setText(FromEngineText(q.GetSlot(qsSubject)));
    search_type_combo_->setCurrentIndex(SearchTypePosition(q.SearchType()));
    SearchTypeComboBoxChange();
    if (q.Dated()) {
      // Entry 8 is the range with both ends open to editing, which can show any stored range. The
      // call also sets both pickers to the current time, so the stored dates must be put in after
      // it.
      SelectDateRange(8);
      start_picker_->setDateTime(FromDayCount(q.GetFilter().start_date));
      end_picker_->setDateTime(FromDayCount(q.GetFilter().end_date));
    }
    if ((q.Advanced() || q.Dated()) && advanced_inner_->isHidden()) LinkAdvancedClick();
  }
  std::string failure;
  search_.BeginUpdate();
  try {
    search_.SetIndex(EngineFolders(folders));
    if (q.Advanced()) {
      // The field command runs first, with conflation switched off for this step alone. The saved
      // options are put back on success and on an exception alike, so neither the narrowing below
      // nor a later search inherits the change.
      const TKELMSearchFlags saved = search_.options;
      search_.options = static_cast<TKELMSearchFlags>(search_.options & ~sfConflate);
      search_.SetQueryText(q.GetSlot(qsCommand));
      search_.SetSearchType(TKELMSearchType::stCommand);
      try {
        search_.SetActive(true);
      } catch (...) {
        search_.options = saved;
        throw;
      }
      search_.options = saved;
      // The query text then narrows the messages that the field command found, using the search
      // type the user chose. Without text the field command's result is final.
      if (!text.empty()) search_.SearchWithinResults(text, static_cast<int>(q.SearchType()));
    } else {
      search_.SetQueryText(text);
      search_.SetSearchType(q.SearchType());
    }
    search_.SetActive(true);
    if (q.Dated()) {
      // The range is applied to the active result, and the document count is read only after it,
      // so messages outside the range do not count as found.
      TKELMFilter filter;
      filter.start_date = q.GetFilter().start_date;
      filter.end_date = q.GetFilter().end_date;
      search_.engine().AssignFilter(filter);
      search_.engine().ApplyFilter();
    }
    q.SetDocumentCount(search_.engine().GetDocumentCount());
  } catch (const std::exception& e) {
    // The engine's own text is shown: a failed search is not an empty one.
    failure = e.what();
    // An exception can come after the first step has succeeded, for example while narrowing. The
    // search is then still active and its count is kept, which leads to the branch that keeps the
    // list and puts the error in the status line. If nothing is active the count is 0.
    q.SetDocumentCount(search_.Active() ? search_.engine().GetDocumentCount() : 0);
  }
  search_.EndUpdate();
  const bool found = q.DocumentCount() > 0;
  TEngineFault fault = ClassifyEngineError(failure);
  // Done after the classification, which therefore works on the engine's text as it was thrown.
  fault.text = NativeFolderNames(fault.text);
  const bool nothing_found = fault.kind == TEngineFaultKind::kNothingFound;
  const QString caption = QString::fromStdString(q.IndexCaption.empty() ? "this store" : q.IndexCaption);
  // The order of the cases matters. A missing index comes first, and it also covers an empty
  // result from folders where no index was built, which would otherwise read as a plain "no
  // results". Index faults with their own wording follow, then other errors with the engine's
  // text, and last a search that really matched nothing.
  if (!found) {
    const IndexFaultWords words = WordIndexFault(fault, caption);
    if (fault.kind == TEngineFaultKind::kNoIndex || (nothing_found && !AnyIndexBuilt(folders))) {
      const QString detail =
          QString("The mail of %1 has not been indexed. Index it now, or later with Update Index on the Tools menu.")
              .arg(caption);
      SetNoResultsKind(TNoResultsKind::kNoIndex, detail);
      SetStatus(kNoIndex);
    } else if (!words.heading.isEmpty()) {
      SetNoResultsKind(TNoResultsKind::kIndexFault, words.detail, words.heading, words.offer_rebuild);
      SetStatus(words.heading + " " + FromEngineText(NumberedErrorText(fault)));
    } else if (!nothing_found) {
      SetNoResultsKind(TNoResultsKind::kQueryError, FromEngineText(fault.text));
      SetStatus(FromEngineText(fault.text));
    } else {
      SetNoResultsKind(TNoResultsKind::kNothingFound);
      SetStatus(kNoResults);
    }
    ShowNoResults(true);
    if (options_.beep) QApplication::beep();
  } else if (!failure.empty()) {
    SetStatus(FromEngineText(fault.text));  // a narrowing step failed: what was found stays
  }
  ResultsActionExecute();
  if (no_results_shown_) {
    // Placed again now that the list has its size on the shown panel.
    results_panel_->layout()->activate();
    ShowNoResults(true);
  }
  IncTotalQueryCount();
  // A copy, since q belongs to the caller, taken after the document count is set. It is made for
  // failed and empty searches too.
  last_query_ = q.Copy();
  UpdateActions();
  return found;
}

// Documents are numbered from 0, so the first becomes current only when there is one.
void TKELMemailMainForm::KELMSearchActivate() {
  const int32_t documents = search_.engine().GetDocumentCount();
  if (documents > 0) search_.SetCurrentDocument(0);
  // The hits as the Hit Count column counts them (a phrase once), not the references.
  SetStatus(QString::fromStdString(FoundText(search_.engine().qrb().hits, documents)));
}

// The argument says whether the no-results message is wanted, and it is remembered so that
// resizeEvent can place the panel again. The message appears either as the panel or, in a list too
// small for it, as the list's own text; when one is used the other is hidden or emptied.
void TKELMemailMainForm::ShowNoResults(bool searching) {
  no_results_shown_ = searching;
  if (!searching) {
    no_results_panel_->hide();
    return;
  }
  const int header = results_->horizontalHeader()->height();
  const int client_h = results_->height(), client_w = results_->width();
  const QSize size = no_results_panel_->sizeHint();
  const bool none = !search_.Active() || search_.engine().GetDocumentCount() == 0;
  // A panel wider than the list would be cut at both sides: the list says it then.
  const bool visible = none && client_h - header > size.height() && client_w >= size.width();
  if (visible) {
    no_results_panel_->resize(size);
    // Centred across the list and in the space below the header. For a list 400 high with a header
    // of 24 and a panel 300 high, the top is (400 - 24 - 300) / 2 + 24 = 62.
    no_results_panel_->move((client_w - size.width()) / 2, (client_h - header - size.height()) / 2 + header);
    no_results_panel_->show();
    no_results_panel_->raise();
    results_->SetNoItemsText("");
  } else {
    no_results_panel_->hide();
    // Too small for the panel: the list itself says it.
    QString text = no_results_kind_ == TNoResultsKind::kNothingFound ? QString("Your search returned no results")
                                                                      : no_results_heading_->text();
    if (!no_results_detail_->text().isEmpty()) text += " " + no_results_detail_->text();
    results_->SetNoItemsText(text);
  }
}

void TKELMemailMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (no_results_shown_) ShowNoResults(true);
}

// Open items are closed and the search is deactivated before its query text and index are emptied.
// The form's fields are touched only when clear_fields is set.
void TKELMemailMainForm::ResetSearch(bool clear_fields) {
  CloseAllItemsActionExecute();
  search_.SetActive(false);
  search_.SetQueryText("");
  search_.SetIndex("");
  results_->viewport()->update();
  if (clear_fields) {
    query_combo_->clearEditText();
    to_edit_->clear();
    from_edit_->clear();
    subject_edit_->clear();
    dates_combo_->setCurrentIndex(0);
    const QDateTime midnight(QDate::currentDate(), QTime(0, 0));
    start_picker_->setDateTime(midnight);
    end_picker_->setDateTime(midnight);
    DatesComboBoxChange();
  }
  SetStatus("");
  preview_heading_->setText("No items are currently selected.");
  for (QLabel* l : {title_label1_, title_label2_, filename_label1_, filename_label2_}) l->hide();
  UpdateActions();
}

// Entries 7 and 8 let the user edit the pickers; for the rest they only show the computed range.
// Both ends derive from one reading of the clock, so entry 2 spans exactly 7 days. Qt moves a day
// that does not exist to the month's last one: a month back from 31 March is 28 or 29 February.
void TKELMemailMainForm::DatesComboBoxChange() {
  const int entry = dates_combo_->currentIndex();
  start_label_->setEnabled(entry == 7 || entry == 8);
  start_picker_->setEnabled(entry == 7 || entry == 8);
  end_label_->setEnabled(entry == 8);
  end_picker_->setEnabled(entry == 8);
  const QDateTime end = QDateTime::currentDateTime();
  end_picker_->setDateTime(end);
  switch (entry) {
    case 2: start_picker_->setDateTime(end.addDays(-7)); break;
    case 3: start_picker_->setDateTime(end.addMonths(-1)); break;
    case 4: start_picker_->setDateTime(end.addMonths(-3)); break;
    case 5: start_picker_->setDateTime(end.addMonths(-6)); break;
    case 6: start_picker_->setDateTime(end.addYears(-1)); break;
    default: start_picker_->setDateTime(end); break;
  }
  UpdateActions();  // a range alone can be searched
}

// Leaves both pickers with computed times, so a caller with its own dates sets them afterwards, as
// RunQuery does.
void TKELMemailMainForm::SelectDateRange(int entry) {
  dates_combo_->setCurrentIndex(entry);
  DatesComboBoxChange();
}

void TKELMemailMainForm::SearchTypeComboBoxChange() {
  const QString text = query_combo_->currentText();
  // Position 1 is stCommand, the one search type for which the operator menu is offered.
  menu_assist_button_->setVisible(search_type_combo_->currentIndex() == 1);
  query_combo_->setEditText(text);
}

bool TKELMemailMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_help_image_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    SearchHelpImageClick();
    return true;
  }
  if ((watched == query_combo_->lineEdit() || watched == query_combo_) && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // A candidate chosen with the keys is already the box's text.
      query_combo_->HideCompletionList();
      search_now_button_->click();
      // Returning true keeps Enter from the box itself, so the key starts one search and nothing
      // else.
      return true;
    }
    // Every other key passes through here: a space starts the wait for the operator menu, and any
    // further key cancels it, so the menu appears only after a pause in typing.
    ArmMenuAssistTimer(key->text() == " ");
  }
  return QMainWindow::eventFilter(watched, event);
}

// A space typed while the timer runs stops and restarts it, so the 750 ms count from the last one.
void TKELMemailMainForm::ArmMenuAssistTimer(bool start) {
  if (start && !AutoMenuAssist) return;
  menu_assist_timer_->stop();
  if (start && search_type_combo_->currentIndex() == 1) menu_assist_timer_->start();
}

void TKELMemailMainForm::MenuAssistedTimerTimer() {
  menu_assist_timer_->stop();
  operator_menu_->popup(query_combo_->mapToGlobal(QPoint(0, query_combo_->height())));
}

void TKELMemailMainForm::OnMenuAssistedMenuClick(int image_index) {
  QLineEdit* edit = query_combo_->lineEdit();
  QString text = edit->text();
  // A selection that begins after the first character is replaced by the operator, as with "tax
  // re" followed by a selected "port", which gives "tax re AND ". A selection from the very start
  // is kept, so a fully selected query is extended and not wiped.
  if (edit->hasSelectedText() && edit->selectionStart() > 0) text.remove(edit->selectionStart(), edit->selectedText().size());
  if (!text.isEmpty() && !text.endsWith(' ')) text += ' ';
  for (const Operator& op : kOperators)
    if (op.image == image_index) text += QString(op.text) + ' ';
  // The text ends in a space with the cursor behind it, ready for the next word.
  edit->setText(text);
  edit->setCursorPosition(static_cast<int>(text.size()));
}

void TKELMemailMainForm::AddToQueryHistory(const std::string& text) {
  const QString q = QString::fromStdString(text);
  // Goes from the end because removeItem shifts the later entries down. Entries that differ only
  // in case count as the same, so searching "tax" replaces an older "Tax" and moves it to the top.
  for (int i = query_combo_->count() - 1; i >= 0; --i)
    if (query_combo_->itemText(i).compare(q, Qt::CaseInsensitive) == 0) query_combo_->removeItem(i);
  query_combo_->insertItem(0, q);
  query_combo_->setCurrentIndex(0);
  query_combo_->SaveHistory(plat::RegRoot::kCurrentUser, kSettingsKey, 0, "Query");
}

// Gives an empty string when no caption matches. If several do, the last one in indexes_ wins.
std::string TKELMemailMainForm::FindIndexFolder(const std::string& caption) const {
  std::string folder;
  for (const TIndex& i : indexes_)
    if (SameText(i.caption, caption)) folder = i.folder;
  return folder;
}

std::string TKELMemailMainForm::FindIndexCaption(const std::string& folder) const {
  std::string caption;
  for (const TIndex& i : indexes_)
    if (i.folder == folder) caption = i.caption;
  return caption;
}

// Returns 0 when nothing matches, which a caller cannot tell from a match on the first entry. The
// comparison is exact, including case.
int TKELMemailMainForm::FindIndexComboItem(const std::string& caption) const {
  int found = 0;
  for (int i = 0; i < index_combo_->count(); ++i)
    if (index_combo_->itemText(i).toStdString() == caption) found = i;
  return found;
}

int32_t TKELMemailMainForm::GetTotalQueryCount() {
  SettingsBatch batch;
  return ReadSettingInteger("TotalQueryCount", 0);
}

// The batch object lives across both the read and the write. A missing setting reads as 0, so the
// first run stores 1.
void TKELMemailMainForm::IncTotalQueryCount() {
  SettingsBatch batch;
  WriteSettingInteger("TotalQueryCount", ReadSettingInteger("TotalQueryCount", 0) + 1);
}

}  // namespace kelm
