// The frame of every exported call.
//
// Api_Enter clears the current instance's error flag and error text; the work
// reports errors into that text (the first wins); Api_Leave copies all 240
// bytes into the caller's buffer. An export that calls another export passes
// its caller's buffer on, and the inner frame clears and copies again.
//
// Fatal errors (kelm::FatalError, and std::bad_alloc as error 1000) unwind to
// the outermost frame of the thread, releasing files and locks through RAII on
// the way. That frame copies the text into the caller's buffer, closes what the
// instance had open (find, database, documents), then hands the text to the
// host's error callback, which may throw out of the export; without one the
// box is shown (when boxes are on) and the process ends with exit code 16. The
// instance stays usable when the callback leaves by throwing.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "engine/core/error.h"

namespace kelm {

// The two steps of the frame (see above).
void Api_Enter();
void Api_Leave(char* err_text);  // err_text may be null: nothing is copied

enum class FrameKind {
  kFull,       // steps 1 and 3 into the caller's buffer
  kDropped,    // steps 1 and 3, the buffer is the frame's own and dropped
  kEnterOnly,  // step 1 only
  kNone,       // neither step (fatal errors are still caught)
  kDeferred,   // the work calls Enter() itself (Init_Instance)
};

class ApiFrame {
 public:
  ApiFrame(char* err_text, FrameKind kind);
  ~ApiFrame();
  ApiFrame(const ApiFrame&) = delete;
  ApiFrame& operator=(const ApiFrame&) = delete;

  void Enter();      // Api_Enter now (deferred frames)
  void Leave();      // Api_Leave now; later calls and the end do nothing more
  void SkipLeave();  // the call ends without writing the caller's buffer
  bool outermost() const { return outermost_; }

  // The outermost frame's answer to a fatal error. Returns only when a test
  // hook replaced the process end; may throw the host callback's exception.
  void HandleFatal(const FatalError& e);
  // Step 3 at the normal end of the work.
  void Finish();

 private:
  char* err_;
  FrameKind kind_;
  bool outermost_;
  bool left_ = false;
  char own_[kErrorTextSize];
};

// Error 1000 composed and stored as Err_Report does, returned as the exception
// that the frame handles (used when std::bad_alloc reaches a frame).
FatalError Api_Memory_Error();

// Test seam: a routine that every outermost frame runs right after its entry
// step, inside the work (nullptr: none). Tests use it to make an export raise
// a fatal error while it holds open files and locks.
using ApiFaultHook = void (*)();
ApiFaultHook Api_Set_Fault_Hook_For_Testing(ApiFaultHook hook);
void Api_Run_Fault_Hook();

// The closes of the fatal path: find, database, documents. Errors they raise
// are dropped.
void Api_Close_After_Fatal();

// Closes every open document of the instance (slots 1..24), each through the
// frame of Close_Document with err_text.
void Doc_Close_All(char* err_text);

// Runs work inside a frame. work takes the frame (ApiFrame&) and returns the
// export's result; a default result is returned when a fatal error ended the
// work and the process did not end (test hooks only).
template <class F>
auto Api_Run(char* err_text, FrameKind kind, F&& work) -> std::invoke_result_t<F, ApiFrame&> {
  using R = std::invoke_result_t<F, ApiFrame&>;
  ApiFrame frame(err_text, kind);
  try {
    if (frame.outermost()) Api_Run_Fault_Hook();
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(work)(frame);
      frame.Finish();
      return;
    } else {
      R r = std::forward<F>(work)(frame);
      frame.Finish();
      return r;
    }
  } catch (const FatalError& e) {
    if (!frame.outermost()) throw;
    frame.HandleFatal(e);
  } catch (const std::bad_alloc&) {
    if (!frame.outermost()) throw;
    frame.HandleFatal(Api_Memory_Error());
  }
  if constexpr (!std::is_void_v<R>) return R{};
}

}  // namespace kelm
