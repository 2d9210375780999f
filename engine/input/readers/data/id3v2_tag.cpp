#include "engine/input/readers/data/id3v2_tag.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "engine/core/code_pages/charset.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {
constexpr size_t kWindowBlock = 16 * 1024;
constexpr size_t kWindow = 4 * kWindowBlock;
// Only text frames are read back, and their text is cut at 255 characters:
// frames are kept (their data copied) up to this size, so that a hostile
// size cannot make the load hold the whole tag.
constexpr uint32_t kKeptFrameMax = 1u << 20;

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool Frame_Id_Char(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

uint32_t Synchsafe32(const uint8_t* p) {
  return (uint32_t{p[0] & 0x7Fu} << 21) | (uint32_t{p[1] & 0x7Fu} << 14) | (uint32_t{p[2] & 0x7Fu} << 7) | (p[3] & 0x7Fu);
}

// Version 2.2 names its frames with three letters; the text frames and the
// comment are read under the names versions 3 and 4 give them.
constexpr std::pair<std::string_view, std::string_view> kV22Names[] = {
    {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"},
    {"TP4", "TPE4"}, {"TAL", "TALB"}, {"TYE", "TYER"}, {"TCO", "TCON"}, {"TCR", "TCOP"}, {"TRK", "TRCK"},
    {"TPA", "TPOS"}, {"TCM", "TCOM"}, {"TXT", "TEXT"}, {"TEN", "TENC"}, {"TPB", "TPUB"}, {"TOA", "TOPE"},
    {"TOT", "TOAL"}, {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TLA", "TLAN"}, {"TDA", "TDAT"}, {"TIM", "TIME"},
    {"TRD", "TRDA"}, {"TBP", "TBPM"}, {"TKE", "TKEY"}, {"TMT", "TMED"}, {"TFT", "TFLT"}, {"TOF", "TOFN"},
    {"TLE", "TLEN"}, {"TSS", "TSSE"}, {"TRC", "TSRC"}, {"TXX", "TXXX"}, {"COM", "COMM"},
};

// A version 2.2 frame's name as versions 3 and 4 spell it; a frame read under
// no other name keeps its three letters.
void Name_V22_Frame(const uint8_t* id, char (&out)[5]) {
  const std::string_view three(reinterpret_cast<const char*>(id), 3);
  for (const auto& [old_name, name] : kV22Names)
    if (three == old_name) {
      std::memcpy(out, name.data(), 4);
      return;
    }
  std::memcpy(out, id, 3);
}

// A frame unsynchronised on its own (version 4): every 0x00 after 0xFF goes.
void Drop_Unsync_Zeros(std::string& d) {
  std::string out;
  out.reserve(d.size());
  for (size_t i = 0; i < d.size(); ++i)
    if (!(d[i] == 0 && i > 0 && static_cast<uint8_t>(d[i - 1]) == 0xFF)) out += d[i];
  d = std::move(out);
}
}  // namespace

const TId3Frame& TFrameIndex::Frame(size_t number) const {
  if (number < 1 || number > frames_.size()) throw std::out_of_range("Array range out of Bounds.");
  return frames_[number - 1];
}

// The bytes of the tag after its header, read through a window of four
// 16-KB blocks; with unsynchronisation every 0x00 after a 0xFF is dropped.
class Tid3v2tag::Reader {
 public:
  Reader(plat::File* file, std::string_view bytes, int64_t begin, uint32_t length, bool unsync)
      : file_(file),
        bytes_(bytes),
        next_(begin),
        end_(begin + length),
        unsync_(unsync),
        window_(std::min<size_t>(length, kWindow)) {}

  // Raw bytes of the tag not read yet.
  uint32_t Remaining() const { return static_cast<uint32_t>(end_ - next_ + (fill_ - at_)); }
  bool io_error() const { return io_error_; }

  bool Next(uint8_t& b) {
    for (;;) {
      if (at_ == fill_ && !Refill()) return false;
      b = window_[at_++];
      const bool drop = unsync_ && b == 0 && previous_ == 0xFF;
      previous_ = b;
      if (!drop) return true;
    }
  }
  bool Read(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (!Next(out[i])) return false;
    return true;
  }
  bool Read(std::string& out, size_t n) {
    out.resize(n);
    return Read(reinterpret_cast<uint8_t*>(out.data()), n);
  }
  bool Skip(size_t n) {
    uint8_t b = 0;
    for (size_t i = 0; i < n; ++i)
      if (!Next(b)) return false;
    return true;
  }

 private:
  bool Refill() {
    if (next_ >= end_) return false;
    const size_t want = static_cast<size_t>(std::min<int64_t>(end_ - next_, window_.size()));
    size_t got = 0;
    if (file_) {
      if (file_->ReadAt(next_, window_.data(), want, &got) != 0 || got == 0) {
        io_error_ = true;
        return false;
      }
    } else {
      got = std::min(want, bytes_.size() > static_cast<size_t>(next_)
                               ? bytes_.size() - static_cast<size_t>(next_)
                               : 0);
      if (got == 0) return false;
      std::memcpy(window_.data(), bytes_.data() + next_, got);
    }
    next_ += static_cast<int64_t>(got);
    at_ = 0;
    fill_ = got;
    return true;
  }

  plat::File* file_;
  std::string_view bytes_;
  int64_t next_;
  int64_t end_;
  bool unsync_;
  bool io_error_ = false;
  uint8_t previous_ = 0;
  std::vector<uint8_t> window_;
  size_t at_ = 0, fill_ = 0;
};

uint16_t Tid3v2tag::Load(std::string_view path, int64_t start) {
  *this = Tid3v2tag();
  plat::FileInfo info;
  if (plat::GetFileInfo(path, &info) != 0) return result_ = 0;
  plat::File file;
  plat::FileOptions o;
  o.access = plat::FileAccess::kRead;
  o.share = plat::FileShare::kDenyNone;
  if (file.Open(path, o) != 0) return result_ = kId3CannotOpen;
  const uint16_t r = Load(file, start);
  read_only_ =
      (info.attributes & (plat::kAttrReadOnly | plat::kAttrHidden | plat::kAttrSystem)) != 0;
  return r;
}

uint16_t Tid3v2tag::Load(plat::File& file, int64_t start) {
  *this = Tid3v2tag();
  int64_t size = 0;
  if (file.Size(&size) != 0) return result_ = kId3IoError;
  return result_ = Parse(&file, {}, size, start);
}

uint16_t Tid3v2tag::Load_Bytes(std::string_view bytes) {
  *this = Tid3v2tag();
  return result_ = Parse(nullptr, bytes, static_cast<int64_t>(bytes.size()), 0);
}

uint16_t Tid3v2tag::Parse(plat::File* file, std::string_view bytes, int64_t file_size,
                          int64_t start) {
  if (start < 0 || start > file_size || file_size - start < 10) return kId3NoHeader;
  uint8_t h[10];
  {
    Reader head(file, bytes, start, 10, false);
    if (!head.Read(h, 10)) return head.io_error() ? kId3IoError : kId3NoHeader;
  }
  if (std::memcmp(h, "ID3", 3) != 0 || h[3] == 0xFF || h[4] == 0xFF || h[6] >= 0x80 ||
      h[7] >= 0x80 || h[8] >= 0x80 || h[9] >= 0x80)
    return kId3NoHeader;
  version_ = h[3];
  flags_ = h[5];
  size_ = (uint32_t{h[6]} << 21) | (uint32_t{h[7]} << 14) | (uint32_t{h[8]} << 7) | h[9];
  // Version 4 has the same frames; its frame sizes are sync-safe and its
  // texts may be UTF-8 or UTF-16 without a byte-order mark. Version 2.2 has
  // the texts of version 3 in smaller frame headers.
  if (version_ < 2 || version_ > 4) return kId3OtherVersion;
  uint16_t result = 0;
  if (flags_) result |= kId3FlagsSet;
  if (flags_ & 0x1F) result |= kId3UnknownFlags;
  if (start + 10 + int64_t{size_} > file_size) return result | kId3BeyondFile;
  const bool unsync = (flags_ & 0x80) != 0;
  Reader in(file, bytes, start + 10, size_, unsync);
  const auto failed = [&]() {
    return static_cast<uint16_t>(result | (in.io_error() ? kId3IoError : kId3BadFrame));
  };

  // Version 2.2's bit 0x40 is a compression no one defined: the frames
  // cannot be read.
  if ((flags_ & 0x40) && version_ == 2) return result;
  if ((flags_ & 0x40) && in.Remaining() > 10 && version_ == 4) {
    // A sync-safe size that counts the whole extended header.
    uint8_t e[4];
    if (!in.Read(e, 4)) return failed();
    extended_size_ = Synchsafe32(e);
    if (extended_size_ < 6 || extended_size_ - 4 > in.Remaining() || !in.Skip(extended_size_ - 4)) return failed();
  } else if ((flags_ & 0x40) && in.Remaining() > 10) {
    uint8_t e[10];
    if (!in.Read(e, 10)) return failed();
    extended_size_ = Be32(e);
    const uint16_t ext_flags = static_cast<uint16_t>((e[4] << 8) | e[5]);
    crc_present_ = (ext_flags & 0x8000) != 0;
    if (ext_flags & 0x7FFF) result |= kId3ExtendedFlags;
    padding_ = Be32(e + 6);
    // The size counts the header without its size field (6, or 10 with the
    // CRC); a size of 10 or 14 counted with it is taken as well.
    const uint32_t whole =
        (extended_size_ == 6 || extended_size_ == 10) ? extended_size_ + 4 : extended_size_;
    uint32_t read = 10;
    if (crc_present_ && whole >= 14) {
      uint8_t c[4];
      if (!in.Read(c, 4)) return failed();
      crc_ = Be32(c);
      read = 14;
    }
    if (whole > read && (whole - read > in.Remaining() || !in.Skip(whole - read))) return failed();
  }

  // Version 2.2 frame header: three letters and a 24-bit size, no flags.
  const bool v22 = version_ == 2;
  const size_t header = v22 ? 6 : 10;
  while (in.Remaining() >= header) {
    uint8_t f[10] = {};
    if (!in.Read(f, header)) return failed();
    if (std::all_of(f, f + header, [](uint8_t b) { return b == 0; })) break;  // padding
    if (!Frame_Id_Char(f[0]) || !Frame_Id_Char(f[1]) || !Frame_Id_Char(f[2]) ||
        (!v22 && !Frame_Id_Char(f[3])))
      return result | kId3BadFrameId;
    TId3Frame frame;
    uint32_t size = 0;
    if (v22) {
      Name_V22_Frame(f, frame.id);
      size = (uint32_t{f[3]} << 16) | (uint32_t{f[4]} << 8) | f[5];
      f[8] = f[9] = 0;
    } else {
      std::memcpy(frame.id, f, 4);
      size = version_ == 4 ? Synchsafe32(f + 4) : Be32(f + 4);
    }
    if (size > in.Remaining()) return result | kId3BadFrame;
    frame.status_flags = f[8];
    frame.format_flags = f[9];
    frame.data_position = size_ - in.Remaining();
    // Version 4 moves the format flags: grouping 0x40, compression 0x08,
    // encryption 0x04, unsynchronisation 0x02, a data length 0x01 (4 bytes).
    const bool v4 = version_ == 4;
    const bool compressed = v4 ? (f[9] & 0x08) != 0 : (f[9] & 0x80) != 0;
    const bool encrypted = v4 ? (f[9] & 0x04) != 0 : (f[9] & 0x40) != 0;
    const bool grouped = v4 ? (f[9] & 0x40) != 0 : (f[9] & 0x20) != 0;
    const bool length_given = v4 && (f[9] & 0x01) != 0;
    const bool frame_unsync = v4 && (f[9] & 0x02) != 0 && !unsync;
    const uint32_t extra = (compressed && !v4 ? 4 : 0) + (length_given ? 4 : 0) + (encrypted ? 1 : 0) + (grouped ? 1 : 0);
    if (extra > size) return result | kId3BadFrame;
    uint8_t x[4];
    if (v4) {
      // Version 4 orders them: group, encryption, data length.
      if (grouped && !in.Read(&frame.group_id, 1)) return failed();
      if (encrypted && !in.Read(&frame.encryption_method, 1)) return failed();
      if (length_given) {
        if (!in.Read(x, 4)) return failed();
        frame.decompressed_size = Synchsafe32(x);
      }
    } else {
      if (compressed) {
        if (!in.Read(x, 4)) return failed();
        frame.decompressed_size = Be32(x);
      }
      if (encrypted && !in.Read(&frame.encryption_method, 1)) return failed();
      if (grouped && !in.Read(&frame.group_id, 1)) return failed();
    }
    size -= extra;
    frame.header_size = static_cast<uint8_t>(header + extra);
    frame.data_size = size;
    if (size > kLargestFrame && !unsync) {
      frame.too_large = true;
      if (!in.Skip(size)) return failed();
    } else if ((frame.id[0] == 'T' || std::string_view(frame.id, 4) == "COMM") && size <= kKeptFrameMax &&
               !encrypted) {
      if (!in.Read(frame.data, size)) return failed();
      if (frame_unsync) Drop_Unsync_Zeros(frame.data);
      if (compressed) {
        // Compressed text is kept as its inflated bytes.
        std::string plain(std::min(frame.decompressed_size, kKeptFrameMax), '\0');
        uLongf got = plain.size();
        if (uncompress(reinterpret_cast<Bytef*>(plain.data()), &got,
                       reinterpret_cast<const Bytef*>(frame.data.data()),
                       frame.data.size()) == Z_OK) {
          plain.resize(got);
          frame.data = std::move(plain);
          frame.data_kept = true;
        } else {
          frame.data.clear();
        }
      } else {
        frame.data_kept = true;
      }
    } else if (!in.Skip(size)) {
      return failed();
    }
    frames_.Add(std::move(frame));
  }
  return in.io_error() ? static_cast<uint16_t>(result | kId3IoError) : result;
}

namespace {

// The strings of a text field in encoding `enc` (0 ISO-8859-1, 1 UTF-16
// with a byte-order mark, 2 UTF-16 big-endian, 3 UTF-8), each in the
// engine's code page and cut at its first control character.
std::vector<std::string> Decode_Strings(std::string_view d, uint8_t enc) {
  static constexpr const char* kCharsets[] = {"ISO-8859-1", "UTF-16", "UTF-16BE", "UTF-8"};
  std::vector<std::string> out;
  if (enc > 3) return out;
  const size_t unit = (enc == 1 || enc == 2) ? 2 : 1;
  size_t start = 0;
  while (start < d.size()) {
    size_t end = start;
    while (end + unit <= d.size() && !(d[end] == 0 && (unit == 1 || d[end + 1] == 0))) end += unit;
    const std::string_view piece = d.substr(start, std::min(end, d.size()) - start);
    std::string text;
    if (!piece.empty()) Charset_Convert(kCharsets[enc], piece, &text);
    const auto control = std::find_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
    text.erase(control, text.end());
    out.push_back(std::move(text));
    start = end + unit;
  }
  return out;
}

}  // namespace

bool Tid3v2tag::Get_Text(std::string_view id, ShortString& text) const {
  text.clear();
  if (version_ < 2 || version_ > 4 || id.size() != 4) return false;
  const bool comment = id == "COMM";
  if (!comment && (id[0] != 'T' || id.substr(1) == "XXX")) return false;
  std::string found;
  bool described = true;  // what was found is a comment with a description
  for (size_t n = 1; n <= frames_.Count(); ++n) {
    const TId3Frame& f = frames_.Frame(n);
    if (id != std::string_view(f.id, 4) || !f.data_kept || f.data.empty()) continue;
    const uint8_t enc = static_cast<uint8_t>(f.data[0]);
    if (comment) {
      // Encoding, a 3-letter language, a description, then the text; a
      // comment without a description is the one players show.
      if (f.data.size() < 4) continue;
      const std::vector<std::string> parts = Decode_Strings(std::string_view(f.data).substr(4), enc);
      if (parts.size() < 2 || parts[1].empty() || (!found.empty() && (!described || !parts[0].empty()))) continue;
      found = parts[1];
      described = !parts[0].empty();
      continue;
    }
    if (!found.empty()) continue;
    // Version 4 may hold several strings: they are joined.
    for (const std::string& part : Decode_Strings(std::string_view(f.data).substr(1), enc)) {
      if (part.empty()) continue;
      if (!found.empty()) found += " / ";
      found += part;
    }
  }
  text = ShortString(std::string_view(found).substr(0, std::min<size_t>(found.size(), ShortString::kMax)));
  return !text.empty();
}

}  // namespace kelm
