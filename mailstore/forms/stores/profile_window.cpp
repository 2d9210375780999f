/*
 * Builds an entry form from a store's field descriptions and turns the answers into one padded
 * text for the caller's buffer. ShowProfileDialog is the way in: it finds the store, runs the
 * window and, on OK, passes Answers to BuildProfileText. Each field's kind letter decides its
 * control, its check in update_buttons and how its text is treated when the buffer runs short.
 * Field order is the same on screen, in controls_ and in the text.
 */
#include "mailstore/forms/stores/profile_window.h"

#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <algorithm>
#include <cstring>

#include "mailstore/forms/stores/drop_stores.h"
#include "mailstore/forms/controls/modal_run.h"
#include "mailstore/forms/controls/win1252_text.h"

namespace kelm::forms {

namespace {

// When empty, ShowProfileDialog runs the window with RunModal.
ProfileRunner g_runner;

// The form's layout: the frame that holds the fields, the template label and
// box whose places and sizes the fields take, and the window's width.
constexpr int kFrameLeft = 8;
constexpr int kFrameTop = 8;
constexpr int kFrameWidth = 424;
constexpr int kFrameHeight = 120;
constexpr int kLabelLeft = 16;
constexpr int kEditLeft = 150;
constexpr int kEditTop = 18;
constexpr int kEditWidth = 272;
constexpr int kEditHeight = 22;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;

bool IsDateText(const QString& text) {
  const QString t = text.trimmed();
  const QLocale locale;
  for (QLocale::FormatType f : {QLocale::ShortFormat, QLocale::LongFormat, QLocale::NarrowFormat})
    if (locale.toDate(t, f).isValid()) return true;
  for (const char* format : {"yyyy-MM-dd", "M/d/yyyy", "M/d/yy", "d.M.yyyy", "d MMM yyyy"})
    if (QDate::fromString(t, QString::fromLatin1(format)).isValid()) return true;
  return false;
}

bool IsNumberText(const QString& text) {
  const QString t = text.trimmed();
  bool ok = false;
  QLocale().toDouble(t, &ok);
  // The second try lets "1.5" pass where the locale writes a decimal comma.
  if (!ok) QLocale::c().toDouble(t, &ok);
  return ok;
}

std::string ToCrLf(const QString& text) {
  std::string in = ToWin1252(text), out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // Adds a CR only where none stands before the LF: "a\nb" becomes "a\r\nb", and "a\r\nb" stays
    // as it is.
    if (in[i] == '\n' && (i == 0 || in[i - 1] != '\r')) out += '\r';
    out += in[i];
  }
  return out;
}

}  // namespace

// Writes one block per answer: the label padded to a common width, the text, then a blank line.
// The buffer is ended with a zero after each piece, so it is a proper string wherever the space
// runs out.
void BuildProfileText(const std::vector<TProfileAnswer>& answers, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = '\0';
  size_t longest = 0;
  for (const TProfileAnswer& a : answers) longest = std::max(longest, a.label.size());
  // Signed, because the limits below subtract from it: a buffer of 5 gives a limit of -5 and
  // nothing goes in, where an unsigned value would wrap to a huge one.
  const long long z = static_cast<long long>(size);
  size_t len = 0;
  // A piece goes in only when it fits with ten bytes to spare.
  auto append = [&](std::string_view piece) {
    if (static_cast<long long>(len + piece.size()) < z - 10) {
      std::memcpy(buffer + len, piece.data(), piece.size());
      len += piece.size();
      buffer[len] = '\0';
    }
  };
  for (const TProfileAnswer& a : answers) {
    std::string label = a.label;
    // One more than the longest label, so that the texts line up: with "Name" and "Address" both
    // are filled up to 8 characters.
    label.resize(longest + 1, ' ');
    append(label);
    if (a.kind == 'L') {
      // Long text is cut to fit instead of being dropped, and ends at the same limit append keeps.
      // With a size of 100 and 20 bytes used, room is 69 and the text stops at 89.
      const long long room = z - static_cast<long long>(len) - 11;
      if (room > 0) {
        const size_t n = std::min(a.text.size(), static_cast<size_t>(room));
        std::memcpy(buffer + len, a.text.data(), n);
        len += n;
        buffer[len] = '\0';
      }
    } else {
      // Text that does not fit is left out whole, its label staying behind; shorter pieces after
      // it may still go in.
      append(a.text);
    }
    append("\r\n\r\n");
  }
  append("\r\n");
}

