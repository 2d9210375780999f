// The messages of a mailbox file as the internet mail system lists and reads
// them: an mbox of "From " lines or a JMF6 file of length-prefixed records.
// The listing gives each message's position, subject, date and a hash of its
// bytes, by which its key names it wherever it moves in the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mailstore/files/mbox_file.h"

namespace kelm::mail {

constexpr size_t kMboxMessageMax = size_t{64} << 20;  // bytes of one message that are read
constexpr size_t kJmf6HeaderBytes = 84;

// Where an mbox message lies in its file, as the record of a listing finds it
// again (mbox_listing.h): from its "From " line up to the next line that
// starts so, or the end of the file.
struct TMboxSpan {
  int64_t from = 0;      // the position of its "From " line
  int64_t length = 0;
  uint64_t hash = 0;     // of those bytes as they lie in the file
  uint64_t lead = 0;     // of its "From " line as read (a line of at most 255 bytes)
  // The bytes of the line read last in it: the next message's position is
  // the start of that line.
  uint32_t tail = 0;
};

struct TMboxListed {
  // mbox: the position of the line in front of the message's "From " line
  // (0 for the first); JMF6: that of the record's marker.
  int64_t position = 0;
  std::string subject;  // of the header's Subject line, unfolded and decoded
  int32_t date = 0;     // DOS date and time; 0 when none could be read
  // mbox: the bytes from the "From " line to the next one, without the one
  // blank line in front of it (or at the end of the file), so that a message
  // hashes the same wherever it stands; JMF6: the record's text.
  uint64_t hash = 0;
  TMboxSpan span;  // mbox only
};

// The listing of one open mailbox file from its start.
class TMboxScan {
 public:
  TMboxScan(TMboxFile& file, bool jmf6) : file_(file), jmf6_(jmf6) { Start(); }
  void Start();
  // From a listed position: the next message is the one listed there.
  void Start_At(int64_t position);
  // From the "From " line at `from`, that of a message listed at `position`.
  void Start_At_From(int64_t from, int64_t position);
  // The next message; false at the end of the mailbox.
  bool Next(TMboxListed* out);

 private:
  bool Next_Mbox(TMboxListed* out);
  bool Next_Jmf6(TMboxListed* out);

  TMboxFile& file_;
  bool jmf6_;
  // The position of the line read last and a "From " line that ended the
  // message before it.
  int64_t last_line_pos_ = 0;
  bool pending_from_ = false;
  std::string pending_line_;
  int64_t pending_pos_ = 0;
  int64_t pending_from_at_ = 0;
  bool pending_zero_ = false;
};

// The bytes of the message at a listed position: for mbox the lines after its
// "From " line up to the next one (the "From " line gives the date); for JMF6
// the record's text. False when there is no message there. `listed_hash`
// (optional) gets the hash a listing gives the message when one lists it at
// that very position and it was read to its end (else nothing): an open
// that finds its key's hash there has its message in one read.
bool MboxReadMessage(TMboxFile& f, bool jmf6, int64_t position, std::string* bytes, int32_t* date,
                     std::optional<uint64_t>* listed_hash = nullptr);

}  // namespace kelm::mail
