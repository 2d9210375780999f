// Stub: named mutexes; the implementation follows.
#include "platform/ipc/named_mutex.h"

namespace kelm::plat {

NamedMutex::NamedMutex() = default;
NamedMutex::~NamedMutex() { Close(); }
bool NamedMutex::Create(std::string_view, bool* existed) {
  if (existed) *existed = false;
  return false;
}
bool NamedMutex::Open(std::string_view) { return false; }
bool NamedMutex::TryAcquire() { return false; }
bool NamedMutex::Release() { return false; }
void NamedMutex::Close() { fd_ = -1; held_ = false; }
void NamedMutex::ForgetAfterFork() { fd_ = -1; held_ = false; }
bool NamedMutexExists(std::string_view) { return false; }
std::string NamedMutexFile(std::string_view name) { return std::string(name); }

}  // namespace kelm::plat
