/* Entry points of the outside modules the engine loads by name. A module
 * that is missing, or lacks an entry point its bridge binds, is absent and
 * only switches its feature off. */
#ifndef KELM_MODULES_H
#define KELM_MODULES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- KELMwnet: the WordNet thesaurus (libKELMwnet.so) -------------------
 * Each wn_NAME behaves as the WordNet library's NAME. The synset record has
 * the library's layout (the module checks it when it is built). */

#define KELM_WN_SEARCH_SYNONYMS 20 /* search type that asks for synonyms */
#define KELM_WN_PARTS_OF_SPEECH 4  /* 1 noun, 2 verb, 3 adjective, 4 adverb */

typedef struct KelmWnSynset {
  long hereiam;
  int sstype;
  int fnum;
  char* pos;
  int wcount; /* words in the synset */
  char** words;
  int* lexid;
  int* wnsns;
  int whichword;
  int ptrcount;
  int* ptrtyp;
  long* ptroff;
  int* ppos;
  int* pto;
  int* pfrm;
  int fcount;
  int* frmid;
  int* frmto;
  char* defn;
  unsigned int key;
  struct KelmWnSynset* nextss;   /* next synset holding the search word */
  struct KelmWnSynset* nextform; /* synsets of another spelling */
  int searchtype;
  struct KelmWnSynset* ptrlist;  /* synsets the search reached */
  char* headword;
  short headsense;
} KelmWnSynset;

typedef int (*KelmWnInit)(void);                                         /* wn_wninit: 0 = ready */
typedef KelmWnSynset* (*KelmWnFindTheInfoDs)(char* word, int pos, int search, int sense); /* wn_findtheinfo_ds */
typedef char* (*KelmWnMorphStr)(char* word, int pos);                    /* wn_morphstr */
typedef void (*KelmWnFreeSyns)(KelmWnSynset* chain);                     /* wn_free_syns */
typedef char* (*KelmWnStrSubst)(char* text, char from, char to);         /* wn_strsubst */
typedef char* (*KelmWnStrToLower)(char* text);                           /* wn_strtolower */

/* ---- kelmln: the Lotus Notes bridge (libkelmln.so) ----------------------
 * Text is NUL-terminated; a database or record handle is valid when at least
 * 1. A record's identifier from OpenRecordByIndex also serves as its handle.
 * Results of 0 mean success where a call returns an error code. */

typedef void (*KelmLnCallOpenSession)(void);
typedef void (*KelmLnPrepareForWep)(void);
typedef int32_t (*KelmLnOpenDatabaseByServer)(const char* file, const char* server, const char* port, int32_t* err);
typedef int32_t (*KelmLnGetNumRecords)(int32_t database);
typedef int32_t (*KelmLnOpenRecordByIndex)(int32_t database, int32_t index, int32_t* err);
typedef int32_t (*KelmLnOpenRecordByID)(int32_t database, int32_t id, int32_t* err);
typedef uint32_t (*KelmLnGetRecordLastModifiedDate)(int32_t record); /* DOS date-time */
typedef int32_t (*KelmLnGetRecordTextSize)(int32_t record, int32_t* size);
typedef int32_t (*KelmLnGetRecordContent)(int32_t record, char* buffer, int32_t size);
typedef int32_t (*KelmLnGetRecordField)(int32_t record, const char* field, char* buffer, int32_t size);
typedef int32_t (*KelmLnGetUNIDURLByID)(int32_t database, int32_t id, char* buffer /* 256 */, int32_t* err);
typedef void (*KelmLnCloseRecord)(int32_t record);
typedef void (*KelmLnCloseDatabase)(int32_t database);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KELM_MODULES_H */
