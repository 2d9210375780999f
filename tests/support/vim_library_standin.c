/* A stand-in VIM interface library: one post office with the messages the
 * test adds, behind the sixteen VIM functions as kelm_modules.h gives them.
 * Tests copy it as libVIM32.so (or another name the module loader tries)
 * and set it up through the vimstandin_ functions. Built a second time
 * without VIMOpenSession, as a library that is not the VIM library. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "kelm_modules.h"

#define MAX_MESSAGES 64
#define MAX_RECIPIENTS 4
#define FIELD 128
#define TEXT 4096

/* Fixed-size fields let one memset clear the whole table. Strings that are too long are cut by
   Copy, so a text keeps at most 4095 bytes. */
struct Message {
  char folder[64];
  char subject[80];
  uint8_t date[12];
  char sender_name[FIELD], sender_address[FIELD];
  char to_name[MAX_RECIPIENTS][FIELD], to_address[MAX_RECIPIENTS][FIELD];
  int to_count;
  char text[TEXT];
};

static struct Message messages[MAX_MESSAGES];
static int message_count;
static char po_path[256], po_name[256], po_password[256];
static char call_log[4096];
/* Each counter goes up on a successful open and down on a successful close, so their sum returns
   to 0 when the engine has closed all it opened. */
static int initialized, open_sessions, open_containers, open_messages;

/* All sessions share one handle value, and so do all containers. A message handle is kMessageBase
   plus the index in the table, so index 2 is 0x1002. */
static const KelmVimHandle kSession = 0x5E55, kContainer = 0xC0, kMessageBase = 0x1000;

/* Puts a ";" before every entry but the first. The bound passed to strncat leaves room for the
   terminator, so a full log is cut rather than overrun. */
static void Log(const char* call) {
  if (call_log[0]) strncat(call_log, ";", sizeof call_log - strlen(call_log) - 1);
  strncat(call_log, call, sizeof call_log - strlen(call_log) - 1);
}

/* Cuts to size - 1 characters and always terminates. A null source is stored as an empty string,
   and a null target or a size of 0 is skipped, so callers need not check optional buffers. */
static void Copy(char* to, uint32_t size, const char* from) {
  if (!to || size == 0) return;
  snprintf(to, size, "%s", from ? from : "");
}

/* ---- set-up ------------------------------------------------------------ */

void vimstandin_reset(void) {
  /* The zeroing matters beyond the strings: vimstandin_add_message leaves some date bytes, and
     to_count when there is no recipient, as they are found here. */
  memset(messages, 0, sizeof messages);
  message_count = 0;
  po_path[0] = po_name[0] = po_password[0] = 0;
  call_log[0] = 0;
  initialized = open_sessions = open_containers = open_messages = 0;
}

/* The post office the default session info names and the one logon it takes. */
void vimstandin_set_post_office(const char* path, const char* name, const char* password) {
  Copy(po_path, sizeof po_path, path);
  Copy(po_name, sizeof po_name, name);
  Copy(po_password, sizeof po_password, password);
}

void vimstandin_add_message(const char* folder, const char* subject, int year, int month, int day, int hour,
                            int minute, int second, const char* sender_name, const char* sender_address,
                            const char* to_name, const char* to_address, const char* text) {
  /* Messages beyond the table's 64 are dropped without a sign to the caller. */
  if (message_count >= MAX_MESSAGES) return;
  struct Message* m = &messages[message_count++];
  Copy(m->folder, sizeof m->folder, folder);
  Copy(m->subject, sizeof m->subject, subject);
  /* The year is stored low byte first: 2020 is 0x07E4, so byte 6 gets 0xE4 and byte 7 gets 0x07.
     Bytes 0 to 3 and byte 8 stay zero. */
  m->date[4] = (uint8_t)day;
  m->date[5] = (uint8_t)month;
  m->date[6] = (uint8_t)(year & 0xFF);
  m->date[7] = (uint8_t)(year >> 8);
  m->date[9] = (uint8_t)second;
  m->date[10] = (uint8_t)minute;
  m->date[11] = (uint8_t)hour;
  Copy(m->sender_name, sizeof m->sender_name, sender_name);
  Copy(m->sender_address, sizeof m->sender_address, sender_address);
  Copy(m->text, sizeof m->text, text);
  if (to_name && *to_name) {
    Copy(m->to_name[0], FIELD, to_name);
    Copy(m->to_address[0], FIELD, to_address);
    m->to_count = 1;
  }
}

/* A further To recipient of the message added last. */
void vimstandin_add_recipient(const char* name, const char* address) {
  if (message_count == 0) return;
  struct Message* m = &messages[message_count - 1];
  if (m->to_count >= MAX_RECIPIENTS) return;
  Copy(m->to_name[m->to_count], FIELD, name);
  Copy(m->to_address[m->to_count], FIELD, address);
  ++m->to_count;
}

