// The reader context: the state that reading one document needs, gathered in
// one record so that more than one document can be read at a time, each in a
// context of its own. The instance holds one default context; Rdr() is the
// reader state of the context reading works in now: the default context of
// the calling thread's state. A worker that reads documents ahead of the
// concording run's writer works in a copy of its caller's state set
// (instance_state.h: ThreadStateScope), so that everything listed below as
// per reader, and all else reading changes, is its own.
//
// Where per-document reading state lives, and why:
//
// Per reader (one context each; what a second reader must not share)
//   ReaderState (reader_state.h)   the document open now: format, options,
//       positions, paragraph and word counts, the loop guards, the byte
//       source (file, OLE storage and stream, the converted copy and the
//       block buffer), the memory image and the dispatcher's per-document
//       names (temporary copy, file to delete at close, outside conversion).
//   line layer (line_layer.cpp)    keeps nothing of its own: every field it
//       uses is in ReaderState, so it follows the context.
//   input conversion, memory image keep nothing of their own either: the
//       converted bytes and the image are ReaderState fields.
//   format readers (readers/*)     plain procedures over Rdr(); a reader's
//       progress lives in ReaderState (positions, block buffer, image).
//   date and number phrases        the phrase under way (engine/text State)
//       while a document is tokenised: a worker's own.
//   the preset time stamp          registered with the document slots: per
//       document.
//
// Shared (one per instance, read only while documents are read)
//   the index configuration (Cfg()), InputSettings, the enabled formats, the
//   dispatch tables (readers and pre-open steps), the member extractor.
//   The document slots: the browse handles of the instance; a slot saves and
//   restores the reader state of the default context.
//   The error state (Err_Flag, the error text) is the instance's: a worker
//   keeps its own, and its error reports and host messages are recorded
//   (engine/core/deferred_calls.h) for the caller to make at the document's
//   turn, as is the corrupt-document report.
//
// Bound to the caller's thread (cannot move to another context's thread;
// doc_dispatch.h: Doc_Can_Read_Apart)
//   the mail-store library (mail_bridge.cpp): process-wide and not
//       thread-safe; the item is read whole into the image at open, so only
//       the open is bound, the reading of the image is not.
//   outside modules (module_bridges.h, outside conversion, the foreign file
//       system format): their own state, called from the caller alone.
//   anything that calls the host: the ZIP walk and member extraction (busy
//       pings), the corrupt-document report (a message line and KELM.LOG),
//       the indexing callback of the concording run.
#pragma once

#include "engine/input/reader_state.h"

namespace kelm {

struct TReaderContext {
  ReaderState reader;
};

// The current instance's default context: the one reading works in.
TReaderContext& Reader_Default_Context();

}  // namespace kelm
