#include "engine/core/audit_log.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/dos_date.h"
#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "platform/fs/file.h"

namespace kelm {

namespace {

AuditState& St() { return State<AuditState>(); }

// Set while a line is being written: an error raised on the way (error 200,
// audited itself when errors are audited) must not write another line.
thread_local bool t_writing = false;

uint16_t RandomWaitMs() {
  thread_local std::minstd_rand rng(static_cast<unsigned>(::getpid()) ^
                                    static_cast<unsigned>(std::time(nullptr)));
  return static_cast<uint16_t>(rng() % kAuditRetryWaitMs);
}

// A field's text as it stands between its quotes.
size_t EscapedSize(std::string_view raw) {
  size_t n = 0;
  for (char c : raw) n += c == '"' ? 2 : 1;
  return n;
}

void AppendEscaped(std::string& out, std::string_view raw) {
  for (char c : raw) {
    if (c == '"') out += "\"\"";
    else if (c == '\r' || c == '\n') out += ' ';
    else out += c;
  }
}

// The word and the rest of an entry: WORD or WORD","rest" (closing quote
// optional, since an entry cut to 80 characters may have lost it).
std::vector<std::string_view> EntryFields(std::string_view entry) {
  const size_t p = entry.find("\",\"");
  if (p == std::string_view::npos) return {entry};
  std::string_view rest = entry.substr(p + 3);
  if (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
  return {entry.substr(0, p), rest};
}

// Errors are audited through the writer they are given (error.h).
const bool kErrorWriterInstalled = (Err_Set_Audit_Writer(&Audit_Log), true);

}  // namespace

bool Audit_On() { return St().on; }
void Audit_Set_On(bool on) { St().on = on; }
ShortString Audit_File() { return St().file; }
void Audit_Set_File(std::string_view file) { St().file = ShortString(file); }
bool Audit_Activates() { return St().activates; }
void Audit_Set_Activates(bool on) { St().activates = on; }

std::string Audit_Format_Line(int32_t dos_stamp, std::string_view user, std::string_view entry) {
  const TDosDateTime t = Dos_Unpack_Time(dos_stamp);
  char date[16], time[16];
  std::snprintf(date, sizeof date, "%04u/%02u/%02u", t.year % 10000u, t.month % 100u, t.day % 100u);
  std::snprintf(time, sizeof time, "%02u:%02u:%02u", t.hour % 100u, t.minute % 100u, t.second % 100u);

  std::vector<std::string_view> fields = {date, time, user};
  for (std::string_view f : EntryFields(entry)) fields.push_back(f);

  // Each field costs its quotes and a comma before it; when the whole line
  // does not fit, the last fields lose characters from their ends.
  size_t total = fields.size() * 3 - 1;
  for (std::string_view f : fields) total += EscapedSize(f);
  for (size_t i = fields.size(); i-- > 0 && total > kAuditLineMax;) {
    std::string_view& f = fields[i];
    while (!f.empty() && total > kAuditLineMax) {
      total -= f.back() == '"' ? 2 : 1;
      f.remove_suffix(1);
    }
  }

  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line += ',';
    line += '"';
    AppendEscaped(line, fields[i]);
    line += '"';
  }
  return line;
}

void Audit_Write_Line(std::string_view entry) {
  if (t_writing) return;
  struct Guard {
    Guard() { t_writing = true; }
    ~Guard() { t_writing = false; }
  } guard;
  const bool flag = Err_Flag();
  const std::string name = St().file.str();

  plat::FileOptions opts;
  opts.access = plat::FileAccess::kReadWrite;
  opts.share = plat::FileShare::kDenyWrite;
  opts.create = plat::FileCreate::kOpenAlways;
  opts.mode = 0600;
  plat::File file;
  int rc = 0;
  for (int attempt = 1; attempt <= kAuditTries; ++attempt) {
    rc = file.Open(name, opts);
    if (rc == 0) break;
    if (attempt < kAuditTries) Clock_Delay_Ms(RandomWaitMs());
  }

  if (rc != 0) {
    Err_Report(kAuditError, "Could not write to Audit file \"" + name + "\", Code=" + std::to_string(rc));
  } else {
    // The line with its CR LF is cut at 160 characters and ends with CR LF:
    // a short line is followed by an empty one, a long one (its CR LF cut
    // off) is not. Quotes inside a field are doubled and a long line is cut
    // inside its last field before the closing quote, so that a quote in a
    // query cannot break the file's fields; a line of 159 characters takes no
    // empty line rather than a stray CR.
    std::string line = Audit_Format_Line(Date_Now_Dos(), Engine_Settings().audit_uid.view(), entry);
    line += line.size() <= kAuditShortLineMax ? "\r\n\r\n" : "\r\n";
    size_t done = 0;
    if (file.Seek(0, 2) == 0) file.Write(line.data(), line.size(), &done);
    file.Close();
  }

  Err_Set_Flag(flag);
}

void Audit_Log(std::string_view entry) {
  if (!Audit_On()) return;
  Audit_Write_Line(entry.substr(0, std::min(entry.size(), kAuditEntryMax)));
}

void Audit_Activate_Entry(std::string_view text) {
  if (!Audit_Activates()) return;
  std::string entry = "ACTIVATE\",\"";
  entry += text;
  entry += '"';
  Audit_Log(entry);
}

}  // namespace kelm
