/*
 * Takes the selected documents of a result list out of the program as files in a folder, one text
 * file, a drag or a clipboard object. All routes keep list positions and ask an IExportSource for
 * a document when its name or content is needed. Folder export and the file descriptors share
 * ExportFileName; folder export alone then looks for an unused path. For a drag or the clipboard
 * the formats are offered first and rendered later on request, and the names in the descriptor
 * stand in the same order as the contents offers.
 */
#include "app/windows/result_export.h"

#include <QClipboard>
#include <QCursor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "app/components/engine_text.h"
#include "app/components/kelm_document.h"
#include "app/components/kelm_engine.h"

namespace kelm {

TEngineExportSource::TEngineExportSource(TKELMEngine& engine) : engine_(engine) {}
// Relies on owned_ being declared before engine_ in the class: members are initialised in that
// order, and engine_ is bound to what owned_ already holds.
TEngineExportSource::TEngineExportSource(std::unique_ptr<TKELMEngine> owned)
    : owned_(std::move(owned)), engine_(*owned_) {}
// Defined here, where the engine's header is included, because deleting through the unique_ptr
// needs the complete type.
TEngineExportSource::~TEngineExportSource() = default;
std::shared_ptr<IKELMDocument> TEngineExportSource::DocumentAt(int32_t position) {
  return engine_.GetDocument(position);
}
std::string TEngineExportSource::LastQuery() { return engine_.last_query(); }
std::string TEngineExportSource::IndexFolder() { return engine_.index_folder(); }
void TEngineExportSource::Lock() { engine_.Lock(); }
void TEngineExportSource::Unlock() { engine_.Unlock(); }

namespace {

constexpr int kMailFormat = 53;
// Room for " copy N" within the file system's 255 bytes of a name.
constexpr size_t kMaxExportName = 200;

// Cuts a UTF-8 name to at most max bytes, keeping a short extension.
std::string CutName(const std::string& name, size_t max) {
  if (name.size() <= max) return name;
  std::string ext;
  const size_t dot = name.rfind('.');
  // An ending counts as an extension only up to 16 bytes with its dot; a longer one is cut like
  // the rest of the name. This also keeps the subtraction below from wrapping at the limit of 200.
  if (dot != std::string::npos && name.size() - dot <= 16) ext = name.substr(dot);
  // name[keep] is the first byte to be dropped. While it is a UTF-8 continuation byte the cut lies
  // inside a character, so it moves back to that character's start. 400 letters plus ".doc" keep
  // 196 letters and come to 200 bytes.
  size_t keep = max - ext.size();
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return name.substr(0, keep) + ext;
}

// Whatever the document's name holds, the result names a file directly in
// the chosen folder: no separators, no control bytes, never "." or "..".
std::string BareFileName(std::string name) {
  // Works byte by byte on UTF-8: the bytes of a multibyte character are all 0x80 or above, so none
  // is mistaken for one of these. The unsigned value matters, since a negative char would pass as
  // less than 32.
  for (char& c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || c == '/' || c == '\\' || c == '*' || c == ':' || c == '?') c = ' ';
  }
  // Stays true for an empty name as well, which therefore becomes "_"; ".." becomes "_..".
  bool only_dots = true;
  for (char c : name)
    if (c != '.' && c != ' ') only_dots = false;
  if (only_dots) name = "_" + name;
  return CutName(name, kMaxExportName);
}

// exists() follows links and says no for a link whose target is gone. The second test counts such
// a link as a taken name.
bool FileExists(const std::string& path) {
  return QFileInfo::exists(QString::fromStdString(path)) ||
         QFileInfo(QString::fromStdString(path)).isSymLink();
}

}  // namespace

