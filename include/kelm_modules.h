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

/* ---- KELMhangul: Hangul word-processor documents (libKELMhangul.so) -----
 * hwp2txt converts the document at `path` and writes the path of a text file
 * holding its text, zero-terminated, into `text_path` (256 bytes). Non-zero
 * on success. The engine reads the text file and deletes it. Paths are
 * native (POSIX) paths. */
#define KELM_HWP_TEXT_PATH_SIZE 256
typedef int16_t (*KelmHwp2Txt)(const char* path, char* text_path);           /* hwp2txt */

/* ---- KELMWF: Flash movies (libKELMWF.so) ---------------------------------
 * ConvertSwfToHtml writes an HTML page of the movie at `movie_path` into the
 * file `html_path`, which the engine has just created empty. Non-zero on
 * success. Paths are native (POSIX) paths. */
typedef uint8_t (*KelmConvertSwfToHtml)(const char* movie_path, const char* html_path); /* ConvertSwfToHtml */

/* ---- KELMPDR: the web-fetch module (libKELMPDR.so) -----------------------
 * Fetches a web page for the engine. OpenSpdHttp hands out the page's bytes
 * (valid until CloseSpdHttp of the handle), its date as a DOS date-time
 * (date in the high word) and its size; a negative handle is a failure. */
typedef void (*KelmSpdInitialize)(const char* index_folder);                 /* Initialize_Spd */
typedef int32_t (*KelmSpdOpenHttp)(const char* address, int32_t timeout_seconds, const unsigned char** data,
                                   uint32_t* dos_date_time, int32_t* size);  /* OpenSpdHttp */
typedef void (*KelmSpdCloseHttp)(int32_t handle);                            /* CloseSpdHttp */
typedef void (*KelmSpdFinalize)(int32_t value);                              /* Finalize_Spd: 0 */

/* ---- HTMSERV: the HTML export server (libHTMSERV.so) ----------------------
 * Stands for the automation object "VerityHTMServ.Application": an object is
 * created, given its properties by name ("pszKeyViewDir", "pszInputFile",
 * "pszPicURL"), optionally its settings file, then converts its input into
 * the output file and is released. Paths are native. Results: 0 success. */
typedef void* (*KelmHtmCreate)(void);                                                /* HtmServ_Create: null fails */
typedef int32_t (*KelmHtmSetProperty)(void* server, const char* name, const char* value); /* HtmServ_Set_Property */
typedef int32_t (*KelmHtmUpdateFromIniFile)(void* server, const char* settings_file);    /* HtmServ_UpdateFromIniFile */
typedef int32_t (*KelmHtmConvertFileToFile)(void* server, const char* output_file);      /* HtmServ_ConvertFileToFile */
typedef void (*KelmHtmRelease)(void* server);                                        /* HtmServ_Release */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KELM_MODULES_H */
