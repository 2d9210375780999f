// The selected rows of a result list leaving the program: written into a
// folder one file per document, into one text file, dragged out or copied
// to the clipboard as files ("FileGroupDescriptor" and "FileContents") and
// a text summary. The list supplies its selection (list positions in list
// order) and the documents through an IExportSource.
#pragma once

#include <QByteArray>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/windows/data_object.h"

class QIODevice;

namespace kelm {

class IKELMDocument;
class TKELMEngine;

// Where the documents of the list come from.
class IExportSource {
 public:
  virtual ~IExportSource() = default;
  // The document at a list position (0-based); may throw.
  virtual std::shared_ptr<IKELMDocument> DocumentAt(int32_t position) = 0;
  virtual std::string LastQuery() = 0;
  virtual std::string IndexFolder() = 0;
  // Held while the clipboard object makes its offers.
  virtual void Lock() {}
  virtual void Unlock() {}
};

// An IExportSource over an engine wrapper; owning it when asked (the
// clipboard's clone).
class TEngineExportSource : public IExportSource {
 public:
  explicit TEngineExportSource(TKELMEngine& engine);
  explicit TEngineExportSource(std::unique_ptr<TKELMEngine> owned);
  ~TEngineExportSource() override;
  std::shared_ptr<IKELMDocument> DocumentAt(int32_t position) override;
  std::string LastQuery() override;
  std::string IndexFolder() override;
  void Lock() override;
  void Unlock() override;

 private:
  std::unique_ptr<TKELMEngine> owned_;
  TKELMEngine& engine_;
};

// (file name, var cancel, max, position) before each document.
using TKELMExportProgressEvent =
    std::function<void(const std::string& file_name, bool& cancel, int max, int position)>;
// (position, max) while the clipboard object is made.
using TKELMClipboardProgress = std::function<void(int position, int max)>;

// The file name a document is exported under: an attachment's name from
// the brackets at the end of its name, anything else its name with the
// characters * / : ? \ blanked and a record's extension made ".txt". The
// result is always a bare name inside the chosen folder.
std::string ExportFileName(IKELMDocument& document, const std::string& name);
std::string ExportFileName(IKELMDocument& document);
// The path itself when no file has it; else "%s copy %d%s" with the first
// n = 1, 2, ... that no file has.
std::string UniqueExportName(const std::string& path);

// The bytes of a file group descriptor naming the files.
QByteArray FileGroupDescriptor(const std::vector<std::string>& names);
constexpr uint32_t kFileDescriptorFlags = 0x4000;  // show the progress interface

class TResultExport {
 public:
  TResultExport(IExportSource& source, std::vector<int32_t> selected)
      : source_(source), selected_(std::move(selected)) {}

  const std::vector<int32_t>& selected() const { return selected_; }
  // Calls fn for each selected row in list order.
  void ForEachSelected(const std::function<void(int32_t position)>& fn) const;

  // One file per document in folder (native path). A document that fails
  // is passed over. How many files were written.
  int ExportToFolder(const std::string& folder, const TKELMExportProgressEvent& progress);
  // All documents as text in one new file; throws when it cannot be made.
  void ExportToFile(const std::string& file, const TKELMExportProgressEvent& progress);

  // Drag out of the list.
  bool CanDrag() const { return !selected_.empty(); }
  void GetDragFormats(TClipboardFormats& formats) const;
  void RenderDragData(const TClipboardFormat& request, int32_t context, TDragData& data);

 private:
  IExportSource& source_;
  std::vector<int32_t> selected_;
};

// The content of one document as its export file has it.
void WriteDocumentContent(IKELMDocument& document, QIODevice& out);

namespace KELMSearchResults {

// The result list's clipboard object: reads its own source (a clone of the
// search's engine), so what was copied stays readable after the search
// moved on.
class TDocViewClipboard : public TDataObject {
  Q_OBJECT
 public:
  TDocViewClipboard(std::unique_ptr<IExportSource> source, const std::vector<int32_t>& selected,
                    const TKELMClipboardProgress& progress = {});
  ~TDocViewClipboard() override;

 protected:
  void RenderFormat(QObject* source, const TClipboardFormat& request, int32_t row,
                    TDragData& data) const override;

 private:
  std::unique_ptr<IExportSource> source_;
};

}  // namespace KELMSearchResults

// Puts a new clipboard object over the source on the system clipboard.
void CopyResultsToClipboard(std::unique_ptr<IExportSource> source,
                            const std::vector<int32_t>& selected,
                            const TKELMClipboardProgress& progress = {});

}  // namespace kelm