std::string ExportFileName(IKELMDocument& document, const std::string& engine_name) {
  // File names are UTF-8 on this system; the document's name is engine text.
  const std::string name = FromEngineText(engine_name, document.GetLanguage()).toStdString();
  std::string out;
  // A mail attachment carries its own name between the last brackets: "Message (budget.xls)" gives
  // "budget.xls". Without an opening bracket before the closing one the whole name is used.
  if (document.GetIsMail() && document.GetFormatCode() != kMailFormat) {
    const size_t open = name.rfind('(');
    const size_t close = name.rfind(')');
    out = (open != std::string::npos && close != std::string::npos && open < close)
              ? name.substr(open + 1, close - open - 1)
              : name;
  } else {
    out = name;
    for (char& c : out)
      if (c == '*' || c == '/' || c == ':' || c == '?' || c == '\\') c = ' ';
    // The text after the last dot goes, even if that dot belongs to a subject: "Re: plans 2.5" is
    // first blanked to "Re  plans 2.5", then cut to "Re  plans 2" and given ".txt".
    if (IsRecordFormat(document.GetFormatCode())) {
      const size_t dot = out.rfind('.');
      if (dot != std::string::npos) out.erase(dot);
      out += ".txt";
    }
  }
  // Both branches pass through here. The name from the brackets has had no characters blanked
  // until now, so "../../x" turns into ".. .. x" only in this step.
  return BareFileName(out);
}

std::string ExportFileName(IKELMDocument& document) {
  return ExportFileName(document, document.GetFileName());
}

// Only looks; it does not reserve the name. A caller that creates the file must still be ready to
// find it taken.
std::string UniqueExportName(const std::string& path) {
  if (!FileExists(path)) return path;
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/a.b/file" has no extension and becomes
  // "/a.b/file copy 1", while "/a/file.txt" becomes "/a/file copy 1.txt".
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = has_ext ? path.substr(0, dot) : path;
  const std::string ext = has_ext ? path.substr(dot) : std::string();
  for (int n = 1;; ++n) {
    const std::string candidate = stem + " copy " + std::to_string(n) + ext;
    if (!FileExists(candidate)) return candidate;
  }
}

QByteArray FileGroupDescriptor(const std::vector<std::string>& names) {
  // A 4-byte count followed by one record of fixed size per name. The buffer starts as zeros, so
  // fields that are not set, and the bytes after a name, stay zero.
  QByteArray out(4 + kFileDescriptorSize * static_cast<int>(names.size()), '\0');
  for (size_t i = 0; i < names.size(); ++i) {
    char* d = out.data() + 4 + kFileDescriptorSize * i;
    const uint32_t flags = kFileDescriptorFlags;
    std::memcpy(d, &flags, 4);  // little-endian on our machines
    std::memcpy(d + kFileDescriptorNameOffset, names[i].data(),
                std::min<size_t>(names[i].size(), 259));
  }
  const uint32_t count = static_cast<uint32_t>(names.size());
  std::memcpy(out.data(), &count, 4);
  return out;
}

// Passes false, as the clipboard's file contents do; the routes that produce text pass true.
void WriteDocumentContent(IKELMDocument& document, QIODevice& out) {
  document.SaveToStream(out, false);
}

void TResultExport::ForEachSelected(const std::function<void(int32_t)>& fn) const {
  for (int32_t p : selected_) fn(p);
}

int TResultExport::ExportToFolder(const std::string& folder,
                                  const TKELMExportProgressEvent& progress) {
  const int max = static_cast<int>(selected_.size());
  std::string dir = folder;
  if (dir.empty() || dir.back() != '/') dir += '/';
  int written = 0;
  bool cancel = false;
  for (int ordinal = 0; ordinal < max && !cancel; ++ordinal) {
    try {
      std::shared_ptr<IKELMDocument> document =
          source_.DocumentAt(selected_[static_cast<size_t>(ordinal)]);
      // The unused path is found before the progress call, so the caller is shown the name with
      // any " copy N" in it.
      std::string path = UniqueExportName(dir + ExportFileName(*document));
      if (progress) progress(path, cancel, max, ordinal);
      // Leaves before the file is opened: the document at which the user cancels gets no file, and
      // those written earlier stay.
      if (cancel) break;
      // NewOnly makes the open fail if the name was taken since the check. The next free name is
      // then tried, up to 100 times, so an existing file is not overwritten.
      QFile file(QString::fromStdString(path));
      // New files only: another program may make the name meanwhile.
      for (int tries = 0; !file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && tries < 100;
           ++tries) {
        // If nothing has the name, the failure has another cause, such as a folder that cannot be
        // written to, and another name would not help. The throw lands in the catch below and the
        // loop goes on with the next document.
        if (!FileExists(path)) throw std::runtime_error("cannot create");
        path = UniqueExportName(path);
        file.setFileName(QString::fromStdString(path));
      }
      // All tries were used up; the document is passed over and not counted.
      if (!file.isOpen()) continue;
      WriteDocumentContent(*document, file);
      ++written;
    } catch (...) {
      // one document that fails does not end the export
    }
  }
  return written;
}

