#include "engine/instance/export_frame.h"

#include <cstring>

#include "engine/index/database/database.h"
#include "engine/input/doc_slots.h"
#include "engine/retrieval/browse/browsing.h"
#include "engine/retrieval/query/finds.h"

namespace kelm {

namespace {

// Depth of export frames on this thread's stack: the frame that starts at
// depth 0 is the outermost and handles fatal errors.
constinit thread_local int t_depth [[gnu::tls_model("initial-exec")]] = 0;

ApiFaultHook g_fault_hook = nullptr;

}  // namespace

void Api_Enter() { Err_Clear(); }

void Api_Leave(char* err_text) {
  if (err_text) std::memcpy(err_text, Err_Text(), kErrorTextSize);
}

ApiFrame::ApiFrame(char* err_text, FrameKind kind)
    : err_(kind == FrameKind::kDropped ? own_ : err_text), kind_(kind), outermost_(t_depth == 0) {
  ++t_depth;
  if (kind_ == FrameKind::kFull || kind_ == FrameKind::kDropped || kind_ == FrameKind::kEnterOnly) Api_Enter();
}

ApiFrame::~ApiFrame() { --t_depth; }

void ApiFrame::Enter() { Api_Enter(); }

void ApiFrame::Leave() {
  if (left_) return;
  left_ = true;
  if (kind_ == FrameKind::kEnterOnly || kind_ == FrameKind::kNone) return;
  Api_Leave(err_);
}

void ApiFrame::SkipLeave() { left_ = true; }

void ApiFrame::Finish() { Leave(); }

void Api_Close_After_Fatal() {
  // Each close on its own: one that fails must not keep the others from running.
  try {
    Find_Close();
  } catch (...) {
  }
  try {
    if (Db_Is_Open()) Database_Close();
  } catch (...) {
  }
  try {
    char dropped[kErrorTextSize];
    Doc_Close_All(dropped);
  } catch (...) {
  }
}

void ApiFrame::HandleFatal(const FatalError& e) {
  // The text first, so that the closes below cannot change what the caller sees.
  if (!left_) {
    left_ = true;
    if (kind_ != FrameKind::kEnterOnly && kind_ != FrameKind::kNone) Api_Leave(err_);
  }
  Api_Close_After_Fatal();
  Err_Finish_Fatal(e);  // the host's callback may throw out of here
}

FatalError Api_Memory_Error() {
  try {
    Err_Report(kErrMemory, {});
  } catch (const FatalError& e) {
    return e;
  }
  return FatalError(kErrMemory, Err_Text_String());
}

ApiFaultHook Api_Set_Fault_Hook_For_Testing(ApiFaultHook hook) {
  ApiFaultHook old = g_fault_hook;
  g_fault_hook = hook;
  return old;
}

void Api_Run_Fault_Hook() {
  if (g_fault_hook) g_fault_hook();
}

void Doc_Close_All(char* err_text) {
  for (int16_t slot = 1; slot <= kDocSlots; ++slot)
    if (Doc_Slot_Document(slot) > 0)
      Api_Run(err_text, FrameKind::kFull, [&](ApiFrame&) { Browse_Close_Slot(slot); });
}

}  // namespace kelm
