/* A plain C host: loads the engine with dlopen, starts an instance, registers
 * an error callback (KELM_Multiplex code 36), reads the error buffer the way
 * hosts must (at most 240 characters, stop at the NUL, trim) and closes the
 * instance. Exits 0 when every check holds. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "kelm632.h"

typedef void (*InitFn)(intptr_t, const char*, TInstanceInfo*, int16_t*, char*);
typedef void (*MultiplexFn)(int32_t, intptr_t*, intptr_t*, char*);
typedef void (*CloseFn)(char*);
typedef void (*SwitchFn)(int16_t, char*);

static int failures = 0;
#define CHECK(cond, what)                                   \
  do {                                                      \
    if (!(cond)) {                                          \
      fprintf(stderr, "FAILED: %s (%s)\n", what, #cond);    \
      ++failures;                                           \
    }                                                       \
  } while (0)

/* The error text as hosts read it. */
static void ReadError(const char* buf, char* out) {
  size_t n = 0;
  while (n < KELM_ERROR_TEXT_SIZE && buf[n] != '\0') ++n;
  while (n > 0 && buf[n - 1] == ' ') --n;
  memcpy(out, buf, n);
  out[n] = '\0';
}

static void OnFatal(const char* text) { (void)text; }

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "libKELM632.so";
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  InitFn init = (InitFn)dlsym(lib, "Init_Instance");
  MultiplexFn mux = (MultiplexFn)dlsym(lib, "KELM_Multiplex");
  CloseFn close_instance = (CloseFn)dlsym(lib, "Close_Instance");
  SwitchFn switch_instance = (SwitchFn)dlsym(lib, "Switch_Instance");
  CHECK(init && mux && close_instance && switch_instance, "exports found by name");
  if (failures) return 1;

  char err[KELM_ERROR_TEXT_SIZE];
  char text[KELM_ERROR_TEXT_SIZE + 1];
  TInstanceInfo info;
  memset(&info, 0, sizeof info);
  memset(err, 'x', sizeof err);
  int16_t handle = -5;
  init(0, "/opt/kelm", &info, &handle, err);
  ReadError(err, text);
  CHECK(text[0] == '\0', "Init_Instance succeeds");
  CHECK(handle == 1, "first handle is 1");
  CHECK(memcmp(info.version, "6.02\0\0\0\0\0\0\0\0\0\0\0\0", 16) == 0, "version text");
  CHECK(info.build == 1364, "build number");

  intptr_t cell = (intptr_t)&OnFatal;
  memset(err, 'x', sizeof err);
  mux(36, &cell, NULL, err);
  ReadError(err, text);
  CHECK(text[0] == '\0', "code 36 registers the callback");

  /* Code 40 reads the current handle back. */
  intptr_t current = 0;
  mux(40, &current, NULL, err);
  CHECK(current == 1, "code 40 gives the current handle");

  /* Code 119 on a document that cannot be opened: an empty name, no error. */
  char doc[256] = "C:\\no\\such\\folder\\note.txt";
  intptr_t p = (intptr_t)doc, o = 2;
  memset(err, 'x', sizeof err);
  mux(119, &p, &o, err);
  ReadError(err, text);
  CHECK(text[0] == '\0' && doc[0] == '\0', "code 119 without a document");

  memset(err, 'x', sizeof err);
  close_instance(err);
  ReadError(err, text);
  CHECK(text[0] == '\0', "Close_Instance succeeds");
  mux(40, &current, NULL, err);
  CHECK(current == 0, "no instance current after close");

  /* A second close writes nothing. */
  memset(err, 'q', sizeof err);
  close_instance(err);
  CHECK(err[0] == 'q' && err[239] == 'q', "second close leaves the buffer alone");

  dlclose(lib);
  if (failures == 0) printf("C host checks passed\n");
  return failures ? 1 : 0;
}
