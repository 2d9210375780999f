/* A reader of an index that loops over a fixed set of queries until a stop
 * file appears, printing one line per find: "N REFERENCES DOCUMENTS" or
 * "N E ERROR-TEXT" (N: the query's place in the set, from 1). With --reopen
 * every round opens and closes the index (as a program started per search
 * does); otherwise one open serves every round (as the search program keeps
 * its index open). --rounds R stops after R rounds instead.
 *
 *   query_loop [--reopen] [--rounds R] FOLDER STOPFILE QUERY...
 *
 * Exits 0 after the loop, 2 on a wrong command line, 1 when the first open
 * fails. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kelm632.h"

static void Trim(char* s) {
  size_t n = strlen(s);
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\n' || s[n - 1] == '\r')) s[--n] = '\0';
}

int main(int argc, char** argv) {
  int reopen = 0;
  long rounds = -1;
  int i = 1;
  for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
    if (!strcmp(argv[i], "--reopen")) {
      reopen = 1;
    } else if (!strcmp(argv[i], "--rounds") && i + 1 < argc) {
      rounds = atol(argv[++i]);
    } else {
      fprintf(stderr, "usage: query_loop [--reopen] [--rounds R] FOLDER STOPFILE QUERY...\n");
      return 2;
    }
  }
  if (argc - i < 3) {
    fprintf(stderr, "usage: query_loop [--reopen] [--rounds R] FOLDER STOPFILE QUERY...\n");
    return 2;
  }
  const char* folder = argv[i];
  const char* stop = argv[i + 1];
  char** queries = argv + i + 2;
  const int count = argc - i - 2;
  char err[KELM_ERROR_TEXT_SIZE];
  int open = 0;
  for (long round = 0; rounds < 0 || round < rounds; ++round) {
    if (access(stop, F_OK) == 0) break;
    if (!open) {
      Open_Database(folder, KELM_NO, err);
      Trim(err);
      if (err[0] != '\0') {
        printf("open E %s\n", err);
        fflush(stdout);
        if (round == 0) return 1;
        continue;
      }
      open = 1;
    }
    for (int q = 0; q < count; ++q) {
      TQRB qrb;
      memset(&qrb, 0, sizeof qrb);
      Perform_Find(queries[q], 0, 0, &qrb, err);
      Trim(err);
      if (err[0] != '\0')
        printf("%d E %s\n", q + 1, err);
      else
        printf("%d %d %d\n", q + 1, (int)qrb.references, (int)qrb.documents);
    }
    fflush(stdout);
    if (reopen) {
      Close_Database(err);
      open = 0;
    }
  }
  if (open) Close_Database(err);
  return 0;
}