/* The life-cycle calls made so far, joined by ";". */
const char* vimstandin_log(void) { return call_log; }

/* Sessions, containers and messages opened and not closed. */
int vimstandin_open_handles(void) { return open_sessions + open_containers + open_messages; }

/* ---- the VIM functions ------------------------------------------------- */

int32_t VIMInitialize(void) {
  Log("VIMInitialize");
  initialized = 1;
  return 0;
}

int32_t VIMTerminate(void) {
  Log("VIMTerminate");
  initialized = 0;
  return 0;
}

int32_t VIMGetDefaultSessionInfo(uint32_t path_size, char* path, uint32_t name_size, char* name) {
  Copy(path, path_size, po_path);
  Copy(name, name_size, po_name);
  return 0;
}

#ifndef KELM_STANDIN_NO_SESSION
int32_t VIMOpenSession(const char* path, const char* name, const char* password, uint16_t version, uint16_t charset,
                       KelmVimHandle* session) {
  Log("VIMOpenSession");
  /* Status 1 means a call out of order or with other version or charset numbers. Status 2 is kept
     for a logon that does not match exactly, and VIMStatusText has extended text for that one
     alone. */
  if (!initialized || version != 100 || charset != 16) return 1;
  if (strcmp(path, po_path) != 0 || strcmp(name, po_name) != 0 || strcmp(password, po_password) != 0) return 2;
  *session = kSession;
  ++open_sessions;
  return 0;
}
#endif

int32_t VIMCloseSession(KelmVimHandle session) {
  Log("VIMCloseSession");
  /* An unmatched close gives an error instead of taking the counter below zero. */
  if (session != kSession || open_sessions == 0) return 3;
  --open_sessions;
  return 0;
}

int32_t VIMStatusText(KelmVimHandle session, int32_t status, uint32_t text_size, char* text, uint32_t extended_size,
                      char* extended) {
  (void)session;
  char t[64];
  snprintf(t, sizeof t, "Status %d", (int)status);
  Copy(text, text_size, t);
  Copy(extended, extended_size, status == 2 ? "The post office refused the logon" : "");
  return 0;
}

int32_t VIMOpenMessageContainer(KelmVimHandle session, const char* name, KelmVimHandle* container) {
  Log("VIMOpenMessageContainer");
  if (session != kSession || name != NULL) return 4;
  *container = kContainer;
  ++open_containers;
  return 0;
}

int32_t VIMCloseMessageContainer(KelmVimHandle container) {
  Log("VIMCloseMessageContainer");
  if (container != kContainer || open_containers == 0) return 5;
  --open_containers;
  return 0;
}

/* The folder attribute's values: each folder once, in the order of its first message. */
int32_t VIMEnumerateMsgAttrValues(KelmVimHandle container, int32_t attr, uint64_t* position, int32_t* count,
                                  uint32_t value_size, void* values, int32_t* more) {
  /* On entry *count is the room in values; on return it is the number filled in. *position counts
     distinct folders already given. With messages in folders A, B, A, C and room for 2, the first
     call gives A and B, sets *more and leaves position 2; the second skips those two and gives C,
     leaving position 3. */
  if (container != kContainer || attr != 256) return 6;
  int32_t got = 0;
  uint64_t seen = 0;
  *more = 0;
  for (int i = 0; i < message_count; ++i) {
    int first = 1;
    for (int j = 0; j < i; ++j)
      if (strcmp(messages[j].folder, messages[i].folder) == 0) first = 0;
    /* The order of the test matters: seen goes up only for a folder's first message, so repeats do
       not use up positions. */
    if (!first || seen++ < *position) continue;
    if (got == *count) {
      *more = 1;
      break;
    }
    char* v = (char*)values + (size_t)got * value_size;
    memset(v, 0, value_size);
    Copy(v, value_size, messages[i].folder);
    ++got;
  }
  *position += (uint64_t)got;
  *count = got;
  return 0;
}

/* Writes one attribute into element `slot` of the request's value array, whose elements are
   d->size bytes each. The element is zeroed first, so an unknown attribute or one with too small a
   size reads as zeros. */
static void Fill(const struct Message* m, int index, const KelmVimAttrDesc* d, size_t slot) {
  char* v = (char*)d->value + slot * d->size;
  memset(v, 0, d->size);
  if (d->attr == 91) {
    /* A subject that fills the element has no terminator after it. */
    memcpy(v, m->subject, strlen(m->subject) < d->size ? strlen(m->subject) : d->size);
  } else if (d->attr == 19) {
    memcpy(v, m->date, d->size < 12 ? d->size : 12);
  } else if (d->attr == 76 && d->size >= 8) {
    /* The reference holds the index plus one and a fixed marker, which VIMOpenMessage checks;
       index 0 gives the words 1 and 0x5EF00000. */
    const uint32_t words[2] = {(uint32_t)index + 1, 0x5EF00000u};
    memcpy(v, words, 8);
  } else if (d->attr == 34 && d->size >= 2317) {
    /* The name field ends where the address begins (264 + 1028 = 1292), and the address ends at
       1292 + 1025 = 2317, hence the size required above. */
    Copy(v + 264, 1028, m->sender_name);
    Copy(v + 1292, 1025, m->sender_address);
  }
}

