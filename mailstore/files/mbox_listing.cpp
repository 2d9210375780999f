#include "mailstore/files/mbox_listing.h"

#include <algorithm>

#include "platform/hash64.h"

namespace kelm::mail {

namespace {

// Recorded messages tried at one place: a run of that many deleted ones in a
// row, or as many messages of one "From " line, reads the next one through.
constexpr size_t kTries = 64;
// The file is read a window at a time: the messages' lines, ends and bytes
// are looked at in file order.
constexpr size_t kWindow = size_t{1} << 20;

}  // namespace

TMboxListing::TMboxListing(TMboxFile& file, bool jmf6, TMboxListingRecord last)
    : file_(file), jmf6_(jmf6), scan_(file, jmf6), last_(std::move(last)) {
  size_ = file_.Size();
  next_.path = last_.path;
  if (jmf6_ || last_.entries.empty() || last_.prefix > size_) return;
  // The bytes in front of the first message must be the record's: they give
  // the first message's position.
  if (Hash_Range(0, last_.prefix) != last_.prefix_hash) return;
  for (size_t i = 0; i < last_.entries.size(); ++i)
    by_lead_[last_.entries[i].span.lead].push_back(static_cast<uint32_t>(i));
  prefix_held_ = matching_ = true;
  at_ = last_.prefix;
  at_position_ = last_.first_position;
}

std::string_view TMboxListing::Bytes_At(int64_t from, size_t n) {
  const int64_t end = window_from_ + static_cast<int64_t>(window_.size());
  if (from < window_from_ || from + static_cast<int64_t>(n) > end) {
    window_.resize(std::max(n, kWindow));
    window_.resize(file_.ReadAt(from, window_.data(), window_.size()));
    window_from_ = from;
  }
  const size_t at = static_cast<size_t>(from - window_from_);
  return std::string_view(window_).substr(std::min(at, window_.size()), n);
}

std::optional<uint64_t> TMboxListing::Hash_Range(int64_t from, int64_t length) {
  plat::Hash64 h;
  while (length > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(kWindow)));
    const std::string_view b = Bytes_At(from, want);
    if (b.size() != want) return std::nullopt;
    h.Add(b);
    from += static_cast<int64_t>(want);
    length -= static_cast<int64_t>(want);
  }
  return h.Value();
}

int64_t TMboxListing::Find_At(int64_t at) {
  // The "From " line as the scan reads it: up to a line feed or a zero byte,
  // at most kMboxLineMax bytes.
  const std::string_view lead = Bytes_At(at, kMboxLineMax);
  if (lead.substr(0, 5) != "From ") return -1;
  const size_t stop = lead.find_first_of(std::string_view("\n\0", 2));
  const auto it = by_lead_.find(plat::HashBytes64(lead.substr(0, stop == lead.npos ? lead.size() : stop + 1)));
  if (it == by_lead_.end()) return -1;
  const std::vector<uint32_t>& v = it->second;
  size_t tries = 0;
  for (auto j = std::lower_bound(v.begin(), v.end(), next_entry_); j != v.end() && tries < kTries; ++j, ++tries) {
    const TMboxSpan& s = last_.entries[*j].span;
    if (s.length > size_ - at) continue;
    const int64_t end = at + s.length;
    if (end < size_) {
      // Another message starts right after: a "From " line at a line's start.
      const std::string_view next = Bytes_At(end - 1, 6);
      if (next.size() != 6 || (next[0] != '\n' && next[0] != '\0') || next.substr(1) != "From ") continue;
    }
    if (Hash_Range(at, s.length) == s.hash) return *j;
  }
  return -1;
}

void TMboxListing::Add_Entry(const TMboxListed& m, TMboxRecordEntry e) {
  if (next_.entries.empty()) {
    next_.prefix = m.span.from;
    next_.first_position = m.position;
    const bool same = prefix_held_ && m.span.from == last_.prefix;
    next_.prefix_hash = same ? last_.prefix_hash : Hash_Range(0, m.span.from).value_or(0);
  }
  e.span.from = 0;
  next_.entries.push_back(std::move(e));
}

bool TMboxListing::Next(TMboxListed* out, const std::vector<std::string>** names) {
  if (names) *names = nullptr;
  if (done_) return false;
  if (matching_) {
    if (at_ >= size_) {
      done_ = true;
      return false;
    }
    const int64_t j = Find_At(at_);
    if (j >= 0) {
      const TMboxRecordEntry& e = last_.entries[static_cast<size_t>(j)];
      const int64_t end = at_ + e.span.length;
      out->position = at_position_;
      out->subject = e.subject;
      out->date = e.date;
      out->hash = e.hash;
      out->span = e.span;
      out->span.from = at_;
      TMboxRecordEntry kept = e;
      // A message's bytes as read for its parts keep the blank line at its
      // end only at the end of the file: names read there or before may not
      // be its names now.
      const bool was_last = static_cast<size_t>(j) + 1 == last_.entries.size();
      if (was_last != (end == size_)) {
        kept.names_known = false;
        kept.names.clear();
      }
      Add_Entry(*out, std::move(kept));
      if (names && next_.entries.back().names_known) *names = &next_.entries.back().names;
      at_position_ = end - e.span.tail;
      at_ = end;
      next_entry_ = static_cast<size_t>(j) + 1;
      ++reused_;
      return true;
    }
    scan_.Start_At_From(at_, at_position_);
    matching_ = false;
  }
  if (!scan_.Next(out)) {
    done_ = true;
    return false;
  }
  TMboxRecordEntry e;
  e.span = out->span;
  e.hash = out->hash;
  e.date = out->date;
  e.subject = out->subject;
  Add_Entry(*out, std::move(e));
  // Past a message read through, the record may know the next one.
  const int64_t end = out->span.from + out->span.length;
  if (!jmf6_ && !by_lead_.empty() && next_entry_ < last_.entries.size() && end < size_) {
    matching_ = true;
    at_ = end;
    at_position_ = end - out->span.tail;
  }
  return true;
}

void TMboxListing::Set_Names(std::vector<std::string> names) {
  if (next_.entries.empty()) return;
  TMboxRecordEntry& e = next_.entries.back();
  if (!e.names_known || e.names != names) names_changed_ = true;
  e.names_known = true;
  e.names = std::move(names);
}

bool TMboxListing::Changed() const {
  return names_changed_ || reused_ != last_.entries.size() || next_.entries.size() != reused_ ||
         next_.prefix != last_.prefix || next_.prefix_hash != last_.prefix_hash ||
         next_.first_position != last_.first_position;
}

}  // namespace kelm::mail
