/* A stand-in web-fetch module (KELMPDR) for the web-document tests: every
 * address gives the same page, dated 2 January 2020 12:00, and each call is
 * logged. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "kelm_modules.h"

/* Keeps the functions visible to a symbol lookup even when the module is built with hidden
   visibility. */
#define EXPORT __attribute__((visibility("default")))

static char g_log[4096];
static const char kPage[] = "<html><body><p>spider fetched page</p></body></html>";

static void Log(const char* text) {
  /* The 2 stands for the newline and the terminator. A line that does not fit is left out whole. */
  if (strlen(g_log) + strlen(text) + 2 < sizeof g_log) {
    strcat(g_log, text);
    strcat(g_log, "\n");
  }
}

EXPORT void Initialize_Spd(const char* index_folder) {
  char line[600];
  snprintf(line, sizeof line, "init %s", index_folder);
  Log(line);
}

EXPORT int32_t OpenSpdHttp(const char* address, int32_t timeout_seconds, const unsigned char** data,
                           uint32_t* dos_date_time, int32_t* size) {
  char line[600];
  snprintf(line, sizeof line, "open %s %d", address, (int)timeout_seconds);
  Log(line);
  /* An address containing "fail" plays a failed fetch: the call is already logged, and the output
     arguments stay untouched. */
  if (strstr(address, "fail")) return -1;
  *data = (const unsigned char*)kPage;
  *size = (int32_t)(sizeof kPage - 1);
  /* 2020-01-02 12:00:00: date (40 << 9 | 1 << 5 | 2), time (12 << 11). */
  *dos_date_time = ((uint32_t)((40u << 9) | (1u << 5) | 2u) << 16) | (12u << 11);
  /* Each successful open gives the same handle, and the data points to the static page, so
     CloseSpdHttp has nothing to free. */
  return 7;
}

EXPORT void CloseSpdHttp(int32_t handle) {
  char line[64];
  snprintf(line, sizeof line, "close %d", (int)handle);
  Log(line);
}

EXPORT void Finalize_Spd(int32_t value) {
  char line[64];
  snprintf(line, sizeof line, "finalize %d", (int)value);
  Log(line);
}

EXPORT const char* standin_log(void) { return g_log; }
/* Clearing the first byte is enough, since Log appends at the first zero. */
EXPORT void standin_reset(void) { g_log[0] = 0; }
