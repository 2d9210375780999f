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

/* The module exports these 35 functions, no others; the engine binds the
 * ones it calls. The index record (wn_index_lookup, wn_getindex,
 * wn_GetValidIndexPointer) and the sense-index record (wn_GetSenseIndex)
 * are opaque here. */
#define KELM_WN_FUNCTION_COUNT 35
typedef struct KelmWnIndex KelmWnIndex;
typedef struct KelmWnSenseIndex KelmWnSenseIndex;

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


/* ---- The external access module (named by LOAD, default KELMEX32) and the
 * PDF filter module (KELMPDF3) --------------------------------------------
 * Texts are length-prefixed short strings ("ss": a length byte and up to 255
 * characters) unless said otherwise. A module handle below 0 is a failure. */

typedef struct KelmPosTriple {
  int32_t absolute_position;
  int32_t secondary_position;
  int32_t extra_position;
} KelmPosTriple;

typedef int16_t (*KelmExtScanDirectory)(unsigned char* path256, uint32_t* stamp, int32_t* size); /* non-zero: a document */
typedef int16_t (*KelmExtOpenDocument)(const unsigned char* path);
typedef uint32_t (*KelmExtGetTimeStamp)(int16_t handle);  /* DOS date-time */
typedef int32_t (*KelmExtGetFileSize)(int16_t handle);
typedef uint8_t (*KelmExtReadCharacter)(int16_t handle, KelmPosTriple* position); /* 26 at the end */
typedef void (*KelmExtSeek)(int16_t handle, const KelmPosTriple* position);
typedef void (*KelmExtCloseDocument)(int16_t handle);
typedef void (*KelmExtPrepareForWep)(void);
/* display name: up to 30 characters; names: the format-name table from format
 * 38 to 66, KELM_EXT_NAME_CELLS cells of 12 bytes (an ss of up to 11); the
 * engine takes back the name of format 38. */
#define KELM_EXT_NAME_CELLS 29
typedef void (*KelmExtGetNames)(unsigned char* display_name31, unsigned char (*names)[12]);
typedef void (*KelmExtRequestDocument)(const unsigned char* path, unsigned char* copy256); /* empty: no copy */
typedef void (*KelmExtReleaseDocument)(const unsigned char* copy);
typedef void (*KelmExtInitialize)(void* engine_module, int16_t instance);
typedef void (*KelmExtFinalize)(int16_t instance);
/* PDF only. P and Q are pointer-sized, as P may hold an address; value codes
 * use their low 32 bits. err: 240 characters, zero-terminated. */
typedef int32_t (*KelmPdfMultiplex)(int32_t code, intptr_t* p, intptr_t* q, char* err240);
typedef int32_t (*KelmExtGetDocumentMeta)(int16_t handle, const char* item, char* buffer, int32_t size);

#define KELM_PDF_MUX_START 1
#define KELM_PDF_MUX_VERSION 11     /* P: the engine's interface version, 14 */
#define KELM_PDF_MUX_PROPERTIES 20  /* the document-properties switch is on */
#define KELM_PDF_MUX_NO_PROPERTIES 21
#define KELM_PDF_MUX_LANGUAGE 22    /* P: the language byte, top bit clear */
#define KELM_PDF_MUX_TAKES_PATH 30  /* P: address of the path; Q: -1 in, 1 when the module opens it */

/* ---- KELMDMS: the document-management module ------------------------------
 * Texts are zero-terminated. Buffers are 256 bytes. */

typedef void (*KelmDmsInitialize)(const char* settings_file);
typedef void (*KelmDmsUninitialize)(void);
typedef int32_t (*KelmDmsFind)(char* reference256, int32_t* size, uint32_t* stamp, uint8_t* format); /* 0: an item */
typedef void (*KelmDmsFindClose)(void);
#define KELM_DMS_TEMPORARY_COPY 1 /* flags bit 0: the local file is a copy to delete */
typedef int32_t (*KelmDmsGetFile)(const char* reference, char* path256, int32_t* flags, uint32_t* stamp); /* 0: done */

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

/* ---- VIM32: the VIM interface library of a post office (libVIM32.so) ----
 * The mail program's own library, sought as VIM32.DLL by name and then in
 * the mail program's folder. Results are VIM status codes, 0 for success;
 * handles are the library's (0 is none). Texts are NUL-terminated; a text
 * buffer of size n receives at most n - 1 characters and the NUL. An
 * attribute request names an attribute and size bytes at value for it; a
 * request of an enumeration has room for *count values, one after another. */

#define KELM_VIM_MODULE_NAME "VIM32.DLL"

typedef uint64_t KelmVimHandle;
typedef struct KelmVimAttrDesc {
  int32_t attr;
  uint32_t size;
  void* value;
} KelmVimAttrDesc;

typedef int32_t (*KelmVimInitialize)(void);
typedef int32_t (*KelmVimTerminate)(void);
typedef int32_t (*KelmVimGetDefaultSessionInfo)(uint32_t path_size, char* path, uint32_t name_size, char* name);
typedef int32_t (*KelmVimOpenSession)(const char* path, const char* name, const char* password, uint16_t version,
                                      uint16_t charset, KelmVimHandle* session);
typedef int32_t (*KelmVimCloseSession)(KelmVimHandle session);
typedef int32_t (*KelmVimStatusText)(KelmVimHandle session, int32_t status, uint32_t text_size, char* text,
                                     uint32_t extended_size, char* extended);
typedef int32_t (*KelmVimOpenMessageContainer)(KelmVimHandle session, const char* name, KelmVimHandle* container);
typedef int32_t (*KelmVimCloseMessageContainer)(KelmVimHandle container);
/* Up to *count values of the attribute over the container's messages from
 * *position on, value_size bytes each; *count says how many came and
 * *position moves past them; *more is non-zero when values follow. */
typedef int32_t (*KelmVimEnumerateMsgAttrValues)(KelmVimHandle container, int32_t attr, uint64_t* position,
                                                 int32_t* count, uint32_t value_size, void* values, int32_t* more);
/* Up to *count messages from *position on whose filter attribute equals the
 * filter value (filter_size bytes), each with the requested attributes. */
typedef int32_t (*KelmVimEnumerateMessages)(KelmVimHandle container, uint64_t* position, int32_t* count,
                                            const KelmVimAttrDesc* request, int32_t request_count, int32_t filter_attr,
                                            const void* filter_value, uint32_t filter_size, int32_t* more);
/* reference: the 8 bytes of a message reference (attribute 76). */
typedef int32_t (*KelmVimOpenMessage)(KelmVimHandle container, const void* reference, KelmVimHandle* message);
typedef int32_t (*KelmVimGetMessageHeader)(KelmVimHandle message, const KelmVimAttrDesc* request,
                                           int32_t request_count);
/* The recipient of the class at *position, moving it on; non-zero at the end. */
typedef int32_t (*KelmVimEnumerateMessageRecipients)(KelmVimHandle message, int32_t recipient_class,
                                                     uint64_t* position, uint32_t name_size, char* name,
                                                     uint32_t address_size, char* address);
typedef int32_t (*KelmVimEnumerateMessageItems)(KelmVimHandle message, uint64_t* position, int32_t* count,
                                                KelmVimHandle* items, int32_t* more);
/* At most size bytes of the item in the form ("VIM_TEXT"); *got says how many. */
typedef int32_t (*KelmVimGetMessageItem)(KelmVimHandle message, KelmVimHandle item, const char* form, uint32_t size,
                                         void* buffer, uint32_t* got);
typedef int32_t (*KelmVimCloseMessage)(KelmVimHandle message);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KELM_MODULES_H */
