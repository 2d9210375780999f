/*
 * Holds one sink pointer per thread; each scope restores the pointer it found, so nested scopes
 * must end in reverse order.
 */
#include "engine/core/deferred_calls.h"

namespace kelm {

namespace {
constinit thread_local DeferredCallSink* t_sink = nullptr;
}  // namespace

DeferredCallSink* Deferred_Call_Sink() { return t_sink; }

DeferredCallScope::DeferredCallScope(DeferredCallSink* sink) : previous_(t_sink) { t_sink = sink; }
DeferredCallScope::~DeferredCallScope() { t_sink = previous_; }

}  // namespace kelm
