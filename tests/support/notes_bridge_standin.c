/* A stand-in Lotus Notes bridge (kelmln) for the engine's tests: one server
 * "Mail/Hub" port "1352" holding the database "mail\jdoe.nsf" with three
 * records (identifiers 42, 43, 44; record 43 cannot be opened by index).
 * Calls are logged as names separated by blanks (standin_notes_log). */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "kelm_modules.h"

static char g_log[4096];
/* Raised by each successful open and lowered by each close; their sum is what
   standin_notes_open_handles reports. */
static int g_open_records;
static int g_open_databases;

static void Log(const char* name) {
  /* The 2 leaves room for the blank and the terminating zero. A name that doesn't fit is dropped
     whole, never cut. */
  if (strlen(g_log) + strlen(name) + 2 < sizeof g_log) {
    strcat(g_log, name);
    strcat(g_log, " ");
  }
}

struct Record {
  int32_t id;
  uint32_t modified;
  const char* subject;
  const char* text;
};
/* Order matters: OpenRecordByIndex uses the position here, counted from 0, so index 2 gives record
   44. */
static const struct Record kRecords[] = {
    {42, 0x5A8C6000u, "Quarterly harbour report", "The harbour survey counted pelicans.\r\nSecond paragraph."},
    {43, 0x5A8C6000u, "Hidden", "never listed"},
    {44, 0x5A8D6000u, "Lunch", "Sandwich order for Friday."},
};

/* The record functions use this to check a handle, since an open record's handle is its
   identifier. NULL for an unknown one. */
static const struct Record* Find(int32_t id) {
  for (size_t i = 0; i < sizeof kRecords / sizeof kRecords[0]; ++i)
    if (kRecords[i].id == id) return &kRecords[i];
  return NULL;
}

const char* standin_notes_log(void) { return g_log; }
void standin_notes_reset(void) { g_log[0] = 0; g_open_records = g_open_databases = 0; }
int standin_notes_open_handles(void) { return g_open_records + g_open_databases; }

void Call_OpenSession(void) { Log("Call_OpenSession"); }
void Ext_Prepare_For_WEP(void) { Log("Ext_Prepare_For_WEP"); }

int32_t OpenDatabaseByServer(const char* file, const char* server, const char* port, int32_t* err) {
  /* Logged before the checks, so refused opens appear too. */
  Log("OpenDatabaseByServer");
  *err = 0;
  if (strcmp(server, "Mail/Hub") != 0 || strcmp(port, "1352") != 0 ||
      (strcmp(file, "mail\\jdoe.nsf") != 0 && strcmp(file, "mail/jdoe.nsf") != 0)) {
    *err = 259;
    return 0;
  }
  ++g_open_databases;
  /* The only database handle; the functions that check `db` compare it with 7. */
  return 7;
}
int32_t GetNumRecords(int32_t db) { return db == 7 ? 3 : 0; }
int32_t OpenRecordByIndex(int32_t db, int32_t index, int32_t* err) {
  *err = 0;
  /* Index 1 is refused with `*err` left at 0, so only the zero result tells the caller. */
  if (db != 7 || index < 0 || index > 2 || index == 1) return 0;
  ++g_open_records;
  return kRecords[index].id;
}
int32_t OpenRecordByID(int32_t db, int32_t id, int32_t* err) {
  *err = 0;
  /* Record 43 does open here, unlike by index. */
  if (db != 7 || !Find(id)) return 0;
  ++g_open_records;
  return id;
}
uint32_t GetRecordLastModifiedDate(int32_t rec) { return Find(rec) ? Find(rec)->modified : 0; }
int32_t GetRecordTextSize(int32_t rec, int32_t* size) {
  /* From here 1 means failure and 0 success, the reverse of the opens, where 0 is failure. */
  if (!Find(rec)) return 1;
  *size = (int32_t)strlen(Find(rec)->text);
  return 0;
}
int32_t GetRecordContent(int32_t rec, char* buffer, int32_t size) {
  if (!Find(rec)) return 1;
  /* `size` is meant to be what GetRecordTextSize gave, 26 for record 44, which leaves out the
     terminating zero. */
  memcpy(buffer, Find(rec)->text, (size_t)size); /* fills the buffer; the engine ends it */
  return 0;
}
int32_t GetRecordField(int32_t rec, const char* field, char* buffer, int32_t size) {
  if (!Find(rec) || strcmp(field, "Subject") != 0) return 1;
  /* Cuts a long subject to fit and always ends it, unlike GetRecordContent. */
  snprintf(buffer, (size_t)size, "%s", Find(rec)->subject);
  return 0;
}
int32_t GetUNIDURLByID(int32_t db, int32_t id, char* buffer, int32_t* err) {
  *err = 0;
  snprintf(buffer, 256, "notes:///%08X/%08X", (unsigned)db, (unsigned)id);
  return 0;
}
/* The handle is ignored, so the count returns to 0 only when closes match successful opens. */
void CloseRecord(int32_t rec) { (void)rec; --g_open_records; }
void CloseDatabase(int32_t db) { (void)db; --g_open_databases; }

/* Bound by the engine, never called. */
int32_t EnumServerNSFfiles(void) { return 0; }
int32_t GetEnumDatabaseInfo(void) { return 0; }
int32_t GetServerList(void) { return 0; }
int32_t OpenDatabase(void) { return 0; }
int32_t GetDatabaseInfo(void) { return 0; }
int32_t GetErrorString(void) { return 0; }
