// The calls of the VIM interface as the VIM mail system makes them, by the
// names the library exports, and the attributes it asks for. The library
// (vim_library.h) provides them; tests provide fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelm::mail {

// VIM attributes and recipient classes the system uses.
constexpr int32_t kVimAttrFolder = 256;
constexpr int32_t kVimAttrSubject = 91;
constexpr int32_t kVimAttrDate = 19;
constexpr int32_t kVimAttrMessageRef = 76;
constexpr int32_t kVimAttrSender = 34;
constexpr int32_t kVimClassTo = 97;
constexpr int32_t kVimClassCc = 10;
constexpr int32_t kVimClassBcc = 9;
constexpr size_t kVimSenderSize = 2317;  // address record: name at 264, address at 1292
constexpr size_t kVimSenderName = 264;
constexpr size_t kVimSenderAddress = 1292;
constexpr size_t kVimDateSize = 12;  // day @4, month @5, year (16 bits) @6, 1/100 s @8, s @9, min @10, h @11

// One message of a listing: its reference and the attributes asked for.
struct TVimMessageEntry {
  uint64_t ref = 0;     // the message reference (two 32-bit words)
  std::string subject;  // attribute 91 (80 bytes, zero-terminated)
  std::string date;     // attribute 19 (12 bytes)
};

struct TVimRecipient {
  std::string name, address;
};

// The VIM calls, by the names the library exports. Status results: 0 success.
class TVimProvider {
 public:
  virtual ~TVimProvider() = default;
  virtual int32_t VIMInitialize() = 0;
  virtual void VIMTerminate() = 0;
  virtual int32_t VIMGetDefaultSessionInfo(std::string* path, std::string* name) = 0;
  virtual int32_t VIMOpenSession(const std::string& path, const std::string& name, const std::string& password,
                                 int32_t version, int32_t charset, uint64_t* session) = 0;
  virtual int32_t VIMCloseSession(uint64_t session) = 0;
  virtual void VIMStatusText(uint64_t session, int32_t status, std::string* text, std::string* extended) = 0;
  virtual int32_t VIMOpenMessageContainer(uint64_t session, const std::string& name, uint64_t* container) = 0;
  virtual int32_t VIMCloseMessageContainer(uint64_t container) = 0;
  // Values of an attribute over the container's messages, from *position on.
  virtual int32_t VIMEnumerateMsgAttrValues(uint64_t container, int32_t attr, uint64_t* position, int32_t count,
                                            size_t value_size, std::vector<std::string>* values) = 0;
  // Up to count messages whose filter attribute equals filter_value.
  virtual int32_t VIMEnumerateMessages(uint64_t container, uint64_t* position, int32_t count, int32_t filter_attr,
                                       const std::string& filter_value, std::vector<TVimMessageEntry>* out) = 0;
  virtual int32_t VIMOpenMessage(uint64_t container, uint64_t ref, uint64_t* message) = 0;
  virtual int32_t VIMGetMessageHeader(uint64_t message, int32_t attr, size_t size, std::string* value) = 0;
  // The recipient of a class at *position, moving it on; non-zero at the end.
  virtual int32_t VIMEnumerateMessageRecipients(uint64_t message, int32_t recipient_class, uint64_t* position,
                                                TVimRecipient* out) = 0;
  virtual int32_t VIMEnumerateMessageItems(uint64_t message, int32_t count, std::vector<uint64_t>* items) = 0;
  // An item in the given form, at most room bytes of it.
  virtual int32_t VIMGetMessageItem(uint64_t message, uint64_t item, const std::string& form, size_t room,
                                    std::string* data) = 0;
  virtual int32_t VIMCloseMessage(uint64_t message) = 0;
};

}  // namespace kelm::mail
