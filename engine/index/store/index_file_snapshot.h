// The reader's snapshot's side of the index files (index_snapshot.h): what a
// read-only index file calls on its opens, reads and size. Defined with the
// snapshot (index_snapshot.cpp), which reads the files through index_file.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelm {

class IndexFile;

// The file's side (0 .IXA, 1 .IXB, 2 .IXC) when a newly opened read-only file
// is one of the running snapshot's files, else -1.
int Snap_Attach(const std::string& native_path);
// A read of an attached file; the result as IndexFile::ReadAt gives it.
int Snap_Read(IndexFile* file, int side, int64_t pos, void* buf, size_t count);
// The size of the attached file in the snapshot's state; false leaves it to
// the file.
bool Snap_Size(int side, int64_t* size);
// Whether the snapshot's reads are plain transfers now (plain mode), which
// threads may make side by side.
bool Snap_Reads_Plain();

}  // namespace kelm
