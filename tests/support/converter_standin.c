/* A stand-in for the Hangul and Flash converter modules, which the tests copy
 * in as libKELMhangul.so and libKELMWF.so. A document whose bytes begin with
 * "FAIL" is refused (the Flash page is then left half written); any other is
 * "converted" to its own bytes: the Hangul text file is written beside the
 * document (its path + ".txt"), the Flash page wraps them in HTML. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "kelm_modules.h"

static int calls;
static char last_output[4096];

static size_t read_all(const char* path, char* buf, size_t room) {
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  size_t n = fread(buf, 1, room, f);
  fclose(f);
  return n;
}

int16_t hwp2txt(const char* path, char* text_path) {
  char bytes[65536];
  ++calls;
  size_t n = read_all(path, bytes, sizeof bytes);
  if (n >= 4 && memcmp(bytes, "FAIL", 4) == 0) return 0;
  snprintf(last_output, sizeof last_output, "%s.txt", path);
  FILE* out = fopen(last_output, "wb");
  if (!out) return 0;
  fwrite(bytes, 1, n, out);
  fclose(out);
  size_t len = strlen(last_output);
  if (len >= KELM_HWP_TEXT_PATH_SIZE) return 0;
  memcpy(text_path, last_output, len + 1);
  return 0x100; /* any non-zero 16-bit value is success */
}

uint8_t ConvertSwfToHtml(const char* movie_path, const char* html_path) {
  char bytes[65536];
  ++calls;
  snprintf(last_output, sizeof last_output, "%s", html_path);
  size_t n = read_all(movie_path, bytes, sizeof bytes);
  FILE* out = fopen(html_path, "wb");
  if (!out) return 0;
  fputs("<html><head><title>Movie</title></head><body>", out);
  if (n >= 4 && memcmp(bytes, "FAIL", 4) == 0) {
    fclose(out);
    return 0;
  }
  fwrite(bytes, 1, n, out);
  fputs("</body></html>", out);
  fclose(out);
  return 1;
}

int standin_calls(void) { return calls; }
const char* standin_last_output(void) { return last_output; }
