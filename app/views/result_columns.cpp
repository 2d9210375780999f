/*
 * Holds the fixed tables for the result list's columns, an editable column collection, and the
 * binary form in which a layout is stored. A successful edit made here ends in Changed, which
 * either calls the owner's handler or, inside an update bracket, leaves a mark for EndUpdate.
 * Writing a layout emits named properties with length prefixes. Reading walks the same stream with
 * a bounds-checked cursor, builds a separate record and replaces the caller's only on success.
 */
#include "app/views/result_columns.h"

#include <QtEndian>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/components/text_routines.h"

namespace kelm {

namespace {

// Indexed by the enum's value, so the rows must stay in the enum's order. The second "Relevance"
// row is scRelevanceBar: the same sort code as scRelevance, but wider and left-aligned.
const TColumnInfo kColumns[kColumnTypeCount] = {
    {"Title", 12, 150, 0},       {"Path", 4, 250, 0},           {"Word Count", 3, 75, 1},
    {"Hit Count", 13, 75, 1},    {"Relevance", 8, 75, 1},       {"Relevance", 8, 120, 0},
    {"Phrased Hits", 2, 75, 1},  {"Last Modified", 7, 150, 0},  {"Format", 14, 75, 1},
    {"Type", 14, 75, 0},         {"Document Number", 1, 75, 1}, {"Size", 10, 75, 1},
    {"Filename", 4, 150, 0},     {"Name", 4, 150, 0},           {"In Folder", 4, 400, 0},
    {"", -1, 0, 0}};

// Not the same texts as in kColumns: scFormatCode is "Format" there and "Format Code" here.
// SetColumnType compares against these names, so a caption "Format" counts as a custom one and
// survives a change of type.
const char* const kTypeNames[kColumnTypeCount] = {
    "Title", "Path", "Word Count", "Hit Count", "Relevance", "Relevance", "Phrased Hits", "Last Modified",
    "Format Code", "Type", "Document Number", "Size", "Absolute Filename", "Name", "In Folder", ""};

}  // namespace

const TColumnInfo& ColumnInfo(TKELMSearchColumnType type) {
  // A value outside the enum falls back to the scOwnerData row, which has an empty caption and
  // cannot be sorted, so the returned reference is valid for any argument.
  return kColumns[type >= 0 && type < kColumnTypeCount ? type : scOwnerData];
}

const char* ColumnTypeName(TKELMSearchColumnType type) {
  return kTypeNames[type >= 0 && type < kColumnTypeCount ? type : scOwnerData];
}

std::string FileSizeText(int64_t size) {
  // The upper bounds are inclusive: 1024 gives "1024 bytes" and 1048576 gives "1024 Kb".
  if (size <= 1024) return std::to_string(size) + " bytes";
  double value;
  const char* unit;
  if (size <= 1048576) {
    value = size / 1024.0, unit = "Kb";
  } else if (size <= 1073741824) {
    value = size / 1048576.0, unit = "Mb";
  } else {
    value = size / 1073741824.0, unit = "Gb";
  }
  // Four significant digits, at most two decimals.
  const int decimals = value >= 1000 ? 0 : value >= 100 ? 1 : 2;
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string number = text;
  // Only a full ".00" is dropped: 2097152 becomes "2 Mb", while 1536 stays "1.50 Kb".
  if (number.size() > 3 && number.compare(number.size() - 3, 3, ".00") == 0) number.resize(number.size() - 3);
  return number + " " + unit;
}

const std::vector<TKELMSearchColumnType>& DefaultColumnSet() {
  static const std::vector<TKELMSearchColumnType> set = {scFilename, scFolder, scRelevanceBar,
                                                         scFileSize, scFormat, scLastModified};
  return set;
}

// ---- Collection ---------------------------------------------------------------

void TKELMSearchResultsColumns::Changed() {
  if (updates_ > 0) {
    pending_ = true;
    return;
  }
  if (changed_) changed_();
}

void TKELMSearchResultsColumns::EndUpdate() {
  // Brackets nest, and only the outermost one reports. A call without a matching BeginUpdate is
  // ignored.
  if (updates_ == 0 || --updates_ > 0) return;
  if (pending_) {
    // Cleared before the handler runs, so a bracket the handler opens itself starts without an old
    // mark.
    pending_ = false;
    if (changed_) changed_();
  }
}

void TKELMSearchResultsColumns::Add(const TKELMSearchResultColumn& column) {
  items_.push_back(column);
  Changed();
}

void TKELMSearchResultsColumns::Remove(int i) {
  if (i < 0 || i >= Count()) return;
  items_.erase(items_.begin() + i);
  Changed();
}

void TKELMSearchResultsColumns::Move(int from, int to) {
  if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to) return;
  TKELMSearchResultColumn c = items_[static_cast<size_t>(from)];
  items_.erase(items_.begin() + from);
  // The target index counts after the removal: with A B C D, moving 0 to 2 gives B C A D.
  items_.insert(items_.begin() + to, c);
  Changed();
}

