// A mailbox file read as the internet mail system reads it: bytes through a
// block of 32767, lines up to and including their line feed, or up to a zero
// byte, the end or 255 characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fs/file.h"

namespace kelm::mail {

constexpr size_t kMboxBlockBytes = 0x7FFF;
constexpr size_t kMboxLineMax = 255;

class TMboxFile {
 public:
  bool Open(std::string_view win_path);
  // The file layer's result of the last Open (5: no permission to read).
  int OpenResult() const { return open_result_; }
  void Close();
  bool IsOpen() const { return file_.is_open(); }
  int64_t Size() const;

  // Positions the file; the next line read starts a line.
  void Seek(int64_t position);
  // The next byte, or -1 at the end.
  int NextByte();
  // The file position of the next byte.
  int64_t Position() const { return block_pos_ + static_cast<int64_t>(index_); }

  // Reads a line into `line` (its line feed kept, a zero byte dropped); false
  // at the end before any byte. LineStart() is the position of its first byte
  // and AtLineStart() tells whether it begins a line of the file (and is not
  // the rest of a line longer than 255 characters).
  bool ReadLine(std::string* line);
  int64_t LineStart() const { return line_start_; }
  bool AtLineStart() const { return line_at_start_; }
  // Whether the line read last ended at a zero byte (which it dropped).
  bool EndedAtZero() const { return ended_at_zero_; }

  // Up to `count` bytes from the current position; fewer at the end.
  std::string ReadBytes(size_t count);
  // Up to `count` bytes at `position`, past the block and without moving it:
  // how many were read (0 at the end or on an error).
  size_t ReadAt(int64_t position, char* out, size_t count);

 private:
  bool Fill();

  plat::File file_;
  int open_result_ = 0;
  char block_[kMboxBlockBytes];
  size_t fill_ = 0, index_ = 0;
  int64_t block_pos_ = 0;
  bool end_ = false;
  int64_t line_start_ = 0;
  bool line_at_start_ = true;
  bool next_at_start_ = true;
  bool ended_at_zero_ = false;
};

// Whether a line read as above is an mbox separator line.
inline bool IsFromLine(const TMboxFile& f, std::string_view line) {
  return f.AtLineStart() && line.substr(0, 5) == "From ";
}

}  // namespace kelm::mail
