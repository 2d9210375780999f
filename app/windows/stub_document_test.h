// A document of scripted lines and names for the windows' tests.
#pragma once

#include <QIODevice>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/components/kelm_document.h"
#include "app/windows/result_export.h"

namespace kelm::test {

class StubDocument : public IKELMDocument {
 public:
  std::vector<std::string> lines;  // raw display lines, markup included
  std::string location, file_name, format_name = "Text";
  int32_t format = 1, hits = 1;
  bool mail = false;
  std::string content;  // what SaveToStream(false) writes
  bool fail_save = false;
  std::function<void()> on_save;  // runs as the document is written

  int32_t NextHitLine(int32_t) override { return 0; }
  int32_t PreviousHitLine(int32_t) override { return 0; }
  bool FindAnnotationOnLine(int32_t, int32_t&) override { return false; }
  const uint8_t* GetAnnotationIndexEntry(int32_t) override { return nullptr; }
  int32_t GetAnnotationCount() override { return 0; }
  void ReadAnnotationEntry(int32_t, TAnnotationEntry&) override {}
  std::string GetAnnotationImage(int32_t) override { return {}; }
  std::string GetAnnotationText(int32_t) override { return {}; }
  void SaveToStream(QIODevice& stream, bool as_text) override {
    if (on_save) on_save();
    if (fail_save) throw std::runtime_error("cannot read");
    if (!as_text) {
      stream.write(content.data(), static_cast<qint64>(content.size()));
      return;
    }
    for (const std::string& l : lines) stream.write((l + "\n").c_str());  // as the found document saves them
  }
  int32_t GetDocumentNumber() override { return 1; }
  std::string GetLocation() override { return location; }
  std::string GetFolder() override { return {}; }
  int32_t GetFormatCode() override { return format; }
  std::string GetFormatName() override { return format_name; }
  int32_t GetHitCount() override { return hits; }
  std::string GetIndexPath() override { return {}; }
  int32_t GetLanguage() override { return 0; }
  std::string GetLine(int32_t line) override {
    return line >= 1 && line <= static_cast<int32_t>(lines.size())
               ? lines[static_cast<size_t>(line - 1)]
               : std::string();
  }
  int32_t GetLineCount() override { return static_cast<int32_t>(lines.size()); }
  TDateTime GetFileDate() override { return 45000; }
  TDateTime GetIndexedDate() override { return 0; }
  TDateTime GetDocumentDate() override { return 0; }
  std::string GetFileName() override { return file_name; }
  int32_t GetRelevance() override { return 0; }
  int32_t GetFileSize() override { return 0; }
  std::string GetTitle() override { return {}; }
  void GetSummary(TDocumentSummary& s) override {
    s.hits = hits;
    s.references = hits;
  }
  std::string GetFullFileName() override { return {}; }
  std::unique_ptr<QIODevice> OpenOriginal() override { return nullptr; }
  bool GetIsMail() override { return mail; }
  bool Print(int, const QFont&, const TPrintMargins*, const TPrintColours*, const QString&,
             QPrinter*) override {
    return true;
  }
  bool SendAsMail(QWidget*, const std::string&) override { return true; }
  void WriteQuotedText(std::string&, const std::string&) override {}
  bool ShowInOutlook() override { return true; }
};

// A result list of stub documents.
class StubSource : public IExportSource {
 public:
  std::vector<std::shared_ptr<StubDocument>> documents;
  std::string query = "budget", folder = "C:\\idx";
  int locks = 0;
  std::shared_ptr<IKELMDocument> DocumentAt(int32_t position) override {
    return documents.at(static_cast<size_t>(position));
  }
  std::string LastQuery() override { return query; }
  std::string IndexFolder() override { return folder; }
  void Lock() override { ++locks; }
  void Unlock() override {}
};

}  // namespace kelm::test
