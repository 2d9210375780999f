#include "engine/input/readers/data/id3v2_tag.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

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
  if (version_ != 3) return kId3OtherVersion;
  uint16_t result = 0;
  if (flags_) result |= kId3FlagsSet;
  if (flags_ & 0x1F) result |= kId3UnknownFlags;
  if (start + 10 + int64_t{size_} > file_size) return result | kId3BeyondFile;
  const bool unsync = (flags_ & 0x80) != 0;
  Reader in(file, bytes, start + 10, size_, unsync);
  const auto failed = [&]() {
    return static_cast<uint16_t>(result | (in.io_error() ? kId3IoError : kId3BadFrame));
  };

  if ((flags_ & 0x40) && in.Remaining() > 10) {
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

  while (in.Remaining() >= 10) {
    uint8_t f[10];
    if (!in.Read(f, 10)) return failed();
    if (std::all_of(f, f + 10, [](uint8_t b) { return b == 0; })) break;  // padding
    if (!Frame_Id_Char(f[0]) || !Frame_Id_Char(f[1]) || !Frame_Id_Char(f[2]) ||
        !Frame_Id_Char(f[3]))
      return result | kId3BadFrameId;
    TId3Frame frame;
    std::memcpy(frame.id, f, 4);
    uint32_t size = Be32(f + 4);
    if (size > in.Remaining()) return result | kId3BadFrame;
    frame.status_flags = f[8];
    frame.format_flags = f[9];
    frame.data_position = size_ - in.Remaining();
    const bool compressed = (f[9] & 0x80) != 0, encrypted = (f[9] & 0x40) != 0,
               grouped = (f[9] & 0x20) != 0;
    const uint32_t extra = (compressed ? 4 : 0) + (encrypted ? 1 : 0) + (grouped ? 1 : 0);
    if (extra > size) return result | kId3BadFrame;
    uint8_t x[4];
    if (compressed) {
      if (!in.Read(x, 4)) return failed();
      frame.decompressed_size = Be32(x);
    }
    if (encrypted && !in.Read(&frame.encryption_method, 1)) return failed();
    if (grouped && !in.Read(&frame.group_id, 1)) return failed();
    size -= extra;
    frame.header_size = static_cast<uint8_t>(10 + extra);
    frame.data_size = size;
    if (size > kLargestFrame && !unsync) {
      frame.too_large = true;
      if (!in.Skip(size)) return failed();
    } else if (frame.id[0] == 'T' && size <= kKeptFrameMax && !encrypted) {
      if (!in.Read(frame.data, size)) return failed();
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

bool Tid3v2tag::Get_Text(std::string_view id, ShortString& text) const {
  text.clear();
  if (version_ != 3 || id.size() != 4 || id[0] != 'T' || id.substr(1) == "XXX") return false;
  for (size_t n = 1; n <= frames_.Count(); ++n) {
    const TId3Frame& f = frames_.Frame(n);
    if (id != std::string_view(f.id, 4) || !f.data_kept || f.data.empty()) continue;
    const auto* d = reinterpret_cast<const uint8_t*>(f.data.data());
    const size_t size = f.data.size();
    if (d[0] == 0) {
      for (size_t i = 1; i < size && d[i] >= 32; ++i) text += static_cast<char>(d[i]);
    } else if (d[0] == 1 && size >= 3 &&
               ((d[1] == 0xFF && d[2] == 0xFE) || (d[1] == 0xFE && d[2] == 0xFF))) {
      const bool little = d[1] == 0xFF;
      for (size_t i = 3; i + 1 < size; i += 2) {
        const uint8_t low = little ? d[i] : d[i + 1], high = little ? d[i + 1] : d[i];
        if (high != 0) break;
        if (low < 32) {
          if (low != 0) text.clear();
          break;
        }
        text += static_cast<char>(low);
      }
    }
  }
  return !text.empty();
}

}  // namespace kelm
