// The rollback journal's side of the index files: what an index file calls on
// its opens, writes, reads, cuts and closes while a run's journal holds it.
// Defined with the journal (rollback_journal.cpp), which reads and writes the
// files through index_file.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelm {

class IndexFile;

// Whether writes to this newly opened file go through the journal (a writable
// open of one of the journal's files while a journal runs).
bool Jnl_Attach(IndexFile* file, const std::string& native_path);
void Jnl_Detach(IndexFile* file);
// A write of an attached file; the result as IndexFile::WriteAt gives it.
int Jnl_Write(IndexFile* file, int64_t pos, const void* buf, size_t count);
// Lays the held-back pages of an attached file over bytes just read.
void Jnl_Overlay(const IndexFile* file, int64_t pos, void* buf, size_t count);
// Saves what a cut of an attached file removes; the result as a write's.
int Jnl_Before_Truncate(IndexFile* file, int64_t size);
// Syncs the journal and writes every held-back page; 0 or a file result.
int Jnl_Sync();

}  // namespace kelm