void TResultExport::ExportToFile(const std::string& file_name,
                                 const TKELMExportProgressEvent& progress) {
  const int max = static_cast<int>(selected_.size());
  QFile file(QString::fromStdString(file_name));
  // Failure to create the file is reported to the caller, unlike a failing document, which the
  // loop swallows.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
    throw std::runtime_error("Cannot create file \"" + file_name + "\". " +
                             file.errorString().toStdString());
  bool cancel = false;
  for (int ordinal = 0; ordinal < max && !cancel; ++ordinal) {
    try {
      // A text file of no fixed format: its line ends are the system's.
      if (ordinal > 0) file.write("\n" + QByteArray(80, '=') + "\n\n");
      std::shared_ptr<IKELMDocument> document =
          source_.DocumentAt(selected_[static_cast<size_t>(ordinal)]);
      // The progress shows the message's name as text (UTF-8), not as the engine's bytes.
      if (progress) progress(ToExportText(document->GetLocation(), document->GetLanguage()), cancel, max, ordinal);
      // The separator has been written by this point, so a cancel at the second document leaves
      // the first text followed by a separator.
      if (cancel) break;
      document->SaveToStream(file, true);
    } catch (...) {
    }
  }
}

void TResultExport::GetDragFormats(TClipboardFormats& formats) const {
  formats.Add(kFormatFileGroupDescriptor, -1, -1);
  // Each contents offer carries two numbers: its place in the selection and its list position. For
  // the selection {5, 9} the second offer has index 1 and row 9.
  for (size_t i = 0; i < selected_.size(); ++i)
    formats.Add(kFormatFileContents, static_cast<int32_t>(i), selected_[i]);
  // Plain text too: a drop target of this desktop (an editor, a mail
  // composer) takes that where it knows nothing of file descriptors.
  formats.Add(kFormatText, -1, -1);
}

// context is the list position of the wanted document and matters for file contents only; the
// other two formats go through the whole selection.
void TResultExport::RenderDragData(const TClipboardFormat& request, int32_t context,
                                   TDragData& data) {
  if (request.format == kFormatFileGroupDescriptor) {
    std::vector<std::string> names;
    for (int32_t p : selected_) names.push_back(ExportFileName(*source_.DocumentAt(p)));
    data.stream().write(FileGroupDescriptor(names));
  } else if (request.format == kFormatFileContents) {
    WriteDocumentContent(*source_.DocumentAt(context), data.stream());
  } else if (request.format == kFormatText) {
    // The messages' text, as Export to File writes it.
    for (size_t i = 0; i < selected_.size(); ++i) {
      if (i > 0) data.stream().write("\n" + QByteArray(80, '=') + "\n\n");
      source_.DocumentAt(selected_[i])->SaveToStream(data.stream(), true);
    }
  }
}

