/* A stand-in HTML export server (HTMSERV) for the rich-conversion tests: it
 * writes its input's text as a paragraph of an HTML page and one picture file
 * beside the page, and logs every call. An input holding "FAILME" fails with
 * 3. It also stands in for the utility library's WYSHTML, which writes a
 * settings file into the home folder it is given. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kelm_modules.h"

#define EXPORT __attribute__((visibility("default")))

static char g_log[8192];

static void Log(const char* a, const char* b) {
  if (strlen(g_log) + strlen(a) + strlen(b) + 3 < sizeof g_log) {
    strcat(g_log, a);
    strcat(g_log, " ");
    strcat(g_log, b);
    strcat(g_log, "\n");
  }
}

typedef struct Server {
  char input[1024];
  char pictures[1024];
} Server;

EXPORT void* HtmServ_Create(void) { return calloc(1, sizeof(Server)); }

EXPORT int32_t HtmServ_Set_Property(void* server, const char* name, const char* value) {
  Server* s = (Server*)server;
  Log(name, value);
  if (strcmp(name, "pszInputFile") == 0) snprintf(s->input, sizeof s->input, "%s", value);
  if (strcmp(name, "pszPicURL") == 0) snprintf(s->pictures, sizeof s->pictures, "%s", value);
  return 0;
}

EXPORT int32_t HtmServ_UpdateFromIniFile(void* server, const char* settings_file) {
  (void)server;
  Log("UpdateFromIniFile", settings_file);
  return 0;
}

EXPORT int32_t HtmServ_ConvertFileToFile(void* server, const char* output_file) {
  Server* s = (Server*)server;
  Log("ConvertFileToFile", output_file);
  char text[4096] = {0};
  FILE* in = fopen(s->input, "rb");
  if (!in) return 2;
  const size_t n = fread(text, 1, sizeof text - 1, in);
  fclose(in);
  text[n] = 0;
  if (strstr(text, "FAILME")) return 3;
  FILE* out = fopen(output_file, "wb");
  if (!out) return 4;
  fprintf(out, "<html><head><title>Converted</title></head><body><p>%s</p><img src=\"pic_1.gif\"></body></html>",
          text);
  fclose(out);
  char picture[1100];
  snprintf(picture, sizeof picture, "%spic_1.gif", s->pictures);
  FILE* pic = fopen(picture, "wb");
  if (pic) {
    fputs("GIF89a", pic);
    fclose(pic);
  }
  return 0;
}

EXPORT void HtmServ_Release(void* server) { free(server); }

/* WYSHTML mode 2: the home folder comes in the engine's form ("C:\a\b\"), C:
 * standing for "/". */
EXPORT void WYSHTML(int16_t mode, const unsigned char* home, void* application, void* screen) {
  (void)application;
  (void)screen;
  char folder[300];
  size_t n = home[0];
  size_t j = 0;
  for (size_t i = 1; i <= n && j + 1 < sizeof folder; ++i) {
    char c = (char)home[i];
    if (i <= 2 && n >= 2 && home[2] == ':') continue;
    folder[j++] = c == '\\' ? '/' : c;
  }
  folder[j] = 0;
  char line[64];
  snprintf(line, sizeof line, "%d", (int)mode);
  Log("WYSHTML", line);
  if (mode != 2) return;
  char path[400];
  snprintf(path, sizeof path, "%skelmrhtm.cfg", folder);
  FILE* f = fopen(path, "wb");
  if (f) {
    fputs("[Graphics]\r\nTYPE=GIF\r\n", f);
    fclose(f);
  }
}

EXPORT const char* standin_log(void) { return g_log; }
EXPORT void standin_reset(void) { g_log[0] = 0; }
