// IKELMDocument: the programs' view of one document of the current result
// list (summary, display lines with hits, annotations, dates, and the actions
// that take it out of the program). TDocument implements it over the engine
// wrapper that made it; holders share it through shared_ptr.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "app/components/kelm_engine.h"
#include "kelm632.h"

class QIODevice;
class QPrintDialog;
class QPrinter;
class QWidget;

namespace kelm {

// Page margins in inches (top, bottom, left, right).
struct TPrintMargins {
  double top = 1, bottom = 1, left = 1, right = 1;
};
struct TPrintColours {
  QColor hit_text;
  QColor hit_background;
};

// Print options: bit 0 one copy without a dialog; bit 1 hits without highlight.
constexpr int kPrintNoDialog = 1;
constexpr int kPrintNoHighlight = 2;

// Where printing goes when the system has no printer: a PDF file named for
// the title in the documents folder (else the home folder).
QString DefaultPrintFileName(const QString& title);
// A printer without a printer to print on writes that PDF file, so the print
// dialog always has a destination.
void PreparePrinter(QPrinter& printer, const QString& title);
// The print dialog of the programs: printing to a file (PDF) always offered.
std::unique_ptr<QPrintDialog> MakePrintDialog(QPrinter& printer, QWidget* parent = nullptr);

// Annotation kinds.
constexpr int kAnnotationNote = 0;
constexpr int kAnnotationGraphic = 1;
constexpr int kAnnotationDda = 2;
constexpr int kAnnotationQuery = 3;
constexpr int kAnnotationHyper = 4;

class IKELMDocument {
 public:
  virtual ~IKELMDocument() = default;
  virtual int32_t NextHitLine(int32_t line) = 0;
  virtual int32_t PreviousHitLine(int32_t line) = 0;
  virtual bool FindAnnotationOnLine(int32_t line, int32_t& index) = 0;
  // The 12-byte index entry (line int32, column int32, kind byte at 8).
  virtual const uint8_t* GetAnnotationIndexEntry(int32_t index) = 0;
  virtual int32_t GetAnnotationCount() = 0;
  virtual void ReadAnnotationEntry(int32_t index, TAnnotationEntry& entry) = 0;
  virtual std::string GetAnnotationImage(int32_t index) = 0;
  virtual std::string GetAnnotationText(int32_t index) = 0;
  virtual void SaveToStream(QIODevice& stream, bool as_text) = 0;
  virtual int32_t GetDocumentNumber() = 0;
  virtual std::string GetLocation() = 0;
  virtual std::string GetFolder() = 0;
  virtual int32_t GetFormatCode() = 0;
  virtual std::string GetFormatName() = 0;
  virtual int32_t GetHitCount() = 0;
  virtual std::string GetIndexPath() = 0;
  virtual int32_t GetLanguage() = 0;
  virtual std::string GetLine(int32_t line) = 0;
  virtual int32_t GetLineCount() = 0;
  virtual TDateTime GetFileDate() = 0;
  virtual TDateTime GetIndexedDate() = 0;
  virtual TDateTime GetDocumentDate() = 0;
  virtual std::string GetFileName() = 0;
  virtual int32_t GetRelevance() = 0;
  virtual int32_t GetFileSize() = 0;
  virtual std::string GetTitle() = 0;
  virtual void GetSummary(TDocumentSummary& summary) = 0;
  virtual std::string GetFullFileName() = 0;
  virtual std::unique_ptr<QIODevice> OpenOriginal() = 0;
  virtual bool GetIsMail() = 0;
  // printer: where the pages go (a PDF printer in tests); null asks for the
  // system's default printer, or a PDF file when there is none. False when
  // the dialog was cancelled; EKELMException when printing failed.
  virtual bool Print(int options, const QFont& font, const TPrintMargins* margins, const TPrintColours* colours,
                     const QString& caption, QPrinter* printer = nullptr) = 0;
  // Opens the desktop's mail composer with the title and the quoted text;
  // false when no composer could be started.
  virtual bool SendAsMail(QWidget* parent, const std::string& note) = 0;
  virtual void WriteQuotedText(std::string& out, const std::string& prefix) = 0;
  virtual bool ShowInOutlook() = 0;
};

class TDocument : public IKELMDocument {
 public:
  // Called with the engine's lock held; makes no error check.
  TDocument(TKELMEngine& engine, int32_t position);
  ~TDocument() override;

