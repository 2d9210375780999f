/* A plain C host linked with the engine: builds reference lists through the
 * Rlist_ exports, merges them, reads the TQRB and walks the result entry by
 * entry, reading the count the way hosts do (the int32 at the list's start).
 * Exits 0 when every check holds. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "kelm632.h"

static int failures = 0;
#define CHECK(cond, what)                                \
  do {                                                   \
    if (!(cond)) {                                       \
      fprintf(stderr, "FAILED: %s (%s)\n", what, #cond); \
      ++failures;                                        \
    }                                                    \
  } while (0)

static int32_t Count(TRlist* list) {
  int32_t n;
  memcpy(&n, list, sizeof n);
  return n;
}

static void Append(TRlist* list, int32_t doc, uint16_t para, uint16_t word) {
  TReference r;
  r.document = doc;
  r.paragraph = para;
  r.word = word;
  Rlist_Append_Entry(list, &r);
}

static int Empty(const char* err) { return err[0] == '\0'; }

int main(void) {
  char err[KELM_ERROR_TEXT_SIZE];
  TInstanceInfo info;
  int16_t handle = 0;
  memset(&info, 0, sizeof info);
  Init_Instance(0, "/opt/kelm", &info, &handle, err);
  CHECK(handle == 1, "an instance");

  TRlist* a = Rlist_Create();
  TRlist* b = Rlist_Create();
  CHECK(a && b && a != b, "two lists");
  /* Highest first, as lists are kept. */
  Append(a, 9, 2, 5);
  Append(a, 9, 2, 4);
  Append(a, 7, 1, 1);
  Append(a, 3, 4, 2);
  Append(b, 9, 1, 1);
  Append(b, 3, 1, 8);
  Append(b, 2, 1, 1);
  CHECK(Count(a) == 4 && Count(b) == 3, "counts at offset 0");

  static const unsigned char kAnd[] = {3, 'A', 'N', 'D'};
  Rlist_Oper(kAnd, a, b);
  CHECK(Count(a) == 5, "AND keeps both lists' references in documents 9 and 3");
  CHECK(Count(b) == 3, "B unchanged");

  unsigned char qrb_bytes[sizeof(TQRB)];
  memset(qrb_bytes, 0x5A, sizeof qrb_bytes);
  Rlist_Get_QRB(a, (TQRB*)qrb_bytes);
  TQRB qrb;
  memcpy(&qrb, qrb_bytes, sizeof qrb);
  CHECK(sizeof(TQRB) == 24, "TQRB is 24 bytes");
  CHECK(qrb.references == 5, "QRB references");
  CHECK(qrb.documents == 2, "QRB documents");
  CHECK(qrb.hits == 4, "QRB hits: 9/2/5 and 9/2/4 are one");
  CHECK(qrb.filtered == 0 && qrb.subfind_documents == 0, "QRB flags");
  CHECK(qrb_bytes[14] == 0x5A && qrb_bytes[15] == 0x5A, "bytes 14 and 15 not written");

  static const int32_t want[5][3] = {{9, 2, 5}, {9, 2, 4}, {9, 1, 1}, {3, 4, 2}, {3, 1, 8}};
  for (int32_t n = 1; n <= Count(a); ++n) {
    TReference r;
    Rlist_Get_Entry(a, n, &r);
    CHECK(r.document == want[n - 1][0] && r.paragraph == want[n - 1][1] && r.word == want[n - 1][2],
          "entries in reference order");
  }
  TReference past;
  memset(&past, 0x33, sizeof past);
  Rlist_Get_Entry(a, Count(a) + 1, &past);
  CHECK(past.document == 0 && past.paragraph == 0 && past.word == 0, "past the end reads zero");

  /* An operator in lower case is refused and leaves A. */
  static const unsigned char kLower[] = {2, 'o', 'r'};
  Rlist_Oper(kLower, a, b);
  CHECK(Count(a) == 5, "lower-case operator refused");

  /* The curfew cuts a merge. */
  Set_Rlist_Curfew(3, err);
  CHECK(Empty(err), "Set_Rlist_Curfew");
  static const unsigned char kOr[] = {2, 'O', 'R'};
  Rlist_Oper(kOr, a, b);
  CHECK(Count(a) == 3, "curfew keeps three");
  Set_Rlist_Curfew(0, err);

  /* The current list, a sub-find on it, and the exchange. */
  TRlist* cur = Rlist_Current_Rlist();
  CHECK(cur && Count(cur) == 0, "an empty current list");
  Rlist_Exchange(cur, b);
  CHECK(Count(cur) == 3 && Count(b) == 0, "exchanged");
  Set_Sub_Find(-1, err);
  CHECK(Empty(err), "Set_Sub_Find on");
  Set_Sub_Find(0, err);
  Rlist_Copy_From_To(cur, b);
  CHECK(Count(b) == 3, "copied");
  Rlist_Empty(cur);
  CHECK(Count(Rlist_Current_Rlist()) == 0, "emptied");
  Set_Maximum_Found_Documents(2, err);
  CHECK(Empty(err), "Set_Maximum_Found_Documents");

  Rlist_Drop(a);
  /* b is left for Close_Instance to give back. */
  Close_Instance(err);
  CHECK(Empty(err), "Close_Instance with a list left over");

  if (failures) return 1;
  puts("ok");
  return 0;
}
