/* A plain C host linked with the engine: indexes three small files in a new
 * folder, then runs the saved-query, plain-language, synonym, sound-alike,
 * placeholder and annotation exports against that index through the C
 * header's records. Exits 0 when every check holds. */
#define _XOPEN_SOURCE 700
#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kelm632.h"

/* Runs as one script: main writes settings, word lists, texts and an annotation file to a
   temporary folder, builds the index, reopens it and tries the retrieval calls in turn. Later
   steps rely on earlier ones, such as the annotation calls on the document opened just before
   them. A failed check is printed and counted here while the run goes on, and the count decides
   the exit code. The calls share err, so Ok and Says must be asked before the next call. */
static int failures = 0;
/* cond is evaluated once and otherwise only printed as text, so an engine call may stand inside
   it. */
#define CHECK(cond, what)                                \
  do {                                                   \
    if (!(cond)) {                                       \
      fprintf(stderr, "FAILED: %s (%s)\n", what, #cond); \
      ++failures;                                        \
    }                                                    \
  } while (0)

static char err[KELM_ERROR_TEXT_SIZE];
static int Ok(void) { return err[0] == '\0'; }
static int Says(const char* text) { return strstr(err, text) != NULL; }

/* Binary mode keeps the "\r\n" pairs as given. A file that cannot be created is passed over here
   and shows only in later checks. */
static void Write(const char* dir, const char* name, const char* text) {
  char path[512];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  FILE* f = fopen(path, "wb");
  if (!f) return;
  fputs(text, f);
  fclose(f);
}

/* The engine's form of a native folder: C:, backslashes, a final "\". */
static void Win(const char* native, const char* name, char* out, size_t cap) {
  /* snprintf returns the length it needed, not what fitted, hence the second bound on cap.
     "/tmp/x" with "a.txt" becomes "C:\tmp\x\a.txt". */
  size_t n = (size_t)snprintf(out, cap, "C:%s\\%s", native, name);
  for (size_t i = 0; i < n && i < cap; ++i)
    if (out[i] == '/') out[i] = '\\';
}

static int Remove(const char* path, const struct stat* st, int kind, struct FTW* ftw) {
  (void)st;
  (void)kind;
  (void)ftw;
  /* A nonzero result stops the walk of nftw. */
  return remove(path);
}

int main(void) {
  /* Must be a writable array, as mkdtemp replaces the X's in place. */
  char dir[] = "/tmp/kelm-c-host-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) return 2;
  Write(dir, "KELM.CFG", "");
  Write(dir, "KELM.CWD", "THE AND OF\r\n");
  Write(dir, "KELM.SYN", "CAR\r\nAUTOMOBILE\r\n");
  Write(dir, "KELM.SCT", "Title Vehicles\r\nLevel 1\r\nQuery car\r\nORed\r\n\r\nTitle Knights\r\nLevel 2\r\nQuery knight\r\n\r\n");
  Write(dir, "a.txt", "the automobile of the knight\n");
  Write(dir, "b.txt", "a car\n\nwith a budget\n");
  Write(dir, "c.txt", "nothing here\n");
  Write(dir, "a.ANN", "KELM Document Annotation File\r\n1 1 NOTE 1\r\na note\r\n\r\n");

  TInstanceInfo info;
  int16_t handle = 0;
  memset(&info, 0, sizeof info);
  Init_Instance(0, "/opt/kelm", &info, &handle, err);
  CHECK(handle == 1, "an instance");

  char folder[512], file[512];
  Win(dir, "", folder, sizeof folder);
  ZUD_Function("CREATE NOUPDATE", err);
  CHECK(Ok(), "CREATE");
  Open_Database(folder, 1, err);
  Start_Concording_Run(err);
  const char* names[] = {"a.txt", "b.txt", "c.txt"};
  for (int i = 0; i < 3; ++i) {
    Win(dir, names[i], file, sizeof file);
    Concord_From_File(file, 0, 0, 2, err);
    CHECK(Ok(), "indexed");
  }
  Close_Concording_Run(err);
  Close_Database(err);
  Open_Database(folder, 0, err);
  CHECK(Ok(), "opened for searching");

  /* Saved queries: the ORed entry with its sub-entry. */
  CHECK(SCT_Open(err) == 2 && Ok(), "two saved queries");
  TSctApiEntry entry;
  SCT_Entry(2, &entry, err);
  /* The eighth byte compared is a blank, so the title is followed by padding and not by a NUL. */
  CHECK(memcmp(entry.bytes, "Knights ", 8) == 0, "entry 2's title");
  TQRB qrb;
  memset(&qrb, 0, sizeof qrb);
  Perform_SCT_Find(1, "", 0, 0, &qrb, err);
  /* a.txt has "knight" and b.txt has "car", which makes two; c.txt has neither. */
  CHECK(Ok() && qrb.documents == 2, "car OR knight");
  Perform_SCT_Find(1, "budget", 4, 0, &qrb, err);
  /* Of those two only b.txt holds "budget". */
  CHECK(Ok() && qrb.documents == 1, "AND budget");
  SCT_Close(err);

  /* Plain language, with the synonym rings on. */
  Perform_English_Find("the car and the budget", 0, &qrb, err);
  /* In b.txt "car" and "budget" stand in neighbouring paragraphs, and the find still joins them. */
  CHECK(Ok() && qrb.documents == 1, "plain-language find within 3 paragraphs");
  /* All three words are listed in KELM.CWD, so nothing is left to search for. */
  Perform_English_Find("the and of", 0, &qrb, err);
  CHECK(Says("Cannot interpret ... please re-word."), "only common words");

  /* Synonyms: the rings of KELM.SYN. */
  char path[KELM_TEXT_BUFFER_SIZE];
  CHECK(SYN_Get_Head(path, err) != 0 && Ok(), "a ring");
  Perform_Find("car+", 0, 0, &qrb, err);
  CHECK(Ok() && qrb.documents == 2, "car+ widens to automobile");
  char hyper[KELM_TEXT_BUFFER_SIZE] = "the car";
  /* Rewrites the buffer in place: the common word "the" goes and "car" becomes "CAR~". */
  Translate_HyperString(hyper, err);
  CHECK(Ok() && strcmp(hyper, "CAR~") == 0, "hyper string");

  /* Sound-alike words. */
  TWordSearchState ws;
  /* The search state starts out zeroed for the first call. */
  memset(&ws, 0, sizeof ws);
  char word[KELM_TEXT_BUFFER_SIZE];
  int32_t count = 0;
  Word_Search("NIGHT", 1, word, &count, &ws, err);
  CHECK(Ok() && strcmp(word, "KNIGHT") == 0, "NIGHT sounds like KNIGHT");

  /* Annotations of a found document, and placeholders of it. */
  Perform_Find("knight", 0, 0, &qrb, err);
  int32_t lines = 0;
  int16_t format = 0;
  const int16_t doc = Open_Document(1, 0, &lines, &format, path, err);
  CHECK(doc > 1 && Ok(), "document open");
  int16_t notes = 0;
  static unsigned char page[10200];
  char image[KELM_TEXT_BUFFER_SIZE];
  Get_Annotation_Index_Page(doc, &notes, page, image, err);
  CHECK(Ok() && notes == 1, "one annotation");
  TAnnotationEntry note;
  Get_Annotation_Entry(doc, 1, &note, err);
  static char text[65538];
  Get_Annotation_Entry_Text(&note, text, err);
  /* The note's text is compared from the second byte of the buffer. */
  CHECK(Ok() && strcmp(text + 1, "a note\r\n") == 0, "the note's text");
  char command[KELM_TEXT_BUFFER_SIZE] = "{NAME}.{EXT}";
  Translate_Filenames(command, err);
  CHECK(Ok() && strcmp(command, "a.txt") == 0, "placeholders");
  char keys[KELM_TEXT_BUFFER_SIZE] = "{ALT-F}";
  Translate_Keynames(keys, err);
  CHECK(Ok() && strcmp(keys, "%f") == 0, "key names");
  Close_Document(doc, err);
  Win(dir, "a.ANN", file, sizeof file);
  /* file is both input and output: the annotation file's path goes in and its document's path
     comes back. */
  Find_Document_For_Annotation(file, err);
  CHECK(Ok() && strstr(file, "a.txt") != NULL, "the document of a.ANN");

  Close_Find(err);
  Close_Database(err);
  Close_Instance(err);
  /* The program leaves the folder before deleting it. FTW_DEPTH visits contents before their
     folder, which remove needs to find empty, and FTW_PHYS does not follow symbolic links. */
  if (chdir("/") == 0) nftw(dir, Remove, 8, FTW_DEPTH | FTW_PHYS);
  if (failures == 0) printf("C host retrieval checks passed\n");
  return failures ? 1 : 0;
}
