/*
 * Spills sorted pools to a file of fixed-size records and reads them back run by run. Write_Run
 * sends each item through Put, which calls Flush_Record when the item does not fit; a Cursor moves
 * on with Next_Record at the same points. The two stay in step only while items are read in the
 * sizes they were written in.
 */
#include "engine/index/update/run_file.h"

#include <cstring>

#include "engine/core/error.h"

namespace kelm {

bool RunFile::Create(const std::string& path) {
  plat::FileOptions o;
  o.access = plat::FileAccess::kReadWrite;
  o.share = plat::FileShare::kDenyAll;
  o.create = plat::FileCreate::kCreateAlways;
  o.mode = 0600;
  o.no_follow = true;
  const int rc = file_.Open(path, o);
  if (rc != 0) {
    Err_Report(kErrFileCreate, name_ + " RC=" + std::to_string(rc));
    return false;
  }
  records_ = 0;
  position_ = 1;
  return true;
}

void RunFile::Close() {
  if (file_.is_open()) file_.Close();
}

bool RunFile::Flush_Record(bool last) {
  size_t done = 0;
  // The whole buffer goes out, so the bytes behind the last item are leftovers of earlier records;
  // the position rule keeps readers off them.
  const int rc = file_.WriteAt(records_ * kRunRecordSize, buffer_, kRunRecordSize, &done);
  if (rc != 0 || done != kRunRecordSize) {
    Err_Report(last ? kErrFlush : kErrWrite, name_);
    return false;
  }
  ++records_;
  position_ = 1;
  return true;
}

int64_t RunFile::Write_Run(const ReferencePool& pool, int64_t& refs, bool (*stop)()) {
  const int64_t first = records_;
  position_ = 1;
  bool ok = true;
  bool stopped = false;
  pool.For_Each_Word([&](std::string_view key, std::span<const ReferencePool::Entry> entries) {
    // For_Each_Word cannot be broken off, so the remaining calls return at once.
    if (!ok || stopped) return;
    if (stop && stop()) {
      stopped = true;
      return;
    }
    const uint8_t len = static_cast<uint8_t>(key.size());
    ok = Put(&len, 1) && Put(key.data(), len);
    for (const auto& e : entries) {
      if (!ok) return;
      ok = Put(&e.count, 1) && Put(e.bytes, (e.count + 1) / 2);
      ++refs;
    }
    const uint8_t zero = 0;
    ok = ok && Put(&zero, 1);
  });
  // An interrupted run gets its closing 0 too, so it reads as a shorter but complete run.
  const uint8_t zero = 0;
  if (!ok || !Put(&zero, 1) || !Flush_Record(true)) return -1;
  return first;
}

bool RunFile::Truncate() {
  if (file_.Truncate(0) != 0) {
    Err_Report(kErrIO, "B/ " + name_);
    return false;
  }
  records_ = 0;
  position_ = 1;
  return true;
}

bool RunFile::Cursor::Next_Record() {
  ++record_;
  size_t done = 0;
  // A record beyond those written counts as a read error without touching the file.
  const int rc = record_ < file_->records_
                     ? file_->file_.ReadAt(record_ * kRunRecordSize, buffer_, kRunRecordSize, &done)
                     : 5;
  if (rc != 0 || done != kRunRecordSize) {
    Err_Report(kErrRead, file_->name_);
    return false;
  }
  position_ = 1;
  return true;
}

bool RunFile::Cursor::Read_Key(std::string& key) {
  uint8_t len = 0;
  if (!Read(&len, 1)) return false;
  if (len > kPoolMaxKeyLength) {
    Err_Report(kErrRead, file_->name_);
    return false;
  }
  // A length of 0 is the run's closing byte: Read then copies nothing and succeeds, leaving the
  // key empty.
  key.resize(len);
  return Read(key.data(), len);
}

}  // namespace kelm