  int32_t NextHitLine(int32_t line) override;
  int32_t PreviousHitLine(int32_t line) override;
  bool FindAnnotationOnLine(int32_t line, int32_t& index) override;
  const uint8_t* GetAnnotationIndexEntry(int32_t index) override;
  int32_t GetAnnotationCount() override;
  void ReadAnnotationEntry(int32_t index, TAnnotationEntry& entry) override;
  std::string GetAnnotationImage(int32_t index) override;
  std::string GetAnnotationText(int32_t index) override;
  void SaveToStream(QIODevice& stream, bool as_text) override;
  int32_t GetDocumentNumber() override;
  std::string GetLocation() override;
  std::string GetFolder() override;
  int32_t GetFormatCode() override;
  std::string GetFormatName() override;
  int32_t GetHitCount() override;
  std::string GetIndexPath() override { return index_folder_; }
  int32_t GetLanguage() override { return language_; }
  std::string GetLine(int32_t line) override;
  int32_t GetLineCount() override;
  TDateTime GetFileDate() override { return MultiplexDate(5); }
  TDateTime GetIndexedDate() override { return MultiplexDate(123); }
  TDateTime GetDocumentDate() override { return MultiplexDate(122); }
  std::string GetFileName() override;
  int32_t GetRelevance() override;
  int32_t GetFileSize() override;
  std::string GetTitle() override;
  void GetSummary(TDocumentSummary& summary) override { summary = summary_; }
  std::string GetFullFileName() override;
  std::unique_ptr<QIODevice> OpenOriginal() override;
  bool GetIsMail() override { return is_mail_; }
  bool Print(int options, const QFont& font, const TPrintMargins* margins, const TPrintColours* colours,
             const QString& caption, QPrinter* printer = nullptr) override;
  bool SendAsMail(QWidget* parent, const std::string& note) override;
  void WriteQuotedText(std::string& out, const std::string& prefix) override;
  bool ShowInOutlook() override;

  // "outlook:" and the item's entry identifier in hex, decoded from the key
  // in brackets at the end of a mail location; empty when there is no key.
  static std::string GetOutlookLink(const std::string& location);

 private:
  void Load();
  void LoadAnnotations();
  void CheckError();
  TDateTime MultiplexDate(int32_t code);
  // False when nothing could be printed (the printer or file refused).
  bool PrintPages(QPrinter& printer, const QFont& font, const TPrintMargins& margins, const TPrintColours& colours,
                  const QString& caption);

  TKELMEngine& engine_;
  TDocumentSummary summary_{};
  int32_t position_;
  int16_t handle_ = -1;
  int32_t line_count_ = 0;
  int16_t format_ = 0;
  char error_[KELM_ERROR_TEXT_SIZE] = {};
  bool is_mail_ = false;
  std::string index_folder_;
  int32_t language_ = 0;
  std::unique_ptr<uint8_t[]> annotations_;
  int16_t annotation_count_ = 0;
};

// Record formats: records of a source rather than files of their own.
bool IsRecordFormat(int32_t format);
// Whether a location names a mail item (by its mail-system prefix).
bool IsMailLocation(const std::string& location);
// The folder and name parts of a document location (mail or file).
std::string DocumentFolder(const std::string& location, bool is_mail);
std::string DocumentFileName(const std::string& location, bool is_mail);
// Day count of a DOS date-time; 0 when it is not a valid one.
TDateTime DosToDateTime(uint32_t stamp);

}  // namespace kelm