namespace KELMSearchResults {

namespace {
// Makes the offers without fetching any document; the positions are stored and the documents are
// read when a format is rendered.
std::shared_ptr<TClipboardFormats> ClipboardFormats(IExportSource& source,
                                                    const std::vector<int32_t>& selected,
                                                    const TKELMClipboardProgress& progress) {
  auto formats = std::make_shared<TClipboardFormats>();
  const int max = static_cast<int>(selected.size()) + 2;
  formats->SetCapacity(max);
  formats->Add(kFormatText, -1, -1);
  formats->Add(kFormatFileGroupDescriptor, -1, -1);
  source.Lock();
  for (size_t i = 0; i < selected.size(); ++i) {
    formats->Add(kFormatFileContents, static_cast<int32_t>(i), selected[i]);
    // Reports after every 50th row, with the source still locked: 120 rows give (50, 122) and
    // (100, 122), the 2 being the text and descriptor offers.
    if (progress && (i + 1) % 50 == 0) progress(static_cast<int>(i + 1), max);
  }
  source.Unlock();
  // The closing call, made even if no row was reported before, tells the caller that the work is
  // done.
  if (progress) progress(0, 0);
  return formats;
}
}  // namespace

// The base class is built first, so the offers read *source before the pointer is moved into
// source_.
TDocViewClipboard::TDocViewClipboard(std::unique_ptr<IExportSource> source,
                                     const std::vector<int32_t>& selected,
                                     const TKELMClipboardProgress& progress)
    : TDataObject(ClipboardFormats(*source, selected, progress), nullptr, nullptr),
      source_(std::move(source)) {}

TDocViewClipboard::~TDocViewClipboard() = default;

void TDocViewClipboard::RenderFormat(QObject*, const TClipboardFormat& request, int32_t row,
                                     TDragData& data) const {
  // The object keeps no selection of its own; the rows are read back from the contents entries of
  // its list of formats.
  const TClipboardFormats& formats = formats_list();
  if (request.format == kFormatFileGroupDescriptor) {
    std::vector<std::string> names;
    for (int i = 0; i < formats.Count(); ++i)
      if (formats.Items(i).format == kFormatFileContents)
        names.push_back(ExportFileName(*source_->DocumentAt(formats.Items(i).row)));
    data.stream().write(FileGroupDescriptor(names));
  } else if (request.format == kFormatText) {
    QElapsedTimer timer;
    timer.start();
    QIODevice& out = data.stream();
    // UTF-8 with LF, as the desktop's text is; the query and locations are engine text.
    auto line = [&out](const std::string& text) { out.write((text + "\n").c_str()); };
    // A source or document that throws ends the listing there: the lines already written stay and
    // the time line follows.
    try {
      line(ToExportText(source_->LastQuery()));
      line(source_->IndexFolder());
      line("");
      line("Start Time: " +
           QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat).toStdString());
      for (int i = 0; i < formats.Count(); ++i) {
        if (formats.Items(i).format != kFormatFileContents) continue;
        std::shared_ptr<IKELMDocument> d = source_->DocumentAt(formats.Items(i).row);
        // The hits as the list's Hit Count column gives them: a phrase once.
        TDocumentSummary summary{};
        d->GetSummary(summary);
        char text[64];
        std::snprintf(text, sizeof text, "   %d hit(s)", summary.hits);
        line(ToExportText(d->GetLocation(), d->GetLanguage()) + text);
      }
    } catch (...) {
      // the time line is written in any case
    }
    // In milliseconds, and measured over the making of this text, not over the search.
    line("Time Taken: " + std::to_string(timer.elapsed()));
  } else if (request.format == kFormatFileContents) {
    source_->DocumentAt(row)->SaveToStream(data.stream(), false);
  }
}

}  // namespace KELMSearchResults

void CopyResultsToClipboard(std::unique_ptr<IExportSource> source,
                            const std::vector<int32_t>& selected,
                            const TKELMClipboardProgress& progress) {
  // Override cursors form a stack, so this call and the restore below must stay paired.
  QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  auto* data = new KELMSearchResults::TDocViewClipboard(std::move(source), selected, progress);
  QGuiApplication::clipboard()->setMimeData(data);  // the clipboard owns it
  QGuiApplication::restoreOverrideCursor();
}

}  // namespace kelm
