#include "engine/input/dispatch/document_time_stamp.h"

#include "engine/core/files/dos_files.h"
#include "engine/core/instance_state.h"
#include "engine/input/doc_slots.h"
#include "engine/input/bridges/external_bridge.h"
#include "engine/input/bridges/pdf_bridge.h"
#include "engine/input/reader_state.h"

namespace kelm {
namespace {

// Each open document has its own preset: it is kept in the document's slot.
struct PresetStampState {
  int32_t stamp = 0;
};
const bool kPresetStampRegistered = Doc_Slot_Register_State<PresetStampState>();

}  // namespace

void Browse_Set_Preset_Time_Stamp(int32_t stamp) { State<PresetStampState>().stamp = stamp; }
int32_t Browse_Preset_Time_Stamp() { return State<PresetStampState>().stamp; }

int32_t Browse_Document_Time_Stamp() {
  if (const int32_t preset = Browse_Preset_Time_Stamp()) return preset;
  const ReaderState& r = Rdr();
  if (r.part_time_stamp) return r.DocumentTimeStamp;
  switch (r.Format) {
    case 41:  // WYSIWYG: the file's date, which the viewer's open step keeps
      return r.ExtraPosition;
    case 23:  // dBASE: the record's date
    case 45:  // SQL
    case 53:  // E-Mail: the message date
    case 62:  // XML record: its file's date
      return r.DocumentTimeStamp;
    case kFmtExternal:  // the outside modules' dates
      return Ext_Bridge_Time_Stamp();
    case kFmtPdf:
      return Pdf_Time_Stamp();
    default:
      break;
  }
  int32_t stamp = 0;
  if (r.file && r.file->is_open() && Dos_Get_FTime(*r.file, &stamp) == 0) return stamp;
  // A reader that has already let go of its file (a converted image): the
  // date of the file at the document's path.
  plat::File f;
  plat::FileOptions o;
  if (!r.DocumentPath.empty() && f.Open(r.DocumentPath.view(), o) == 0 && Dos_Get_FTime(f, &stamp) == 0)
    return stamp;
  return 0;
}

}  // namespace kelm
