// The listing of a mailbox file that costs what changed since the last one.
// Given the record of that listing (mbox_listing_record.h), it finds each
// recorded message again by its bytes where the messages before it end: a
// "From " line whose hash is the message's, the message's length of bytes
// there hashing as recorded, and the end of the file or another "From " line
// after them. Such a message is given from the record without its lines
// read; elsewhere (a message added or changed, bytes the record does not
// know) the lines are read as TMboxScan reads them, and the record is tried
// again after that message. A mailbox with mail appended reads only the new
// tail; one compacted after deletions reads no message again.
//
// What it gives is what TMboxScan gives from the start of the file, message
// for message (position, key hash, date, subject): the scan's result for a
// message depends only on its bytes up to the next "From " line and on the
// line read before it, and both are those of the record where the bytes are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mailstore/files/mbox_file.h"
#include "mailstore/files/mbox_listing_record.h"
#include "mailstore/files/mbox_scan.h"

namespace kelm::mail {

class TMboxListing {
 public:
  // `last`: the record of the mailbox's last listing (empty: none). A JMF6
  // file is always read through.
  TMboxListing(TMboxFile& file, bool jmf6, TMboxListingRecord last = {});

  // The next message; `names` (optional) points at the attachment names the
  // record holds for it when they still hold (else null), valid until the
  // next call.
  bool Next(TMboxListed* out, const std::vector<std::string>** names = nullptr);
  // The attachment names of the message given last, kept in the next record.
  void Set_Names(std::vector<std::string> names);

  // Whether the listing reached the end of the mailbox.
  bool Done() const { return done_; }
  // The record of what was listed (whole once Done), and whether it differs
  // from the one given.
  TMboxListingRecord& Record() { return next_; }
  bool Changed() const;
  // Messages given from the record.
  size_t Reused() const { return reused_; }

 private:
  // The recorded message whose bytes lie at at_, or -1.
  int64_t Find_At(int64_t at);
  std::optional<uint64_t> Hash_Range(int64_t from, int64_t length);
  // Up to n bytes at a position (fewer at the end), valid until the next call.
  std::string_view Bytes_At(int64_t from, size_t n);
  void Add_Entry(const TMboxListed& m, TMboxRecordEntry e);

  TMboxFile& file_;
  bool jmf6_;
  TMboxScan scan_;
  TMboxListingRecord last_, next_;
  int64_t size_ = 0;
  // Recorded messages by the hash of their "From " line, in file order.
  std::unordered_map<uint64_t, std::vector<uint32_t>> by_lead_;
  bool matching_ = false;
  bool prefix_held_ = false;
  int64_t at_ = 0;           // the "From " line where the next message begins
  int64_t at_position_ = 0;  // the position the scan gives that message
  size_t next_entry_ = 0;    // recorded messages before this one are passed
  size_t reused_ = 0;
  bool names_changed_ = false;
  bool done_ = false;
  std::string window_;
  int64_t window_from_ = 0;
};

}  // namespace kelm::mail
