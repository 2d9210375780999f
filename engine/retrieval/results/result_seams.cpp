/*
 * Passes document records between the result code, browsing and the database through two
 * replaceable function pointers. A record handed over is kept in per-instance state and then given
 * to the hook, if one is installed. Reads go to the database unless a substitute reader is set.
 */
#include "engine/retrieval/results/result_seams.h"

#include "engine/core/instance_state.h"
#include "engine/index/database/database.h"
#include "engine/index/chains/chain_decode.h"

namespace kelm {

namespace {
CurrentRecordHook g_current_record_hook = nullptr;  // set once at start-up
DocRecordReader g_doc_record_reader = nullptr;      // tests only
struct LastCurrentRecord {
  TDocumentRecord record;
};
}  // namespace

void Res_Set_Current_Record_Hook(CurrentRecordHook hook) { g_current_record_hook = hook; }

void Res_Set_Current_Document_Record(const TDocumentRecord& record) {
  // Stored before the hook runs, so a hook that asks for the last record already gets this one.
  State<LastCurrentRecord>().record = record;
  if (g_current_record_hook) g_current_record_hook(record);
}

const TDocumentRecord& Res_Last_Current_Document_Record() { return State<LastCurrentRecord>().record; }

void Res_Read_Doc_Record(TDocumentRecord& record, int32_t n) {
  if (g_doc_record_reader) {
    g_doc_record_reader(record, n);
    return;
  }
  Db_Read_Doc_Record(record, n);
}

bool Res_Read_Doc_Run(int32_t first, int32_t count, TDocumentRecord* out) {
  // A batch from the database would bypass the substitute's records.
  if (g_doc_record_reader) return false;
  return Db_Read_Doc_Run(first, count, out);
}

bool Res_Read_Doc_Many(const int32_t* documents, int32_t n, int32_t parts, const DocRecordSink& sink) {
  if (g_doc_record_reader) return false;
  return Db_Read_Doc_Many(documents, n, parts, Chain_Decode_Threads(), sink);
}

void Res_Set_Doc_Record_Reader_For_Testing(DocRecordReader reader) { g_doc_record_reader = reader; }

}  // namespace kelm