TProfileWindow::TProfileWindow(QWidget* owner, int store) : QDialog(owner), store_(store) {
  setObjectName("TProfileWindow");
  setWindowTitle("Profile Entry");
  auto* area = new QScrollArea(this);
  area->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget;
  CatProfBevel1 = new QFrame(page);
  CatProfBevel1->setObjectName("CatProfBevel1");
  CatProfBevel1->setGeometry(kFrameLeft, kFrameTop, kFrameWidth, kFrameHeight);
  CatProfBevel1->hide();
  Label1 = new QLabel("Label1", page);
  Label1->setObjectName("Label1");
  Label1->setGeometry(kLabelLeft, kEditTop + 3, kEditLeft - kLabelLeft - 4, kEditHeight - 6);
  Label1->hide();
  Edit1 = new QLineEdit(page);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(kEditLeft, kEditTop, kEditWidth, kEditHeight);
  Edit1->hide();

  // An unknown store gives no fields and keeps the title "Profile Entry".
  const TStore* s = StoreAt(store);
  const std::vector<std::string> specs = s ? s->Fields : std::vector<std::string>();
  const int h = Edit1->height();
  int top = Edit1->y();
  int bottom = top;
  QWidget* previous = nullptr;
  // Places the fields from top to bottom, at most kMaxProfileFields of them; further descriptions
  // are ignored.
  for (size_t i = 0; i < specs.size() && i < static_cast<size_t>(kMaxProfileFields); ++i) {
    const TFieldSpec f = DecodeFieldSpec(specs[i]);
    Field field;
    field.label_text = f.label;
    field.kind = f.kind;
    field.mandatory = f.mandatory;
    if (f.kind == 'L') {
      auto* memo = new QPlainTextEdit(page);
      // Otherwise Tab would be typed into the memo, and the keyboard could not move on to the next
      // field.
      memo->setTabChangesFocus(true);
      memo->setGeometry(Edit1->x(), top, Edit1->width(), 4 * h);
      connect(memo, &QPlainTextEdit::textChanged, this, [this] { update_buttons(); });
      field.control = memo;
    } else if (f.kind == 'P') {
      auto* list = new QComboBox(page);
      list->setEditable(false);
      for (const std::string& choice : SplitChoices(f.choices)) list->addItem(FromWin1252(choice));
      // Adding the first item selects it, so the selection is cleared here; a mandatory list then
      // counts as unfilled until the user picks.
      list->setCurrentIndex(-1);
      list->setGeometry(Edit1->x(), top, Edit1->width(), h);
      connect(list, &QComboBox::currentIndexChanged, this, [this] { update_buttons(); });
      field.control = list;
    } else {
      auto* box = new QLineEdit(page);
      box->setGeometry(Edit1->x(), top, Edit1->width(), h);
      // Written in the locale's short format, which is the first one IsDateText tries.
      if (f.kind == 'D' && f.flag) box->setText(QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));
      if (f.kind == 'N' && f.flag) {
        // The number comes from the store's sequence, and the box is locked so that the user
        // cannot change it.
        box->setText(QString::fromStdString(NextStoreSequence(store)));
        box->setReadOnly(true);
      }
      // Connected after the preset text is in place: update_buttons uses btn_ok, which is created
      // only further down.
      connect(box, &QLineEdit::textChanged, this, [this] { update_buttons(); });
      field.control = box;
    }
    field.control->setObjectName(QString("field%1").arg(i));
    field.label = new QLabel(FromWin1252(f.label), page);
    field.label->setGeometry(Label1->x(), top + 3, Edit1->x() - Label1->x() - 4, h - 6);
    longest_ = std::max(longest_, static_cast<int>(f.label.size()));
    if (previous) setTabOrder(previous, field.control);
    previous = field.control;
    // QRect's bottom is the last row inside, hence the 1. With a height of 22 the first field runs
    // from 18 to 40, and the next starts at 45.
    bottom = field.control->geometry().bottom() + 1;
    top = bottom + h / 4;
    controls_.push_back(field);
  }
  // The frame grows only when the fields need it. Three one-line fields end at 94, and 94 + 11
  // fits into 120; a fourth ends at 121 and makes the frame 132 high.
  if (bottom + h / 2 > CatProfBevel1->height()) CatProfBevel1->resize(CatProfBevel1->width(), bottom + h / 2);
  const int page_height = CatProfBevel1->height() + 2 * CatProfBevel1->y();
  page->resize(CatProfBevel1->width() + 2 * CatProfBevel1->x(), page_height);
  area->setWidget(page);

  // A store of many fields scrolls instead of growing past the screen.
  int room = 600;
  // Leaves space for the buttons and the window's border: 768 usable rows give 768 - 78 - 80 =
  // 610. Very low screens still get 200.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    room = std::max(200, screen->availableGeometry().height() - 3 * kButtonHeight - 80);
  const int area_height = std::min(page_height, room);
  // The extra 20 make space for the vertical scroll bar, which would otherwise cover part of the
  // page, the horizontal one being off.
  const int area_width = page->width() + (area_height < page_height ? 20 : 0);
  area->setGeometry(0, 0, area_width, area_height);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  CatProfBevel2 = new QFrame(this);
  CatProfBevel2->setObjectName("CatProfBevel2");
  CatProfBevel2->setFrameShape(QFrame::HLine);
  CatProfBevel2->setFrameShadow(QFrame::Sunken);
  CatProfBevel2->setGeometry(kFrameLeft, area_height, area_width - 2 * kFrameLeft, 2);
  btn_ok = new QPushButton("&OK", this);
  btn_ok->setObjectName("btn_ok");
  btn_ok->setDefault(true);
  btn_cancel = new QPushButton("&Cancel", this);
  btn_cancel->setObjectName("btn_cancel");
  const int button_top = area_height + kFrameTop;
  btn_cancel->setGeometry(area_width - kFrameLeft - kButtonWidth, button_top, kButtonWidth, kButtonHeight);
  btn_ok->setGeometry(area_width - 2 * (kFrameLeft + kButtonWidth), button_top, kButtonWidth, kButtonHeight);
  // Continues the chain of fields, so Tab goes from the last field to OK and then to Cancel.
  if (previous) {
    setTabOrder(previous, btn_ok);
    setTabOrder(btn_ok, btn_cancel);
  }
  setFixedSize(area_width, button_top + kButtonHeight + kFrameTop);
  connect(btn_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);

  if (s) setWindowTitle(QString("%1 Profile").arg(FromWin1252(s->Name)));
  if (!controls_.empty()) controls_.front().control->setFocus();
  // Sets the first state of OK, now that the fields and both buttons exist.
  update_buttons();
}

