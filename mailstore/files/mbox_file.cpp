#include "mailstore/files/mbox_file.h"

#include <algorithm>
#include <cstring>

namespace kelm::mail {

bool TMboxFile::Open(std::string_view win_path) {
  Close();
  plat::FileOptions o;
  o.access = plat::FileAccess::kRead;
  o.share = plat::FileShare::kDenyNone;
  open_result_ = file_.Open(win_path, o);
  if (open_result_ != 0) return false;
  Seek(0);
  return true;
}

void TMboxFile::Close() {
  if (file_.is_open()) file_.Close();
  fill_ = index_ = 0;
  block_pos_ = 0;
  end_ = false;
}

int64_t TMboxFile::Size() const {
  int64_t size = 0;
  return file_.is_open() && file_.Size(&size) == 0 ? size : 0;
}

void TMboxFile::Seek(int64_t position) {
  block_pos_ = position < 0 ? 0 : position;
  fill_ = index_ = 0;
  end_ = false;
  next_at_start_ = true;
}

bool TMboxFile::Fill() {
  if (end_ || !file_.is_open()) return false;
  block_pos_ += static_cast<int64_t>(fill_);
  index_ = fill_ = 0;
  size_t done = 0;
  if (file_.ReadAt(block_pos_, block_, sizeof block_, &done) != 0) done = 0;
  fill_ = done;
  // A short fill is the last one.
  if (done < sizeof block_) end_ = true;
  // A byte-order mark in front of the first line (some mail programs write
  // UTF-8 mailboxes so) is passed over: the "From " line follows it.
  if (block_pos_ == 0 && done >= 3 && std::memcmp(block_, "\xEF\xBB\xBF", 3) == 0) index_ = 3;
  return index_ < fill_;
}

int TMboxFile::NextByte() {
  if (index_ >= fill_ && !Fill()) return -1;
  return static_cast<unsigned char>(block_[index_++]);
}

bool TMboxFile::ReadLine(std::string* line) {
  line->clear();
  ended_at_zero_ = false;
  line_start_ = Position();
  line_at_start_ = next_at_start_;
  next_at_start_ = false;
  bool any = false;
  while (line->size() < kMboxLineMax) {
    if (index_ >= fill_ && !Fill()) break;
    any = true;
    // The block's bytes up to a line feed (kept) or a zero byte (dropped),
    // as far as the line has room.
    const char* from = block_ + index_;
    const size_t room = std::min(fill_ - index_, kMboxLineMax - line->size());
    size_t n = 0;
    while (n < room && from[n] != '\n' && from[n] != '\0') ++n;
    if (n == room) {
      line->append(from, n);
      index_ += n;
      continue;
    }
    line->append(from, from[n] == '\n' ? n + 1 : n);
    ended_at_zero_ = from[n] == '\0';
    index_ += n + 1;
    next_at_start_ = true;
    break;
  }
  return any;
}

std::string TMboxFile::ReadBytes(size_t count) {
  std::string out;
  while (out.size() < count) {
    if (index_ >= fill_ && !Fill()) break;
    const size_t n = std::min(count - out.size(), fill_ - index_);
    out.append(block_ + index_, n);
    index_ += n;
  }
  return out;
}

size_t TMboxFile::ReadAt(int64_t position, char* out, size_t count) {
  size_t done = 0;
  if (!file_.is_open() || position < 0 || file_.ReadAt(position, out, count, &done) != 0) return 0;
  return done;
}

}  // namespace kelm::mail
