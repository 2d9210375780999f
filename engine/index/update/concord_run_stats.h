// The counters of a concording run (concording_run.h).
#pragma once

#include <cstdint>
#include <string>

namespace kelm {

// Counters of the run, shown in the 'F' message; the update driver counts
// documents indexed, failed and remaining and the words of each document.
struct IdxRunStats {
  int32_t documents_indexed = 0;
  int32_t words = 0;               // words processed before the current document
  int32_t remaining = 0;
  int32_t start_ms = 0;            // start of the run on the engine's clock
  int64_t free_disk = 0;           // free bytes of the current drive
  int32_t open_failures = 0;
  std::string last_failure;        // open status of the last document that failed
  int32_t current_words = 0;       // words of the document being read
  int32_t read_apart = 0;          // documents a worker read (IdxReadAhead)
};

}  // namespace kelm