TProfileWindow::~TProfileWindow() = default;

// Gives null for an index outside the fields.
QWidget* TProfileWindow::Control(int i) const {
  return i >= 0 && i < ControlCount() ? controls_[static_cast<size_t>(i)].control : nullptr;
}

QLabel* TProfileWindow::FieldLabel(int i) const {
  return i >= 0 && i < ControlCount() ? controls_[static_cast<size_t>(i)].label : nullptr;
}

// Goes through all fields on each change and allows OK only when every mandatory one is filled and
// each date or number can be read. An optional field left empty passes, but one holding only
// blanks fails as a date or number.
void TProfileWindow::update_buttons() {
  bool ok = true;
  for (const Field& f : controls_) {
    QString text;
    bool filled = false;
    if (auto* memo = qobject_cast<QPlainTextEdit*>(f.control)) {
      text = memo->toPlainText();
      filled = !text.isEmpty();
    } else if (auto* list = qobject_cast<QComboBox*>(f.control)) {
      // text stays empty for a list, so the date and number checks below do not touch it.
      filled = list->currentIndex() >= 0;
    } else if (auto* box = qobject_cast<QLineEdit*>(f.control)) {
      text = box->text();
      filled = !text.isEmpty();
    }
    if (f.mandatory && !filled) ok = false;
    if (f.kind == 'D' && !text.isEmpty() && !IsDateText(text)) ok = false;
    if (f.kind == 'N' && !text.isEmpty() && !IsNumberText(text)) ok = false;
  }
  btn_ok->setEnabled(ok);
}

// Gives one answer per field in screen order, converted to the code page. Memo text has bare line
// feeds, which ToCrLf extends.
std::vector<TProfileAnswer> TProfileWindow::Answers() const {
  std::vector<TProfileAnswer> answers;
  for (const Field& f : controls_) {
    TProfileAnswer a;
    a.label = f.label_text;
    a.kind = f.kind;
    if (auto* memo = qobject_cast<QPlainTextEdit*>(f.control))
      a.text = ToCrLf(memo->toPlainText());
    else if (auto* list = qobject_cast<QComboBox*>(f.control))
      a.text = ToWin1252(list->currentText());
    else if (auto* box = qobject_cast<QLineEdit*>(f.control))
      a.text = ToWin1252(box->text());
    answers.push_back(std::move(a));
  }
  return answers;
}

// True means the profile is settled, also with an empty text when the store has no fields. False
// means an unknown store or Cancel, and the buffer, emptied at the start, then holds an empty
// string.
bool ShowProfileDialog(int store, char* buffer, size_t size) {
  if (buffer && size > 0) buffer[0] = '\0';
  const TStore* s = StoreAt(store);
  if (!s) return false;
  if (s->Fields.empty()) return true;
  TProfileWindow window(nullptr, store);
  const int result = g_runner ? g_runner(window) : RunModal(&window);
  if (result != QDialog::Accepted) return false;
  BuildProfileText(window.Answers(), buffer, size);
  return true;
}

void SetProfileRunnerForTests(ProfileRunner runner) { g_runner = std::move(runner); }

}  // namespace kelm::forms