int32_t VIMEnumerateMessages(KelmVimHandle container, uint64_t* position, int32_t* count,
                             const KelmVimAttrDesc* request, int32_t request_count, int32_t filter_attr,
                             const void* filter_value, uint32_t filter_size, int32_t* more) {
  if (container != kContainer || filter_attr != 256) return 7;
  char folder[64];
  /* The filter value is read up to its size or its first zero, so it need not be terminated. */
  snprintf(folder, sizeof folder, "%.*s", (int)strnlen((const char*)filter_value, filter_size),
           (const char*)filter_value);
  int32_t got = 0;
  uint64_t i = *position;
  *more = 0;
  /* Here the position is a table index, not a count of results. For folders A, B, A, filter A and
     room for 1, the first call gives index 0 and stops at index 2 with *more set; the next call
     starts there and ends at position 3. */
  for (; i < (uint64_t)message_count; ++i) {
    if (strcmp(messages[i].folder, folder) != 0) continue;
    if (got == *count) {
      *more = 1;
      break;
    }
    for (int32_t r = 0; r < request_count; ++r) Fill(&messages[i], (int)i, &request[r], (size_t)got);
    ++got;
  }
  *position = i;
  *count = got;
  return 0;
}

int32_t VIMOpenMessage(KelmVimHandle container, const void* reference, KelmVimHandle* message) {
  uint32_t words[2];
  memcpy(words, reference, 8);
  /* Word 0 is one-based, so 0 is refused, and so is a number above message_count. */
  if (container != kContainer || words[1] != 0x5EF00000u || words[0] < 1 || words[0] > (uint32_t)message_count)
    return 8;
  *message = kMessageBase + words[0] - 1;
  ++open_messages;
  return 0;
}

static const struct Message* Of(KelmVimHandle message) {
  /* The range follows message_count, so after a reset no message handle resolves until messages
     are added again. */
  if (message < kMessageBase || message >= kMessageBase + (KelmVimHandle)message_count) return NULL;
  return &messages[message - kMessageBase];
}

int32_t VIMGetMessageHeader(KelmVimHandle message, const KelmVimAttrDesc* request, int32_t request_count) {
  const struct Message* m = Of(message);
  if (!m) return 9;
  /* The index is recovered from the handle, so a reference asked for here equals the one
     VIMEnumerateMessages gave. */
  for (int32_t r = 0; r < request_count; ++r) Fill(m, (int)(message - kMessageBase), &request[r], 0);
  return 0;
}

int32_t VIMEnumerateMessageRecipients(KelmVimHandle message, int32_t recipient_class, uint64_t* position,
                                      uint32_t name_size, char* name, uint32_t address_size, char* address) {
  const struct Message* m = Of(message);
  if (!m) return 10;
  /* One recipient is given per call and there is no *more flag: with two recipients the third call
     returns 11. */
  if (recipient_class != 97 || *position >= (uint64_t)m->to_count) return 11; /* the end */
  Copy(name, name_size, m->to_name[*position]);
  Copy(address, address_size, m->to_address[*position]);
  ++*position;
  return 0;
}

int32_t VIMEnumerateMessageItems(KelmVimHandle message, uint64_t* position, int32_t* count, KelmVimHandle* items,
                                 int32_t* more) {
  const struct Message* m = Of(message);
  if (!m) return 12;
  *more = 0;
  /* A message has at most one item, its text. An empty text or a second call gives a count of 0
     with status 0, not an error. */
  if (*position > 0 || !m->text[0] || *count < 1) {
    *count = 0;
    return 0;
  }
  items[0] = 1;
  *count = 1;
  *position = 1;
  return 0;
}

int32_t VIMGetMessageItem(KelmVimHandle message, KelmVimHandle item, const char* form, uint32_t size, void* buffer,
                          uint32_t* got) {
  const struct Message* m = Of(message);
  if (!m || item != 1 || strcmp(form, "VIM_TEXT") != 0) return 13;
  /* The text is copied without a terminator, so the caller has to rely on *got. Each call starts
     at the beginning of the text. */
  const size_t n = strlen(m->text) < size ? strlen(m->text) : size;
  memcpy(buffer, m->text, n);
  *got = (uint32_t)n;
  return 0;
}

int32_t VIMCloseMessage(KelmVimHandle message) {
  /* Opening and closing a message is counted but not logged, unlike sessions and containers. */
  if (!Of(message) || open_messages == 0) return 14;
  --open_messages;
  return 0;
}
