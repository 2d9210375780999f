// The columns of the result list: the column types with their captions,
// engine sort codes, widths and alignments; the column collection; and the
// layout format the program keeps in its settings ("Results").
#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelm {

enum TKELMSearchColumnType {
  scTitle, scPath, scWordCount, scHitCount, scRelevance, scRelevanceBar, scPhrasedHits, scLastModified,
  scFormatCode, scFormat, scDocNum, scFileSize, scAbsoluteFilname, scFilename, scFolder, scOwnerData
};
constexpr int kColumnTypeCount = scOwnerData + 1;

struct TColumnInfo {
  const char* caption;  // default caption (none for scOwnerData)
  int sort_code;        // engine sort code; -1 not sortable
  int width;            // pixels
  int alignment;        // 0 left, 1 right
};
const TColumnInfo& ColumnInfo(TKELMSearchColumnType type);
// The caption a column takes when its type changes.
const char* ColumnTypeName(TKELMSearchColumnType type);

// "1024 bytes", "1.50 Kb", "2 Mb": at most four significant digits.
std::string FileSizeText(int64_t size);

// The columns shown by default, in order.
const std::vector<TKELMSearchColumnType>& DefaultColumnSet();

struct TKELMSearchResultColumn {
  QString Caption;
  int Alignment = 0;  // 0 left, 1 right
  int Width = 100;
  TKELMSearchColumnType ColumnType = scFilename;
  int Tag = 0;
};

// The list's columns. Every change calls the owner's change handler (the
// list rebuilds its columns), except inside an update bracket, which calls it
// once at its end.
class TKELMSearchResultsColumns {
 public:
  explicit TKELMSearchResultsColumns(std::function<void()> changed = nullptr) : changed_(std::move(changed)) {}

  int Count() const { return static_cast<int>(items_.size()); }
  const TKELMSearchResultColumn& Item(int i) const { return items_.at(static_cast<size_t>(i)); }
  const std::vector<TKELMSearchResultColumn>& Items() const { return items_; }
  void Add(const TKELMSearchResultColumn& column);
  void Remove(int i);
  void Move(int from, int to);
  void Clear();
  void Assign(const TKELMSearchResultsColumns& other);
  void SetCaption(int i, const QString& caption);
  void SetAlignment(int i, int alignment);
  void SetWidth(int i, int width);
  // The caption follows the type when it was the old type's name.
  void SetColumnType(int i, TKELMSearchColumnType type);
  void SetTag(int i, int tag);
  // A width the header reports: stored without a rebuild.
  void StoreWidth(int i, int width) { items_.at(static_cast<size_t>(i)).Width = width; }
  void BeginUpdate() { ++updates_; }
  void EndUpdate();

 private:
  void Changed();
  std::vector<TKELMSearchResultColumn> items_;
  std::function<void()> changed_;
  int updates_ = 0;
  bool pending_ = false;
};

// The layout record, all integers 32-bit little-endian:
//   C                                  number of columns
//   C times, in display order:
//     P (7), then P entries by property name in alphabetical order:
//       kind (1 integer, 3 enumeration or Boolean); name length; name; value
//       "Caption" (a long text) is the single integer 0 (kind 0: no name, no value)
//   RelevanceColor                     0x00BBGGRR
// A reader skips entries of kind 0 and takes values by kind: 1, 2, 3, 6 a
// 32-bit integer; 4 a 10-byte real; 5 a length-prefixed text; 16 a 64-bit
// integer; other kinds none.
constexpr int kLayoutProperties = 7;
constexpr int32_t kKindInteger = 1;
constexpr int32_t kKindEnumeration = 3;

struct TColumnLayout {
  std::vector<TKELMSearchResultColumn> columns;
  int sort_column = -1;    // index in columns whose Sorted is true
  int sort_direction = 0;  // the list's direction, written with every column
  uint32_t relevance_color = 0;
  bool has_color = false;
};
QByteArray WriteColumnLayout(const TColumnLayout& layout);
// False (layout untouched) when the bytes are not a whole layout with at
// least one column.
bool ReadColumnLayout(const QByteArray& bytes, TColumnLayout& layout);

QColor ColorFromBgr(uint32_t bgr);
uint32_t ColorToBgr(QColor colour);

}  // namespace kelm
