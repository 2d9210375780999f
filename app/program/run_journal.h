// The run journal "kelmemail.ini" of an index folder and the indexing lock.
//
// Each stage of an index run writes one key, named for the stage, in two
// sections: "LOG" holds the moment as a DOS date-time integer (the only part
// read back), "LOG2" the same moment as text. A run that fails also writes
// its error text as "ERROR" in "LOG2", so the failure is on record; one that
// could not read every source writes its last line as "NOT READ" there.
#pragma once

#include <ctime>
#include <string>

namespace kelm {

constexpr const char* kRunJournalFile = "kelmemail.ini";
// Held by a program for the whole of an index run.
constexpr const char* kIndexingMutexName = "KELM:email.search";

enum TRunStage { rsScanning = 0, rsDeindexing = 1, rsReading = 2, rsUpdating = 3, rsFinished = 4 };
// "SCANNING", "DEINDEXING", "READING", "UPDATING", "FINISHED"; empty outside 0..4.
const char* RunStageName(int stage);

std::string RunJournalPath(const std::string& folder);
// Erases both sections.
void ClearRunJournal(const std::string& folder);
// Writes the stage with the moment (now when 0).
void WriteRunJournalStage(const std::string& folder, int stage, time_t moment = 0);
// Records the text of a failed run (line breaks become blanks).
void WriteRunJournalError(const std::string& folder, const std::string& text);
// Records the last line of a run that finished without reading every source
// ("NOT READ" in "LOG2"): the run's FINISHED stands, and this says what it missed.
void WriteRunJournalNotRead(const std::string& folder, const std::string& text);
// The error text the last run recorded; empty when it recorded none (a run
// clears the journal as it starts).
std::string ReadRunJournalError(const std::string& folder);
// The "NOT READ" line the last run recorded; empty when it read every source.
std::string ReadRunJournalNotRead(const std::string& folder);

// True only when the indexing lock exists and could be taken (it is released
// at once); a lock no program has open gives false.
bool IndexingMutexFree();

// Whether a journal of the comma-separated folders shows a run that stopped
// after de-indexing or updating began without finishing. False at once when
// IndexingMutexFree; the list ends at its first empty field.
bool HasUnfinishedIndexRun(const std::string& folders);

}  // namespace kelm