void TKELMSearchResultsColumns::Clear() {
  items_.clear();
  Changed();
}

void TKELMSearchResultsColumns::Assign(const TKELMSearchResultsColumns& other) {
  items_ = other.items_;
  Changed();
}

void TKELMSearchResultsColumns::SetCaption(int i, const QString& caption) {
  // A bad index throws std::out_of_range here, before the handler is called; Remove and Move
  // ignore one instead.
  items_.at(static_cast<size_t>(i)).Caption = caption;
  Changed();
}

void TKELMSearchResultsColumns::SetAlignment(int i, int alignment) {
  items_.at(static_cast<size_t>(i)).Alignment = alignment;
  Changed();
}

void TKELMSearchResultsColumns::SetWidth(int i, int width) {
  items_.at(static_cast<size_t>(i)).Width = width;
  Changed();
}

void TKELMSearchResultsColumns::SetColumnType(int i, TKELMSearchColumnType type) {
  TKELMSearchResultColumn& c = items_.at(static_cast<size_t>(i));
  // Must run before ColumnType is overwritten, since it looks up the old type's name.
  if (c.Caption.compare(QString::fromLatin1(ColumnTypeName(c.ColumnType)), Qt::CaseInsensitive) == 0)
    c.Caption.clear();
  c.ColumnType = type;
  if (c.Caption.isEmpty()) c.Caption = QString::fromLatin1(ColumnTypeName(type));
  Changed();
}

void TKELMSearchResultsColumns::SetTag(int i, int tag) {
  items_.at(static_cast<size_t>(i)).Tag = tag;
  Changed();
}

// ---- Layout record ---------------------------------------------------------------

QColor ColorFromBgr(uint32_t v) { return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); }

uint32_t ColorToBgr(QColor c) {
  // Red goes into the lowest byte, so pure red is 0x000000FF and pure blue 0x00FF0000. Alpha is
  // dropped.
  return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 |
         static_cast<uint32_t>(c.blue()) << 16;
}

namespace {

void PutInt(QByteArray& out, int32_t v) {
  char b[4];
  qToLittleEndian(v, b);
  out.append(b, 4);
}

// One entry without padding: "Tag" with the value 5 takes 4 + 4 + 3 + 4 = 15 bytes.
void PutEntry(QByteArray& out, int32_t kind, const char* name, int32_t value) {
  PutInt(out, kind);
  PutInt(out, static_cast<int32_t>(std::strlen(name)));
  out.append(name);
  PutInt(out, value);
}

// A cursor over the bytes. A call that fails leaves the position where it was. It keeps a
// reference, so the array must outlive it.
class Reader {
 public:
  explicit Reader(const QByteArray& b) : b_(b) {}
  bool Int(int32_t& v) {
    if (Left() < 4) return false;
    v = qFromLittleEndian<int32_t>(b_.constData() + at_);
    at_ += 4;
    return true;
  }
  bool Skip(qsizetype n) {
    if (n < 0 || Left() < n) return false;
    at_ += n;
    return true;
  }
  bool Text(qsizetype n, QByteArray& out) {
    if (n < 0 || Left() < n) return false;
    out = b_.mid(at_, n);
    at_ += n;
    return true;
  }
  qsizetype Left() const { return b_.size() - at_; }

 private:
  const QByteArray& b_;
  qsizetype at_ = 0;
};

// Columns no program shows are far fewer; anything above is not a layout.
constexpr int32_t kMaxLayoutColumns = 1024;
constexpr int32_t kMaxLayoutProperties = 64;
constexpr int32_t kMaxName = 255;

}  // namespace

