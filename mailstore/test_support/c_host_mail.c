/* A plain C host of the mail-store library, as the engine uses it: loads the
 * fake mail systems module with global symbols, then libKELMU632.so by path,
 * binds the eleven functions by name and walks the fake systems through them.
 * usage: c_host_mail <libKELMU632.so> <fake module>; exits 0 when every check
 * holds. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kelmu632.h"
#include "mailstore/test_support/fake_mail_module.h"

/* A failed check is counted and the run goes on, so one run reports as many broken checks as it
   can reach. BindMailStore returns this count and main turns a nonzero one into exit code 1. */
static int failures = 0;
/* The condition is evaluated exactly once, which matters because many conditions call a library
   function that moves a cursor or a read position. The do/while makes the macro one statement, so
   it can be the body of a for without braces. */
#define CHECK(cond, what)                                \
  do {                                                   \
    if (!(cond)) {                                       \
      fprintf(stderr, "FAILED: %s (%s)\n", what, #cond); \
      ++failures;                                        \
    }                                                    \
  } while (0)

/* dlsym gives untyped pointers, so the compiler cannot compare these types with the functions
   behind them. They have to be kept equal to the declarations in fake_mail_module.h by hand. */
typedef void (*ResetFn)(void);
typedef void (*SetFn)(int, int);
typedef void (*AddFolderFn)(int, const char*, const char*);
typedef void (*AddItemFn)(int, const char*, const char*, const char*, size_t, int32_t, int32_t, int);
typedef int (*CountFn)(int);
typedef void (*DisplayFn)(int, const char*, const char*, char*, size_t);

static struct {
  TemInit emInit;
  TemDiscard emDiscard;
  TemReadIni emReadIni;
  TemGetFirstFolder emGetFirstFolder;
  TemGetNextFolder emGetNextFolder;
  TemGetFirstHeader emGetFirstHeader;
  TemGetNextHeader emGetNextHeader;
  TemOpen emOpen;
  TemOpenAttach emOpenAttach;
  TemGet emGet;
  TemClose emClose;
} em;

/* A missing name is printed here and returned as null, so BindMailStore lists all the names that
   are missing before its one check fails. */
static void* Bind(void* lib, const char* name) {
  void* p = dlsym(lib, name);
  if (!p) fprintf(stderr, "not exported: %s\n", name);
  return p;
}

/* A short string of a C text. */
static void Short(const char* text, unsigned char* out) {
  /* The first byte is the length, so the text is cut at 255 characters and gets no zero byte at
     its end. "K1" becomes 2, 'K', '1'; out needs room for 256 bytes, and those after the text keep
     their old values. */
  size_t n = strlen(text);
  if (n > 255) n = 255;
  out[0] = (unsigned char)n;
  memcpy(out + 1, text, n);
}

/* The lengths are compared first, so memcmp reads no further than the end of text. */
static int ShortEquals(const unsigned char* s, const char* text) {
  return s[0] == strlen(text) && memcmp(s + 1, text, s[0]) == 0;
}

/* The 250-character document name of a display text and a plain key. */
static void DocName(const char* display, const char* key, unsigned char* out) {
  /* The key part is aligned to the right end: for key "K1" tail is 7, so "   [" fills 243 to 246,
     the key 247 and 248, and the bracket 249. The display text must have at most 250 characters;
     where it reaches into the tail it is overwritten. */
  char name[251];
  size_t tail = strlen(key) + 5;
  memset(name, ' ', 250);
  memcpy(name, display, strlen(display));
  memcpy(name + 250 - tail, "   [", 4);
  memcpy(name + 250 - tail + 4, key, strlen(key));
  name[249] = ']';
  name[250] = '\0';
  Short(name, out);
}

/* Binds the eleven functions by name: 0 when all are there and nothing else
 * of the library is visible. */
static int BindMailStore(void* lib) {
  em.emInit = (TemInit)Bind(lib, "emInit");
  em.emDiscard = (TemDiscard)Bind(lib, "emDiscard");
  em.emReadIni = (TemReadIni)Bind(lib, "emReadIni");
  em.emGetFirstFolder = (TemGetFirstFolder)Bind(lib, "emGetFirstFolder");
  em.emGetNextFolder = (TemGetNextFolder)Bind(lib, "emGetNextFolder");
  em.emGetFirstHeader = (TemGetFirstHeader)Bind(lib, "emGetFirstHeader");
  em.emGetNextHeader = (TemGetNextHeader)Bind(lib, "emGetNextHeader");
  em.emOpen = (TemOpen)Bind(lib, "emOpen");
  em.emOpenAttach = (TemOpenAttach)Bind(lib, "emOpenAttach");
  em.emGet = (TemGet)Bind(lib, "emGet");
  em.emClose = (TemClose)Bind(lib, "emClose");
  CHECK(em.emInit && em.emDiscard && em.emReadIni && em.emGetFirstFolder && em.emGetNextFolder &&
            em.emGetFirstHeader && em.emGetNextHeader && em.emOpen && em.emOpenAttach && em.emGet &&
            em.emClose,
        "all eleven functions bound by name");
  /* The lookup goes through the library's own handle, so a symbol that the globally loaded fake
     module exports under the same name does not by itself make this check fail. */
  CHECK(dlsym(lib, "CreateMailSystems") == NULL && dlsym(lib, "MapMailChar") == NULL, "nothing else is visible");
  return failures;
}

/* The fake module's controls. */
static struct {
  ResetFn reset;
  SetFn set_logon;
  AddFolderFn add_folder;
  AddItemFn add_item;
  CountFn logons;
  CountFn logoffs;
  DisplayFn display;
} fake_fns;

/* Gives nonzero when all the controls are there, the opposite sense of BindMailStore, which gives
   0 on success. */
static int BindFakeModule(void* fake) {
  fake_fns.reset = (ResetFn)dlsym(fake, "fakemail_reset");
  fake_fns.set_logon = (SetFn)dlsym(fake, "fakemail_set_logon");
  fake_fns.add_folder = (AddFolderFn)dlsym(fake, "fakemail_add_folder");
  fake_fns.add_item = (AddItemFn)dlsym(fake, "fakemail_add_item");
  fake_fns.logons = (CountFn)dlsym(fake, "fakemail_logons");
  fake_fns.logoffs = (CountFn)dlsym(fake, "fakemail_logoffs");
  fake_fns.display = (DisplayFn)dlsym(fake, "fakemail_display");
  return fake_fns.reset && fake_fns.set_logon && fake_fns.add_folder && fake_fns.add_item && fake_fns.logons &&
         fake_fns.logoffs && fake_fns.display;
}

/* Before emInit every function gives its empty answer. */
static void CheckBeforeInit(void) {
  unsigned char buf[256], name[256];
  int32_t date = -1, size = -1, att = -1;
  TMailReadState rs;
  /* The 0xAA bytes and the -1 values are marks: the last check here finds them changed if a
     function returned 0 but still wrote a result. */
  memset(buf, 0xAA, sizeof buf);
  /* The name has the form of a real document name, so the refusals below test the state before
     emInit and not a malformed name. */
  Short("Mapi: x   [K]", name);
  memset(&rs, 0, sizeof rs);
  CHECK(em.emGetFirstFolder(buf, 255) == 0, "no folder before emInit");
  CHECK(em.emGetNextFolder(buf, 255) == 0, "no next folder before emInit");
  CHECK(em.emGetFirstHeader(name, buf, 255, &date, &size, &att) == 0, "no header before emInit");
  CHECK(em.emGetNextHeader(buf, 255, &date, &size, &att) == 0, "no next header before emInit");
  CHECK(em.emOpen(name, &size, &date) == 0, "no item before emInit");
  CHECK(em.emOpenAttach(name, buf, 255) == 0, "no attachment before emInit");
  CHECK(em.emGet(&rs) == KELMU_CODE_END, "emGet gives 26 before emInit");
  /* These calls have no result to look at. They must simply return, and the check after them
     covers what they might have written. */
  em.emClose();
  em.emReadIni(name);
  em.emDiscard();
  CHECK(buf[0] == 0xAA && date == -1 && size == -1 && att == -1, "nothing written before emInit");
}

/* MAPI: two folders; COMPUSERVE: a folder whose logon fails; VIM: none. */
static void AddFakeSystems(void) {
  fake_fns.reset();
  fake_fns.add_folder(1, "Inbox", "P1");
  /* The listed size 1234 differs from the 4 bytes of text on purpose of the checks: a header must
     report 1234, while emOpen must report 4. */
  fake_fns.add_item(1, "Hello", "K1", "a\n\nb", 4, 0x3C8A5000, 1234, 0);
  /* The length is passed because the text has a zero byte inside: x, CR, LF, y, the zero byte and
     "hidden" make 11 bytes, of which reading must deliver only those before the zero byte. */
  fake_fns.add_item(1, "Second", "K2", "x\r\ny\0hidden", 11, 0x3C8A5001, 55, 0);
  fake_fns.add_folder(1, "Sent", "P2");
  fake_fns.add_folder(3, "Cabinet", "");
  fake_fns.add_item(3, "Lost", "C1", "never", 5, 0, 5, 0);
  /* The Cabinet folder stays in the scenario and in KELM.MAL, so nothing but the failed logon can
     keep it out of the folder list. */
  fake_fns.set_logon(3, 0);
  fake_fns.add_folder(5, "OE Inbox", "F1");
  fake_fns.add_item(5, "Express", "F1;M1", "oe", 2, 7, 2, 0);
}

/* The KELM.MAL of the fake systems, in a new folder: 0 when it cannot be written. */
static int WriteMailIni(char* dir_buf, size_t dir_size, char* ini_path, size_t ini_size) {
  const char* tmp = getenv("TMPDIR");
  /* mkdtemp replaces the X characters in dir_buf itself, so the caller can later remove the folder
     by that name. */
  snprintf(dir_buf, dir_size, "%s/kelmu-c-host-XXXXXX", tmp && *tmp ? tmp : "/tmp");
  if (!mkdtemp(dir_buf)) {
    perror("mkdtemp");
    return 0;
  }
  snprintf(ini_path, ini_size, "%s/KELM.MAL", dir_buf);
  FILE* f = fopen(ini_path, "wb");
  if (!f) return 0;
  /* The byte 0xB6 separates a folder's name from its path. The last section names no folder but
     gives a pattern, in lower case although the folder is "OE Inbox", so the expected list also
     depends on matching without regard to case. */
  fputs("[KELM MAPI]\r\nDir=store\r\n1=Inbox\xB6P1\r\n2=Sent\xB6P2\r\n"
        "[KELM COMPUSERVE]\r\nDir=cab\r\n1=Cabinet\xB6\r\n"
        "[KELM OUTLOOK EXPRESS 5]\r\nFolders=oe*\r\n",
        f);
  fclose(f);
  return 1;
}

/* The folders in kind order, the first one's items through the cursor. */
static void CheckFolders(void) {
  unsigned char buf[256], spec[256];
  int32_t date = -1, size = -1, att = -1;
  /* The last literal is split because a hex escape takes in every hex digit that follows: unsplit,
     the F and the 1 would become part of the escape. */
  const char* expected[] = {"Inbox\xB6P1", "Sent\xB6P2", "OE Inbox\xB6" "F1"};
  int n = 0, r;
  /* The item calls for the first folder run between two steps of this loop, so the walk also shows
     that listing items does not disturb the folder cursor. */
  for (r = em.emGetFirstFolder(spec, 255); r; r = em.emGetNextFolder(spec, 255)) {
    /* The test of n comes first so that a surplus folder counts as a failure instead of reading
       past the end of expected. */
    CHECK(n < 3 && ShortEquals(spec, expected[n]), "folders in kind order");
    if (n == 0) {
      /* The folder's items through the cursor. */
      char d[256];
      unsigned char want[256];
      CHECK(em.emGetFirstHeader(spec, buf, 255, &date, &size, &att) == 1, "first item");
      fake_fns.display(1, "Inbox", "Hello", d, sizeof d);
      DocName(d, "K1", want);
      /* 251 bytes are compared: the length byte and the 250 characters. */
      CHECK(buf[0] == 250 && memcmp(buf, want, 251) == 0, "document name of the first item");
      CHECK(date == 0x3C8A5000 && size == 1234 && att == 0, "date, size and flag of the first item");
      CHECK(em.emGetNextHeader(buf, 255, &date, &size, &att) == 1 && size == 55, "second item");
      CHECK(em.emGetNextHeader(buf, 40, &date, &size, &att) == 0, "end of the folder");
      CHECK(em.emGetNextHeader(buf, 40, &date, &size, &att) == 0, "end stays");
      /* A result buffer gets at most MaxLen characters. */
      memset(buf, 0x55, sizeof buf);
      /* With a MaxLen of 40 the characters end at buf[40], so buf[41] is the first byte that must
         still hold its 0x55. */
      CHECK(em.emGetFirstHeader(spec, buf, 40, &date, &size, &att) == 1 && buf[0] == 40 && buf[41] == 0x55,
            "name cut to MaxLen");
    }
    ++n;
  }
  CHECK(n == 3, "three folders listed");
  CHECK(em.emGetNextFolder(spec, 255) == 0, "the end of the folders stays");
  CHECK(fake_fns.logons(0) == 0, "a system without folders is never logged on");
  /* The fake counts every logon attempt while it is logged off, so a count of 1 shows that the
     library did not try the failed system again on later folder calls. */
  CHECK(fake_fns.logons(3) == 1, "a failed logon is tried once; its folders are skipped");
  CHECK(fake_fns.logons(1) == 1, "one logon until logoff");
}

/* An item opened and its rendered text read character by character; names
 * that open nothing. Leaves in name the last name it tried. */
static void CheckItems(unsigned char* name) {
  unsigned char buf[256];
  int32_t date = -1, size = -1;
  TMailReadState rs;
  char d[256];
  /* The first LF gives 13 and the LF straight after it gives 14. Two reads past the b show that
     the end code repeats. */
  static const int want[] = {97, 13, 14, 98, 26, 26};
  int i;
  fake_fns.display(1, "Inbox", "Hello", d, sizeof d);
  DocName(d, "K1", name);
  name[1] = 'm'; /* the letter selects the system in either case */
  /* Both are cleared so that the check passes only if emOpen writes them. */
  size = date = 0;
  CHECK(em.emOpen(name, &size, &date) == 1 && size == 4 && date == 0x3C8A5000, "emOpen gives size and date");
  /* The mapping of a character can depend on the one before it, and rs carries that from call to
     call, so it is zeroed before a new item is read. */
  memset(&rs, 0, sizeof rs);
  for (i = 0; i < 6; ++i) CHECK(em.emGet(&rs) == want[i], "a LF LF b gives 97 13 14 98 26 26");
  em.emClose();
  CHECK(em.emGet(&rs) == KELMU_CODE_END, "emGet after emClose gives 26");
  /* A second close with nothing open must do no harm. */
  em.emClose();

  fake_fns.display(1, "Inbox", "Second", d, sizeof d);
  DocName(d, "K2", name);
  CHECK(em.emOpen(name, &size, &date) == 1, "second item opens");
  {
    /* Here CR gives 0 and the LF after it gives the 13, so the pair makes one line break; the zero
       byte after y then ends the text. */
    static const int want2[] = {'x', 0, 13, 'y', 26, 26};
    memset(&rs, 0, sizeof rs);
    for (i = 0; i < 6; ++i) CHECK(em.emGet(&rs) == want2[i], "CR gives 0, text ends at a zero byte");
  }
  em.emClose();

  /* The key K1 does exist, so the name can only be refused for its beginning, which belongs to no
     system. */
  Short("Xyz: not a mail name   [K1]", name);
  CHECK(em.emOpen(name, &size, &date) == 0, "a name of no system does not open");
  fake_fns.display(3, "Cabinet", "Lost", d, sizeof d);
  DocName(d, "C1", name);
  CHECK(em.emOpen(name, &size, &date) == 0, "an item of a system whose logon fails does not open");
  CHECK(em.emOpenAttach(name, buf, 255) == 0, "nor does its attachment");
}

/* emDiscard logs off and leaves nothing to list or open. */
static void CheckDiscard(const unsigned char* name) {
  unsigned char spec[256];
  int32_t date = -1, size = -1;
  TMailReadState rs;
  memset(&rs, 0, sizeof rs);
  em.emDiscard();
  /* Kind 5 was logged on by the Folders line and kind 1 by the folder listing; kind 0 was never
     logged on, so it must not be logged off. */
  CHECK(fake_fns.logoffs(1) == 1 && fake_fns.logoffs(5) == 1 && fake_fns.logoffs(0) == 0,
        "emDiscard logs off what was logged on");
  CHECK(em.emGetFirstFolder(spec, 255) == 0, "no folders after emDiscard");
  CHECK(em.emOpen(name, &size, &date) == 0 && em.emGet(&rs) == KELMU_CODE_END, "no items after emDiscard");
  /* By now there is nothing left to release, and the repeated call must just return. */
  em.emDiscard();
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: c_host_mail <libKELMU632.so> <fake module>\n");
    return 2;
  }
  /* The fake module has to be in the process with global symbols before emInit, because that is
     when the library gets its systems registered. */
  void* fake = dlopen(argv[2], RTLD_NOW | RTLD_GLOBAL);
  if (!fake) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  /* This stops before the first call through em, since one of its pointers may be null. Exit code
     1 means the library failed; setup trouble gives 2. */
  if (BindMailStore(lib)) return 1;
  if (!BindFakeModule(fake)) {
    fprintf(stderr, "fake module incomplete\n");
    return 2;
  }

  /* This has to run before emInit below, as the library's empty state is what it tests. */
  CheckBeforeInit();
  AddFakeSystems();
  char dir_buf[4096], ini_path[4200];
  if (!WriteMailIni(dir_buf, sizeof dir_buf, ini_path, sizeof ini_path)) return 2;

  unsigned char buf[256], name[256];
  em.emInit();
  Short(ini_path, buf);
  em.emReadIni(buf);
  /* No folder has been asked for yet, so this logon can only come from emReadIni. */
  CHECK(fake_fns.logons(5) == 1, "a Folders line logs its system on to match its folders");

  /* The order matters: the logon counts in CheckFolders assume no earlier item calls, CheckItems
     fills name for CheckDiscard, and CheckDiscard empties the library. */
  CheckFolders();
  CheckItems(name);
  CheckDiscard(name);

  /* The file goes first because rmdir removes only an empty folder. */
  unlink(ini_path);
  rmdir(dir_buf);
  dlclose(lib);
  if (failures) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  printf("the mail-store functions work through dlopen\n");
  return 0;
}
