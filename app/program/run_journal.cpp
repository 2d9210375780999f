/*
 * Records the stages of an index run in an ini file inside the index folder and later judges from
 * those stamps whether a run broke off. Writers put an integer stamp in one section and readable
 * text in the other; the judgement uses the integers alone. It first asks about the indexing lock
 * and reads the journals only when that lock could not be taken.
 */
#include "app/program/run_journal.h"

#include "app/program/program_text.h"
#include "platform/fs/dos_time.h"
#include "platform/ini/profile.h"
#include "platform/ipc/named_mutex.h"

namespace kelm {

namespace {
// Indexed by TRunStage, so the order must match the enum; the names are also the keys in the file.
constexpr const char* kStages[] = {"SCANNING", "DEINDEXING", "READING", "UPDATING", "FINISHED"};
constexpr const char* kLog = "LOG";
constexpr const char* kLogText = "LOG2";

// One line of text under `key` in "LOG2" (line breaks become blanks).
void WriteRunJournalText(const std::string& folder, const char* key, const std::string& text) {
  std::string line = text;
  for (char& c : line)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  plat::ProfileWriteString(RunJournalPath(folder), kLogText, key, line);
}

}  // namespace

const char* RunStageName(int stage) { return stage >= 0 && stage <= 4 ? kStages[stage] : ""; }

std::string RunJournalPath(const std::string& folder) {
  std::string path = folder;
  // An empty folder gets no slash, which keeps the path relative instead of pointing at the root.
  if (!path.empty() && path.back() != '/') path += '/';
  return path + kRunJournalFile;
}

void ClearRunJournal(const std::string& folder) {
  const std::string file = RunJournalPath(folder);
  plat::ProfileDeleteSection(file, kLog);
  plat::ProfileDeleteSection(file, kLogText);
}

void WriteRunJournalStage(const std::string& folder, int stage, time_t moment) {
  const char* name = RunStageName(stage);
  // A stage outside 0..4 has an empty name and writes nothing.
  if (!*name) return;
  // Settled before either form is made, so both sections tell the same moment.
  if (moment == 0) moment = time(nullptr);
  const std::string file = RunJournalPath(folder);
  // The integer form of the packed stamp, as a signed 32-bit value.
  const int32_t stamp = static_cast<int32_t>(plat::DosTimeFromUnix(moment));
  plat::ProfileWriteString(file, kLog, name, std::to_string(stamp));
  struct tm local;
  localtime_r(&moment, &local);
  char text[64];
  strftime(text, sizeof text, "%x %X", &local);
  plat::ProfileWriteString(file, kLogText, name, text);
}

void WriteRunJournalError(const std::string& folder, const std::string& text) {
  WriteRunJournalText(folder, "ERROR", text);
}

void WriteRunJournalNotRead(const std::string& folder, const std::string& text) {
  WriteRunJournalText(folder, "NOT READ", text);
}

std::string ReadRunJournalError(const std::string& folder) {
  return plat::ProfileGetString(RunJournalPath(folder), kLogText, "ERROR", "");
}

std::string ReadRunJournalNotRead(const std::string& folder) {
  return plat::ProfileGetString(RunJournalPath(folder), kLogText, "NOT READ", "");
}

bool IndexingMutexFree() {
  plat::NamedMutex m;
  // Opens without creating: asking must not bring the lock into being.
  if (!m.Open(kIndexingMutexName)) return false;
  if (!m.TryAcquire()) return false;
  // Taken only to learn that it was free. Another program may take it right after, so the answer
  // holds for that instant only.
  m.Release();
  return true;
}

bool HasUnfinishedIndexRun(const std::string& folders) {
  if (IndexingMutexFree()) return false;
  for (int n = 0;; ++n) {
    const std::string folder = GetDelimitedField(n, folders, ',');
    // Fields past the last one are empty too, which is what ends the loop.
    if (folder.empty()) return false;
    const std::string file = RunJournalPath(folder);
    const int32_t deindexing = plat::ProfileGetInt(file, kLog, "DEINDEXING", 0);
    const int32_t updating = plat::ProfileGetInt(file, kLog, "UPDATING", 0);
    const int32_t finished = plat::ProfileGetInt(file, kLog, "FINISHED", 0);
    // A missing key reads as 0, so a run with only DEINDEXING gives 0 < stamp and counts as
    // unfinished, while one with only SCANNING compares zeros and does not. Equal stamps count as
    // finished, since DOS times step by two seconds and short stages can share one.
    if (finished < deindexing || finished < updating) return true;
  }
}

}  // namespace kelm
