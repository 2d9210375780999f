#include "app/search/main_form_views.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>

#include "app/components/engine_text.h"
#include "app/components/kelm_document.h"

namespace kelm {

// ---- result list ---------------------------------------------------------------

QVariant TResultsStandInModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !search_ || !index.isValid() || index.row() >= rows_) return {};
  try {
    std::shared_ptr<IKELMDocument> d = search_->GetDocument(index.row());
    if (!d) return {};
    switch (index.column()) {
      case 0: return FromEngineText(d->GetTitle(), d->GetLanguage());
      case 1: return FromEngineText(d->GetFileName(), d->GetLanguage());
      default: return d->GetHitCount();
    }
  } catch (const std::exception&) {
    return {};  // a row that cannot be read stays empty
  }
}

QVariant TResultsStandInModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kCaptions[] = {"From/To", "Subject", "Hit Count"};
  return section >= 0 && section < 3 ? QString(kCaptions[section]) : QVariant();
}

void TResultsStandInModel::Reset(TKELMSearch* search, int rows) {
  beginResetModel();
  search_ = search;
  rows_ = rows;
  endResetModel();
}

TResultsStandIn::TResultsStandIn(QWidget* parent) : QTableView(parent), model_(this) {
  setModel(&model_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->hide();
  horizontalHeader()->setStretchLastSection(true);
  setColumnWidth(0, 200);
  setColumnWidth(1, 300);
  link_.owner = this;
  link_.handler = [this](TKELMSearch& s, uint8_t n) { SearchNotify(s, n); };
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) {
            if (own_selection_ || !search_ || !current.isValid()) return;
            if (search_->current_row() != current.row()) search_->SetCurrentDocument(current.row());
          });
}

TResultsStandIn::~TResultsStandIn() { SetSearch(nullptr); }

void TResultsStandIn::SetSearch(TKELMSearch* search) {
  if (search_) search_->RemoveLink(&link_);
  search_ = search;
  if (search_) search_->AddLink(&link_);
  model_.Reset(search_, search_ && search_->Active() ? search_->engine().GetDocumentCount() : 0);
}

int TResultsStandIn::SelectedRow() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? i.row() : -1;
}

void TResultsStandIn::SelectRow(int row) {
  own_selection_ = true;
  if (row >= 0 && row < model_.rowCount()) {
    setCurrentIndex(model_.index(row, 0));
    scrollTo(model_.index(row, 0));
  } else {
    clearSelection();
  }
  own_selection_ = false;
}

void TResultsStandIn::SearchNotify(TKELMSearch& search, uint8_t notification) {
  switch (notification) {
    case kNotifyNewResults:
    case kNotifyResorted: model_.Reset(&search, search.Active() ? search.engine().GetDocumentCount() : 0); break;
    case kNotifyCleared: model_.Reset(&search, 0); break;
    case kNotifyCurrentDocument: SelectRow(search.current_row()); break;
    default: break;
  }
}

void TResultsStandIn::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableView::mouseDoubleClickEvent(event);
  if (OnDblClick && SelectedRow() >= 0) OnDblClick();
}

void TResultsStandIn::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && OnDblClick && SelectedRow() >= 0) {
    OnDblClick();
    return;
  }
  QTableView::keyPressEvent(event);
}

void TResultsStandIn::paintEvent(QPaintEvent* event) {
  QTableView::paintEvent(event);
  if (model_.rowCount() > 0 || no_items_text_.isEmpty()) return;
  QPainter painter(viewport());
  painter.drawText(viewport()->rect().adjusted(4, 8, -4, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   no_items_text_);
}

// ---- preview ---------------------------------------------------------------------

QString DisplayLineHtml(const std::string& line, const QColor& hit, int language) {
  QString html;
  std::string run;
  bool in_hit = false;
  auto flush = [&] {
    if (run.empty()) return;
    const QString text = FromEngineText(run, language).toHtmlEscaped();
    html += in_hit ? QString("<span style=\"background-color:%1\">%2</span>").arg(hit.name(), text) : text;
    run.clear();
  };
  for (unsigned char c : line) {
    if (c == 6) {
      flush();
      in_hit = true;
    } else if (c == 2) {
      flush();
      in_hit = false;
    } else if (c == 9 || c == 10 || c == 13 || c >= 17) {
      run += c == 9 ? ' ' : static_cast<char>(c);
    }
    // Other in-band bytes (attributes, indents, prefixes) take no place.
  }
  flush();
  return html;
}

TPreviewStandIn::TPreviewStandIn(QWidget* parent) : QTextBrowser(parent) {
  setOpenLinks(false);
  link_.owner = this;
  link_.handler = [this](TKELMSearch& s, uint8_t n) { SearchNotify(s, n); };
}

TPreviewStandIn::~TPreviewStandIn() { SetSearch(nullptr); }

void TPreviewStandIn::SetSearch(TKELMSearch* search) {
  if (search_) search_->RemoveLink(&link_);
  search_ = search;
  if (search_) search_->AddLink(&link_);
}

void TPreviewStandIn::SearchNotify(TKELMSearch& search, uint8_t notification) {
  if (notification == kNotifyCleared || search.engine().GetDocumentCount() <= 0) {
    document_.reset();
    hit_line_ = 0;
    clear();
    return;
  }
  if (notification == kNotifyNewResults || notification == kNotifyCurrentDocument) ShowDocument();
}

void TPreviewStandIn::ShowDocument() {
  document_.reset();
  hit_line_ = 0;
  clear();
  if (!search_) return;
  if (OnDocumentLoading) OnDocumentLoading();
  try {
    document_ = search_->GetDocument(-1);
    if (!document_) return;
    const int language = document_->GetLanguage();
    const int count = document_->GetLineCount();
    QString html = "<html><body style=\"white-space:pre-wrap; font-family:monospace\">";
    for (int n = 1; n <= count; ++n) html += "<p style=\"margin:0\">" + DisplayLineHtml(document_->GetLine(n), hit_colour_, language) + "</p>";
    html += "</body></html>";
    setHtml(html);
    hit_line_ = document_->NextHitLine(0);
    if (hit_line_ > 0) ScrollToLine(hit_line_);
  } catch (const std::exception& e) {
    setPlainText(QString::fromStdString(e.what()));
  }
}

void TPreviewStandIn::ScrollToLine(int line) {
  const QTextBlock block = document()->findBlockByNumber(line - 1);
  if (!block.isValid()) return;
  QTextCursor cursor(block);
  setTextCursor(cursor);
  ensureCursorVisible();
}

void TPreviewStandIn::GoToNextHit(bool) {
  if (!document_) return;
  const int next = document_->NextHitLine(hit_line_);
  if (next <= 0) return;
  hit_line_ = next;
  ScrollToLine(next);
}

void TPreviewStandIn::GoToPreviousHit(bool) {
  if (!document_ || hit_line_ <= 0) return;
  const int previous = document_->PreviousHitLine(hit_line_);
  if (previous <= 0) return;
  hit_line_ = previous;
  ScrollToLine(previous);
}

bool TPreviewStandIn::CanGoToHit(int direction) const {
  if (!document_) return false;
  return direction == 1 ? document_->NextHitLine(hit_line_) > 0
                        : hit_line_ > 0 && document_->PreviousHitLine(hit_line_) > 0;
}

}  // namespace kelm
