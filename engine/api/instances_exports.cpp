// Instance exports, and the library start-up that takes the load-time state.
#include "engine/api/api_frame.h"
#include "engine/instance/instances.h"

namespace {
// Slot 0 is taken when the library is loaded, before any export runs.
__attribute__((constructor)) void LibraryLoaded() { kelm::Lib_Load_Init(); }
}  // namespace

extern "C" {

KELM_API void Init_Instance(intptr_t HostWindow, const char* EngineFolder, TInstanceInfo* Info, int16_t* Handle,
                            char* ErrText) {
  kelm::Inst_Init_Instance(HostWindow, EngineFolder, Info, Handle, ErrText);
}

KELM_API void Switch_Instance(int16_t Handle, char* ErrText) { kelm::Inst_Switch_Instance(Handle, ErrText); }

KELM_API void Close_Instance(char* ErrText) { kelm::Inst_Close_Instance(ErrText); }

KELM_API void Interrupt_Processing(char* ErrText) { kelm::Inst_Interrupt_Processing(ErrText); }

KELM_API int16_t Get_Cursor_Handle(char* ErrText) { return kelm::Inst_Get_Cursor_Handle(ErrText); }

}  // extern "C"
