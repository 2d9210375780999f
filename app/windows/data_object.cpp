/*
 * Offers a list of formats through Qt's clipboard and drag and drop, and produces bytes only on
 * request. A request arrives as a MIME type, which is turned back into a format name and index;
 * the matching list entry supplies the row, and a callback fills a buffer. A descriptor with file
 * contents is also offered as a URI list, for which the files are first written to disk.
 * TDragSource watches a control's mouse events, builds the list and data object when a drag
 * starts, and reports how it ended.
 */
#include "app/windows/data_object.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/fs/private_folder.h"
#include "platform/ipc/runtime_dir.h"

namespace kelm {

// The reference points into the vector, so a later Add that makes the vector grow invalidates it.
const TClipboardFormat& TClipboardFormats::Add(const std::string& name, int32_t index,
                                               int32_t row) {
  if (entries_.size() >= capacity_) throw std::runtime_error("Exceed maximum allowed formats");
  entries_.push_back({name, index, row});
  return entries_.back();
}

// A negative n leaves room for one entry. Entries beyond a lowered limit stay, but Add refuses
// more.
void TClipboardFormats::SetCapacity(int n) {
  capacity_ = n < 0 ? 1 : static_cast<size_t>(n) + 1;
  entries_.reserve(capacity_ < kMaxClipboardFormats ? capacity_ : kMaxClipboardFormats);
}

const TClipboardFormat* TClipboardFormats::Find(const std::string& format, int32_t index) const {
  for (const TClipboardFormat& e : entries_)
    if (e.format == format && e.index == index) return &e;
  return nullptr;
}

namespace {
constexpr const char* kOwnPrefix = "application/x-kelm-";
}

// Index 7 of "FileContents" becomes "application/x-kelm-filecontents;index=7"; a negative index
// adds no parameter.
QString FormatMimeType(const std::string& format, int32_t index) {
  QString base;
  if (format == kFormatText)
    base = QStringLiteral("text/plain");
  else if (format == kFormatRichText)
    base = QStringLiteral("text/rtf");
  else {
    QString name;
    for (char c : format)  // registered names become MIME tokens
      name += (std::isalnum(static_cast<unsigned char>(c)) ? QChar::fromLatin1(c) : QChar('-'));
    base = QString::fromLatin1(kOwnPrefix) + name.toLower();
  }
  if (index >= 0) base += QStringLiteral(";index=%1").arg(index);
  return base;
}

// Knows just the four formats tried in the loop, by building the type of each and comparing. A
// parameter other than a non-negative index fails, so "text/plain;charset=utf-8" is refused. On
// failure *format is untouched, but *index may have changed.
bool ParseMimeType(const QString& mime, std::string* format, int32_t* index) {
  QString base = mime;
  *index = -1;
  const int semi = mime.indexOf(';');
  if (semi >= 0) {
    base = mime.left(semi);
    const QString param = mime.mid(semi + 1).trimmed();
    if (!param.startsWith(QStringLiteral("index="))) return false;
    bool ok = false;
    const int n = param.mid(6).toInt(&ok);
    if (!ok || n < 0) return false;
    *index = n;
  }
  for (const char* f :
       {kFormatText, kFormatRichText, kFormatFileGroupDescriptor, kFormatFileContents})
    if (FormatMimeType(f) == base) {
      *format = f;
      return true;
    }
  return false;
}

TDataObject::TDataObject(std::shared_ptr<TClipboardFormats> formats, QObject* source,
                         TDragGetData on_get_data)
    : formats_(std::move(formats)), source_(source), on_get_data_(std::move(on_get_data)) {
  // The other methods dereference the list without a check, so a null one becomes an empty list.
  if (!formats_) formats_ = std::make_shared<TClipboardFormats>();
}

TDataObject::~TDataObject() = default;

namespace {
bool OffersFiles(const TClipboardFormats& formats) {
  return formats.Find(kFormatFileGroupDescriptor, -1) && formats.Find(kFormatFileContents, 0);
}
}  // namespace

QStringList TDataObject::formats() const {
  QStringList out;
  for (int i = 0; i < formats_->Count(); ++i) {
    const QString m = FormatMimeType(formats_->Items(i).format, formats_->Items(i).index);
    // Entries sharing format and index are listed once; Find answers with the first of them.
    if (!out.contains(m)) out << m;
  }
  if (OffersFiles(*formats_)) out << kUriListMime;
  return out;
}

bool TDataObject::hasFormat(const QString& mime) const {
  if (mime == kUriListMime) return OffersFiles(*formats_);
  std::string format;
  int32_t index;
  return ParseMimeType(mime, &format, &index) && formats_->Find(format, index) != nullptr;
}

std::string DragFolder() {
  const std::string runtime = plat::RuntimeDir();
  if (runtime.empty()) return {};
  return plat::MakePrivateFolder(runtime + "/drag");
}

QByteArray TDataObject::RenderUriList() const {
  QByteArray descriptor;
  std::string folder = DragFolder();
  // The descriptor is rendered before the folder is emptied, so a failure here leaves the earlier
  // files in place.
  if (folder.empty() || !GetData(kFormatFileGroupDescriptor, -1, &descriptor) || descriptor.size() < 4) return {};
  // The files of an earlier drag have been taken or never will be.
  QDir(QString::fromStdString(folder)).removeRecursively();
  folder = plat::MakePrivateFolder(folder);
  if (folder.empty()) return {};
  uint32_t count = 0;
  std::memcpy(&count, descriptor.constData(), 4);
  QByteArray list;
  std::set<std::string> used;
  // The loop ends at the count or at the last complete record, whichever comes first. Three
  // records need 4 + 3 * 332 = 1000 bytes; with 999 only two are read.
  for (uint32_t i = 0; i < count && 4 + (i + 1) * qsizetype{kFileDescriptorSize} <= descriptor.size(); ++i) {
    const char* record = descriptor.constData() + 4 + i * kFileDescriptorSize;
    std::string name(record + kFileDescriptorNameOffset, strnlen(record + kFileDescriptorNameOffset, 259));
    // A name is a file of the folder, never a path nor a hidden file.
    for (char& c : name)
      if (c == '/' || c == '\\') c = '_';
    // With slashes already replaced, "../a.eml" has become ".._a.eml" and now turns into
    // "___a.eml".
    for (size_t at = 0; at < name.size() && name[at] == '.'; ++at) name[at] = '_';
    if (name.empty()) name = "message " + std::to_string(i + 1);
    // The prefixes pile up: three files named "a.eml" become "a.eml", "2 a.eml" and "3 2 a.eml".
    for (int n = 2; !used.insert(name).second; ++n) name = std::to_string(n) + " " + name;
    QByteArray bytes;
    // A file that cannot be rendered or written is left out, and the rest are still offered.
    if (!GetData(kFormatFileContents, static_cast<int32_t>(i), &bytes)) continue;
    QFile file(QString::fromStdString(folder + "/" + name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size())
      continue;
    list += QUrl::fromLocalFile(file.fileName()).toEncoded() + "\r\n";
  }
  return list;
}

// The count goes up before rendering, so failed renders count too. *out is assigned only after the
// renderer returns normally.
bool TDataObject::GetData(const std::string& format, int32_t index, QByteArray* out) const {
  const TClipboardFormat* entry = formats_->Find(format, index);
  if (!entry) return false;
  ++renders_;
  try {
    TDragData data;
    RenderFormat(source_, *entry, entry->row, data);
    *out = data.bytes();
    return true;
  } catch (...) {
    return false;  // a failed render is a failed request
  }
}

QVariant TDataObject::retrieveData(const QString& mime, QMetaType type) const {
  std::string format;
  int32_t index;
  QByteArray bytes;
  // The URI list is handled first because ParseMimeType does not know its type.
  if (mime == kUriListMime) return OffersFiles(*formats_) ? QVariant(RenderUriList()) : QVariant();
  if (!ParseMimeType(mime, &format, &index) || !GetData(format, index, &bytes)) return {};
  if (format == kFormatText) {
    // The text offer ends at its NUL, as a consumer of text reads it.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0) bytes.truncate(nul);
    // Every text offer of the programs is rendered in UTF-8.
    if (type.id() == QMetaType::QString) return QString::fromUtf8(bytes);
  }
  return bytes;
}

void TDataObject::RenderFormat(QObject* source, const TClipboardFormat& request, int32_t row,
                               TDragData& data) const {
  // Without a callback the buffer stays empty, and GetData still reports success.
  if (on_get_data_) on_get_data_(source, request, row, data);
}

// While another program holds the clipboard, Qt gives a data object of its
// own, never one of ours.
bool ClipboardHasOwnDataObject() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  return clipboard && qobject_cast<const TDataObject*>(clipboard->mimeData()) != nullptr;
}

// The two numberings differ: a mode's bit is 1 << mode, so copy is 2 in a set but 1 as an effect.
// All modes together, 30, become 0x80000007.
uint32_t DragModesToEffects(TDragModes modes) {
  uint32_t effects = 0;
  if (modes & DragModeBit(TDragMode::dmCopy)) effects |= kDragModeCopy;
  if (modes & DragModeBit(TDragMode::dmMove)) effects |= kDragModeMove;
  if (modes & DragModeBit(TDragMode::dmLink)) effects |= kDragModeLink;
  if (modes & DragModeBit(TDragMode::dmScroll)) effects |= kDragModeScroll;
  return effects;
}

// Takes exactly one effect; a combination such as 3 (copy and move) gives dmNone.
TDragMode EffectToDragMode(uint32_t effect) {
  switch (effect) {
    case kDragModeCopy:
      return TDragMode::dmCopy;
    case kDragModeMove:
      return TDragMode::dmMove;
    case kDragModeLink:
      return TDragMode::dmLink;
    case kDragModeScroll:
      return TDragMode::dmScroll;
    default:
      return TDragMode::dmNone;
  }
}

Qt::DropActions DragModesToDropActions(TDragModes modes) {
  Qt::DropActions actions;
  if (modes & DragModeBit(TDragMode::dmCopy)) actions |= Qt::CopyAction;
  if (modes & DragModeBit(TDragMode::dmMove)) actions |= Qt::MoveAction;
  if (modes & DragModeBit(TDragMode::dmLink)) actions |= Qt::LinkAction;
  return actions;  // scrolling has no Qt action: the drop target scrolls itself
}

TDragMode DropActionToDragMode(Qt::DropAction action) {
  switch (action) {
    case Qt::CopyAction:
      return TDragMode::dmCopy;
    case Qt::MoveAction:
      return TDragMode::dmMove;
    case Qt::LinkAction:
      return TDragMode::dmLink;
    default:
      return TDragMode::dmNone;
  }
}

// Releasing both buttons drops even if Escape is pressed; Escape cancels only while the left or
// right button is held.
TDropAnswer QueryContinueDrag(bool escape_pressed, Qt::MouseButtons buttons) {
  if (buttons & (Qt::LeftButton | Qt::RightButton))
    return escape_pressed ? TDropAnswer::Cancel : TDropAnswer::Continue;
  return TDropAnswer::Drop;
}

TDragSource::TDragSource(QObject* parent) : QObject(parent) {}

TDragSource::~TDragSource() { SetControl(nullptr); }

void TDragSource::SetControl(QWidget* control) {
  if (control == control_) return;
  // control_ reads as null once the widget is destroyed, so a dead control is not touched.
  if (control_) control_->removeEventFilter(this);
  control_ = control;
  if (control_) control_->installEventFilter(this);
}

bool TDragSource::eventFilter(QObject* watched, QEvent* event) {
  if (watched == control_.data()) {
    if (event->type() == QEvent::MouseButtonPress) {
      press_ = static_cast<QMouseEvent*>(event)->position().toPoint();
      armed_ = true;
    } else if (event->type() == QEvent::MouseMove) {
      auto* me = static_cast<QMouseEvent*>(event);
      const QPoint p = me->position().toPoint();
      // Each axis is measured alone: with a Threshold of 3, a move of (3, 3) starts nothing, while
      // (4, 0) does.
      if (Enabled && armed_ && (me->buttons() & Qt::LeftButton) &&
          (std::abs(p.x() - press_.x()) > Threshold || std::abs(p.y() - press_.y()) > Threshold)) {
        // One drag per press: a drag cancelled with Escape while the button
        // is still down does not start again at the next move.
        armed_ = false;
        BeginDrag(press_, me->modifiers());
      }
    }
  }
  return false;  // the control keeps its own handling
}

// Asks OnCanDrag first, then lets OnBegin fill the list and narrow the modes. True means that a
// drag ran, even one that was cancelled.
bool TDragSource::BeginDrag(QPoint press, Qt::KeyboardModifiers shift) {
  bool can_drag = true;
  if (OnCanDrag) OnCanDrag(*this, press, shift, can_drag);
  if (!can_drag) return false;
  auto formats = std::make_shared<TClipboardFormats>();
  TDragModes modes = kAllDragModes;
  if (OnBegin) OnBegin(*this, press, *formats, modes);
  auto* data = new TDataObject(formats, this, OnGetData);
  const Qt::DropActions actions = DragModesToDropActions(modes);
  Qt::DropAction result;
  if (drag_loop) {
    result = drag_loop(data, actions);
    // No QDrag owns the object on this path, so it is deleted here; drag_loop must not keep the
    // pointer.
    delete data;
  } else {
    auto* drag = new QDrag(control_ ? static_cast<QObject*>(control_.data()) : this);
    drag->setMimeData(data);  // the drag owns the data object
    // If the modes hold no Qt action, as with scrolling alone, copying is offered instead.
    result = drag->exec(actions ? actions : Qt::CopyAction);
  }
  // Also called after a cancelled drag, with dmNone.
  if (OnComplete) OnComplete(*this, DropActionToDragMode(result));
  return true;
}

}  // namespace kelm
