#include "engine/core/deferred_calls.h"

#include "engine/core/error.h"
#include "engine/core/host_messages.h"

namespace kelm {

namespace {
constinit thread_local DeferredCallSink* t_sink = nullptr;
}  // namespace

DeferredCallSink* Deferred_Call_Sink() { return t_sink; }

DeferredCallScope::DeferredCallScope(DeferredCallSink* sink) : previous_(t_sink) { t_sink = sink; }
DeferredCallScope::~DeferredCallScope() { t_sink = previous_; }

void Deferred_Call_Make(const DeferredCall& c) {
  using K = DeferredCall::Kind;
  switch (c.kind) {
    case K::kLine: Msg_Line(c.text); break;
    case K::kReport: Msg_Send_Report(c.text); break;
    case K::kSendCode: Msg_Send_To_Host(c.host_kind, c.text.c_str()); break;
    case K::kSendData: Msg_Send_Data(c.host_kind, c.text.data(), c.text.size()); break;
    case K::kClearStatus: Msg_Clear_Status(); break;
    case K::kScreenText: Msg_Put_Screen_Text(c.text, c.number); break;
    case K::kBusy: Msg_Send_Busy(); break;
    case K::kError: Err_Report(c.number, c.text); break;
  }
}

}  // namespace kelm
