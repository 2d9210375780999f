// Data objects for the clipboard and drag and drop: a list of offered
// formats and a QMimeData that renders an offer only when a consumer asks
// for it, afresh for every request. Formats are known by name; the name's
// MIME type is what Qt exchanges.
#pragma once

#include <QBuffer>
#include <QMimeData>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelm {

// Registered format names and their MIME types. Plain text is "text/plain",
// rich text "text/rtf"; the shell's transfer formats have types of our own.
constexpr const char* kFormatText = "CF_TEXT";
constexpr const char* kFormatRichText = "Rich Text Format";
constexpr const char* kFormatFileGroupDescriptor = "FileGroupDescriptor";
constexpr const char* kFormatFileContents = "FileContents";
// A file group descriptor: a 32-bit count, then per file a record of
// kFileDescriptorSize bytes whose NUL-ended name (at most 259 bytes) lies at
// kFileDescriptorNameOffset.
constexpr int kFileDescriptorSize = 332;
constexpr int kFileDescriptorNameOffset = 72;
// What this desktop's drop targets take for files: "text/uri-list". A data
// object offering a file group descriptor and its contents offers them as
// files too, written on request into the drag folder (DragFolder).
constexpr const char* kUriListMime = "text/uri-list";

// The most entries a format list holds.
constexpr int kMaxClipboardFormats = 16384;

struct TClipboardFormat {
  std::string format;  // the registered name
  int32_t index = -1;  // the offer's index (-1: the whole data)
  int32_t row = -1;    // the renderer's context
};

class TClipboardFormats {
 public:
  TClipboardFormats() = default;
  // Adds an entry; raises "Exceed maximum allowed formats" when full.
  const TClipboardFormat& Add(const std::string& name, int32_t index, int32_t row);
  const TClipboardFormat& AddFormat(const std::string& format, int32_t index, int32_t row) {
    return Add(format, index, row);
  }
  int Count() const { return static_cast<int>(entries_.size()); }
  const TClipboardFormat& Items(int i) const { return entries_.at(static_cast<size_t>(i)); }
  // Room for n + 1 entries.
  void SetCapacity(int n);
  // The first entry of the format and index; null when none.
  const TClipboardFormat* Find(const std::string& format, int32_t index) const;

 private:
  std::vector<TClipboardFormat> entries_;
  size_t capacity_ = kMaxClipboardFormats;
};

// The MIME type of an offer: the format's type, with ";index=N" for an
// indexed offer.
QString FormatMimeType(const std::string& format, int32_t index = -1);
// The offer a MIME type asks for; false when the type is none of ours.
bool ParseMimeType(const QString& mime, std::string* format, int32_t* index);

// What a renderer writes into: a memory stream. The renderer leaves the
// position where it wants it; consumers get the whole stream.
class TDragData {
 public:
  TDragData() {
    stream_.setBuffer(&bytes_);
    stream_.open(QIODevice::ReadWrite);
  }
  QIODevice& stream() { return stream_; }
  const QByteArray& bytes() const { return bytes_; }

 private:
  QByteArray bytes_;
  QBuffer stream_;
};

class TDataObject;
// (source, the request, the entry's row, data to fill)
using TDragGetData = std::function<void(QObject* source, const TClipboardFormat& request,
                                        int32_t row, TDragData& data)>;

// Renders each request by RenderFormat (by default the get-data event). A
// renderer that throws answers no data: the exception never reaches Qt.
class TDataObject : public QMimeData {
  Q_OBJECT
 public:
  TDataObject(std::shared_ptr<TClipboardFormats> formats, QObject* source,
              TDragGetData on_get_data);
  ~TDataObject() override;

  const TClipboardFormats& formats_list() const { return *formats_; }
  QStringList formats() const override;
  bool hasFormat(const QString& mime) const override;
  // Renders one offer into bytes; false when no entry matches or the
  // renderer failed.
  bool GetData(const std::string& format, int32_t index, QByteArray* out) const;
  // How many renders ran (each request renders afresh).
  int render_count() const { return renders_; }

 protected:
  QVariant retrieveData(const QString& mime, QMetaType type) const override;
  // The descriptor's files written into the drag folder, as a URI list.
  QByteArray RenderUriList() const;
  virtual void RenderFormat(QObject* source, const TClipboardFormat& request, int32_t row,
                            TDragData& data) const;

 private:
  std::shared_ptr<TClipboardFormats> formats_;
  QObject* source_;
  TDragGetData on_get_data_;
  mutable int renders_ = 0;
};

// The private folder ("drag" in the runtime folder) the offered files are
// written into; each request empties it first. Empty when none can be had.
std::string DragFolder();

// True when the system clipboard holds one of this program's data objects.
bool ClipboardHasOwnDataObject();

enum class TDragMode { dmNone, dmCopy, dmMove, dmLink, dmScroll };
constexpr uint32_t kDragModeCopy = 1, kDragModeMove = 2, kDragModeLink = 4,
                   kDragModeScroll = 0x80000000u;
// A set of modes as bits: 1 << TDragMode.
using TDragModes = uint32_t;
constexpr TDragModes DragModeBit(TDragMode m) { return 1u << static_cast<int>(m); }
constexpr TDragModes kAllDragModes =
    DragModeBit(TDragMode::dmCopy) | DragModeBit(TDragMode::dmMove) |
    DragModeBit(TDragMode::dmLink) | DragModeBit(TDragMode::dmScroll);
uint32_t DragModesToEffects(TDragModes modes);
TDragMode EffectToDragMode(uint32_t effect);
Qt::DropActions DragModesToDropActions(TDragModes modes);
TDragMode DropActionToDragMode(Qt::DropAction action);

// The drop source's answer while the drag loop runs.
enum class TDropAnswer { Continue, Cancel, Drop };
TDropAnswer QueryContinueDrag(bool escape_pressed, Qt::MouseButtons buttons);

// Starts a drag from a control when the left button moves more than
// Threshold pixels from the press point. Watches the control's mouse events
// without taking them from it.
class TDragSource : public QObject {
  Q_OBJECT
 public:
  explicit TDragSource(QObject* parent = nullptr);
  ~TDragSource() override;

  bool Enabled = true;
  int Threshold = 3;
  std::function<void(TDragSource&, QPoint, Qt::KeyboardModifiers, bool& can_drag)> OnCanDrag;
  std::function<void(TDragSource&, QPoint, TClipboardFormats&, TDragModes&)> OnBegin;
  TDragGetData OnGetData;
  std::function<void(TDragSource&, TDragMode)> OnComplete;

  void SetControl(QWidget* control);
  QWidget* Control() const { return control_; }
  // Replaces the system's drag loop in tests: given the data object and
  // the allowed actions, answers the action taken.
  std::function<Qt::DropAction(TDataObject*, Qt::DropActions)> drag_loop;

  // Runs the drag from the press point; false when nothing was started.
  bool BeginDrag(QPoint press, Qt::KeyboardModifiers shift);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> control_;  // the control may go before the source
  QPoint press_;
  bool armed_ = false;  // a press that has not started a drag yet
};

}  // namespace kelm