QByteArray WriteColumnLayout(const TColumnLayout& layout) {
  QByteArray out;
  PutInt(out, static_cast<int32_t>(layout.columns.size()));
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    const TKELMSearchResultColumn& c = layout.columns[i];
    PutInt(out, kLayoutProperties);
    PutEntry(out, kKindEnumeration, "Alignment", c.Alignment);
    // The caption's text is not stored, so a column read back has an empty caption unless the
    // caller names it again.
    PutInt(out, 0);  // Caption
    PutEntry(out, kKindEnumeration, "ColumnType", c.ColumnType);
    PutEntry(out, kKindEnumeration, "SortDirection", layout.sort_direction);
    PutEntry(out, kKindEnumeration, "Sorted", static_cast<int>(i) == layout.sort_column ? 1 : 0);
    PutEntry(out, kKindInteger, "Tag", c.Tag);
    PutEntry(out, kKindInteger, "Width", c.Width);
  }
  PutInt(out, static_cast<int32_t>(layout.relevance_color));
  return out;
}

bool ReadColumnLayout(const QByteArray& bytes, TColumnLayout& layout) {
  Reader r(bytes);
  int32_t count = 0;
  if (!r.Int(count) || count <= 0 || count > kMaxLayoutColumns) return false;
  TColumnLayout read;
  // Keeps the caller's direction for a record that gives none on its sort column.
  read.sort_direction = layout.sort_direction;
  for (int32_t i = 0; i < count; ++i) {
    TKELMSearchResultColumn c;
    c.Caption.clear();
    int32_t props = 0;
    if (!r.Int(props) || props < 0 || props > kMaxLayoutProperties) return false;
    int direction = -1;
    bool sorted = false;
    for (int32_t p = 0; p < props; ++p) {
      int32_t kind = 0, length = 0;
      if (!r.Int(kind)) return false;
      if (kind == 0) continue;
      QByteArray name;
      if (!r.Int(length) || length < 0 || length > kMaxName || !r.Text(length, name)) return false;
      int64_t value = 0;
      QByteArray text;
      switch (kind) {
        case 1: case 2: case 3: case 6: {
          int32_t v;
          if (!r.Int(v)) return false;
          value = v;
          break;
        }
        case 4: if (!r.Skip(10)) return false; break;
        case 5: {
          int32_t n;
          if (!r.Int(n) || !r.Text(n, text)) return false;
          break;
        }
        case 16: {
          int32_t lo, hi;
          if (!r.Int(lo) || !r.Int(hi)) return false;
          // The low half goes through unsigned so that its top bit does not spread into the high
          // half: lo -1 with hi 0 gives 4294967295.
          value = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32 | static_cast<uint32_t>(lo));
          break;
        }
        default: break;
      }
      // By now the value has been consumed, so an unknown name is passed over and the next entry
      // still starts at the right byte.
      const QString key = QString::fromLatin1(name);
      if (key.compare("Alignment", Qt::CaseInsensitive) == 0) {
        c.Alignment = value == 1 ? 1 : 0;
      } else if (key.compare("Caption", Qt::CaseInsensitive) == 0) {
        c.Caption = QString::fromLatin1(text);
      } else if (key.compare("ColumnType", Qt::CaseInsensitive) == 0) {
        // The type later indexes the tables, so one bad value rejects the whole record.
        if (value < 0 || value >= kColumnTypeCount) return false;
        c.ColumnType = static_cast<TKELMSearchColumnType>(value);
      } else if (key.compare("SortDirection", Qt::CaseInsensitive) == 0) {
        direction = value == 1 ? 1 : 0;
      } else if (key.compare("Sorted", Qt::CaseInsensitive) == 0) {
        sorted = value != 0;
      } else if (key.compare("Tag", Qt::CaseInsensitive) == 0) {
        c.Tag = static_cast<int>(value);
      } else if (key.compare("Width", Qt::CaseInsensitive) == 0) {
        c.Width = static_cast<int>(Clamp<int64_t>(value, 0, 0xFFFF));
      }
    }
    // The direction is written before Sorted, so it takes effect only on a
    // column that is already the sort column, and a list's direction is one:
    // the last sorted column's direction holds.
    if (sorted) read.sort_column = i;
    // With columns 0 and 2 both sorted and directions 1 and 0, the result is column 2 with
    // direction 0.
    if (direction >= 0 && read.sort_column == i) read.sort_direction = direction;
    read.columns.push_back(c);
  }
  int32_t colour;
  // The colour is optional: a record that ends after its last column is still accepted, with
  // has_color false.
  if (r.Int(colour)) {
    read.relevance_color = static_cast<uint32_t>(colour);
    read.has_color = true;
  }
  layout = std::move(read);
  return true;
}

}  // namespace kelm
