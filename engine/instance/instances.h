// Engine instances: up to 128 independent engine states in one process.
//
// Slot 0 holds the state at library load; slots 1..128 hold the instances,
// and an instance's handle is its slot number. Each slot is a StateSet (every
// module's per-instance struct); the current instance's set is the one that
// State<T>() reaches. Switching is a pointer change. With no instance current
// the engine works on a live copy of slot 0, renewed at every switch to 0, and
// a new instance starts as a copy of that live state (so changes made with no
// instance current carry into the next new instance).
#pragma once

#include <cstdint>
#include <functional>

#include "engine/core/engine_version.h"
#include "engine/core/instance_values.h"
#include "engine/core/strings/short_string.h"
#include "platform/win/win_types.h"

namespace kelm {

constexpr int16_t kMaxInstances = 128;
constexpr size_t kInstanceInfoSize = 100;
constexpr size_t kInstanceInfoBuildOffset = 16;

// Library start-up: slots 1..128 empty, slot 0 the load-time state, no
// instance current. Runs once (also on first use, for unit tests).
void Lib_Load_Init();

int16_t Inst_Current_Handle();
bool Inst_Slot_In_Use(int16_t n);
void Inst_Save_State(int16_t n);
void Inst_Restore_State(int16_t n);
int16_t Inst_Find_Free_Slot();  // lowest free of 1..128, 0 when all are taken
void Inst_Create();
void Inst_Free_Current();

// Runs `work` in a scratch instance made from the load-time state, then
// frees it and makes the caller's instance current again; what the work left
// in the scratch instance (its errors included) goes with it. A fatal error
// reaches the caller's instance with its text. False, without running the
// work, when every slot is taken.
bool Inst_Run_Scratch(const std::function<void()>& work);

// The instance exports (framed here; engine/api forwards to them).
// info points to the caller's 100-byte TInstanceInfo (may be null).
void Inst_Init_Instance(plat::HWND host_window, const char* engine_folder, void* info, int16_t* handle,
                        char* err_text);
void Inst_Switch_Instance(int16_t handle, char* err_text);
void Inst_Close_Instance(char* err_text);
void Inst_Interrupt_Processing(char* err_text);
int16_t Inst_Get_Cursor_Handle(char* err_text);

// Tests: forget every slot and start again from a fresh load-time state.
void Inst_Reset_For_Testing();

}  // namespace kelm
