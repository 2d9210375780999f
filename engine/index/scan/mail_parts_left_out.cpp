/*
 * Remembers from one run to the next which mail parts were left out, in a record tied to the size
 * and write time of KELM.CFG. Load brings in the last run's list for Was_Left_Out; Left_Out
 * gathers a separate one, and Save writes only that. A part must be reported again in each run to
 * stay remembered.
 */
#include "engine/index/scan/mail_parts_left_out.h"

#include "platform/byte_cursor.h"
#include "platform/byte_order.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/path_resolve.h"
#include "platform/sealed_record.h"

namespace kelm {

// Time and size are a fixed 8 bytes at the end, so different triples cannot give the same key.
std::string MailPartsLeftOut::Key(std::string_view stored_name, int32_t time, int32_t size) {
  std::string k(stored_name);
  k += '\0';
  plat::AppendLe32(k, static_cast<uint32_t>(time));
  plat::AppendLe32(k, static_cast<uint32_t>(size));
  return k;
}

void MailPartsLeftOut::Load(const ShortString& index_folder) {
  *this = MailPartsLeftOut();
  plat::FileInfo cfg;
  // With no configuration file, file_ stays empty and Save does nothing.
  if (plat::GetFileInfo((index_folder + "KELM.CFG").view(), &cfg) != 0) return;
  cfg_size_ = static_cast<uint64_t>(cfg.size);
  cfg_time_ = static_cast<uint64_t>(cfg.write_ns);
  if (plat::ResolvePath((index_folder + std::string(kPartsLeftOutFile)).view(), plat::ResolveMode::kCreate, &file_) != 0) {
    file_.clear();
    return;
  }
  std::string body;
  if (!plat::ReadSealedRecord(file_, kPartsLeftOutMaxBytes, &body)) return;
  // Set before the checks below, so that an outdated record is still replaced by Save.
  had_record_ = true;
  plat::ByteCursor c(body);
  if (!c.Head(kPartsLeftOutMagic, kPartsLeftOutVersion)) return;
  if (c.U64() != cfg_size_ || c.U64() != cfg_time_) return;
  // Filled aside and taken over only if the whole body reads cleanly; a damaged record leaves the
  // list empty.
  std::unordered_set<std::string> got;
  for (uint32_t n = c.U32(); n > 0 && c.ok(); --n) {
    const std::string name = c.Text();
    const uint32_t time = c.U32(), size = c.U32();
    got.insert(Key(name, static_cast<int32_t>(time), static_cast<int32_t>(size)));
  }
  if (c.ok() && c.done()) last_ = std::move(got);
}

bool MailPartsLeftOut::Was_Left_Out(std::string_view stored_name, int32_t time, int32_t size) const {
  return last_.count(Key(stored_name, time, size)) != 0;
}

void MailPartsLeftOut::Left_Out(std::string_view stored_name, int32_t time, int32_t size) {
  // Stored in the layout Load reads, ready to follow the count.
  plat::AppendText(now_, stored_name);
  plat::AppendLe32(now_, static_cast<uint32_t>(time));
  plat::AppendLe32(now_, static_cast<uint32_t>(size));
  ++now_count_;
}

int MailPartsLeftOut::Save() const {
  // An empty list is written only to replace an earlier record.
  if (file_.empty() || (now_count_ == 0 && !had_record_)) return 0;
  std::string body = plat::RecordHead(kPartsLeftOutMagic, kPartsLeftOutVersion);
  plat::AppendLe64(body, cfg_size_);
  plat::AppendLe64(body, cfg_time_);
  plat::AppendLe32(body, now_count_);
  body += now_;
  return plat::WriteSealedRecord(file_, std::move(body));
}

}  // namespace kelm
