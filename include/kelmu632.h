/*
 * kelmu632.h: the mail-store functions and the dialogs of libKELMU632.so.
 *
 * The engine loads the library at run time (module name "KELMU632") and binds
 * these eleven functions by name; through them it lists the folders that the
 * mail-ini file KELM.MAL of an index folder selects, lists the mail items of
 * each folder under their document names, and reads one item at a time as a
 * stream of reader codes.
 *
 * Conventions of every function:
 * - C linkage, the platform's one C calling convention (x86-64: arguments in
 *   the order listed, none left for the caller to remove).
 * - Text travels as length-prefixed short strings: one length byte followed
 *   by at most 255 characters (single-byte, Windows-1252), no NUL needed.
 * - A result buffer (Buf, TempFile) must hold MaxLen + 1 bytes; the library
 *   writes a short string cut to MaxLen characters.
 * - Results written "1/0" are 1 for success and 0 for failure or "no more";
 *   test only the low byte.
 * - One set of mail-store state exists per process, shared by every caller;
 *   calls come from one thread at a time. Every function is safe before
 *   emInit and after emDiscard: it then gives its empty answer (0, or 26 from
 *   emGet).
 *
 * Order of calls:
 * 1. Listing: emInit; emReadIni(index folder + "KELM.MAL");
 *    emGetFirstFolder / emGetNextFolder until 0; for each folder
 *    entry emGetFirstHeader with it, then emGetNextHeader until 0.
 * 2. Reading one item: emOpen; a zeroed TMailReadState; emGet until it
 *    returns 26 (or the caller's buffer of Size bytes is full); emClose.
 * 3. An attachment: emOpenAttach gives the path of a new temporary file
 *    holding it; the caller deletes the file.
 * 4. Unloading: emDiscard.
 */
#ifndef KELMU632_H
#define KELMU632_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KELMU_API __attribute__((visibility("default")))
#else
#define KELMU_API
#endif

/* ---- Sizes and values ---------------------------------------------------- */

#define KELMU_MODULE_NAME "KELMU632"
#define KELMU_SHORT_STRING_MAX 255   /* characters after the length byte */
#define KELMU_DOC_NAME_LENGTH 250    /* every document name is this long */
#define KELMU_FOLDER_SEPARATOR 0xB6  /* folder name, this byte, folder path */

/* Character codes emGet returns besides text. */
#define KELMU_CODE_NOTHING 0      /* nothing this time: call again */
#define KELMU_CODE_LINE_END 13    /* a line end (from a line feed) */
#define KELMU_CODE_PARAGRAPH_END 14 /* a line feed right after a line end */
#define KELMU_CODE_END 26         /* end of the item, repeated */

/* TMailReadState (12 bytes): owned by the caller of emGet, zeroed before the
 * first emGet of an item and passed unchanged to every further call for it.
 *   0  uint32  reserved
 *   4  uint32  1 when the last non-zero character delivered was a line end
 *              that came from a line feed, else 0
 *   8  uint32  reserved */
typedef struct TMailReadState {
  uint32_t reserved0;
  uint32_t after_line_feed;
  uint32_t reserved8;
} TMailReadState;

#ifdef __cplusplus
static_assert(sizeof(TMailReadState) == 12, "TMailReadState is 12 bytes");
#else
_Static_assert(sizeof(TMailReadState) == 12, "TMailReadState is 12 bytes");
#endif

/* ---- The eleven functions ---------------------------------------------------
 *
 * A folder entry is the folder name, the byte 0xB6 and the folder
 * path. A document name is exactly 250 characters; its first letter selects
 * the mail system (V, M, P, C, I, O, either case). Date is a packed MS-DOS
 * date and time in local time (date in the high 16 bits, time in the low 16). */

/* Creates the mail systems, logged off, with empty settings; does nothing
 * when already initialised (settings read before stay). */
KELMU_API void emInit(void);
/* Logs every system off and frees everything; does nothing when not
 * initialised. */
KELMU_API void emDiscard(void);
/* Reads the mail-ini file at IniPath (a short string) into the settings of
 * the systems and remembers the path. */
KELMU_API void emReadIni(const unsigned char* IniPath);
/* The first selected folder entry of all systems, into Buf. */
KELMU_API int32_t emGetFirstFolder(unsigned char* Buf, int32_t MaxLen);
/* The next one; 0 after the last. */
KELMU_API int32_t emGetNextFolder(unsigned char* Buf, int32_t MaxLen);
/* Starts listing the folder FolderSpec (a short string, as the folder
 * functions gave it) and returns its first item: document name into Buf, its
 * date, size and attachment flag (1/0) into the three cells. */
KELMU_API int32_t emGetFirstHeader(const unsigned char* FolderSpec, unsigned char* Buf,
                                   int32_t MaxLen, int32_t* Date, int32_t* Size,
                                   int32_t* IsAttachment);
/* The next item of that listing; 0 after the last. */
KELMU_API int32_t emGetNextHeader(unsigned char* Buf, int32_t MaxLen, int32_t* Date,
                                  int32_t* Size, int32_t* IsAttachment);
/* Opens the item DocName (a short string) for emGet; Size receives the length
 * to read, Date the item's date. */
KELMU_API int32_t emOpen(const unsigned char* DocName, int32_t* Size, int32_t* Date);
/* Saves the attachment DocName into a new temporary file and writes its full
 * path into TempFile (MaxLen + 1 bytes). */
KELMU_API int32_t emOpenAttach(const unsigned char* DocName, unsigned char* TempFile,
                               int32_t MaxLen);
/* The next character code of the open item, 0..255: text, or one of the
 * KELMU_CODE_ values; 26 without an open item. */
KELMU_API int32_t emGet(TMailReadState* State);
/* Releases the text of the open item; a second call does nothing. */
KELMU_API void emClose(void);

/* Beyond the eleven, bound by an indexer when present: the document-name
 * letters of the systems whose mail could not all be read since the settings
 * were last read (a store that did not open, a folder that could not be
 * listed, items that could not be read) into Buf as a short string; the
 * result is the number of such failures noted so far (0 when every store read
 * whole). An indexer keeps the documents of those systems that the listing
 * did not give, instead of removing them as gone. */
KELMU_API int32_t emGetUnreadSystems(unsigned char* Buf, int32_t MaxLen);

/* Also bound only when present: what the library could not give of the item
 * that emOpen or emOpenAttach opened last (say, a message longer than the
 * library reads of one: "only the first 64 MB of its message read") into Buf
 * as a short string; the result is its length, 0 when the item is whole. An
 * indexer reports it with the item's document. */
KELMU_API int32_t emGetItemNote(unsigned char* Buf, int32_t MaxLen);

/* Also bound only when present: the code page of the text the library gives
 * from now on (the open index's, which the engine reads and writes in; a
 * Windows ANSI code page), 0 for the system's ANSI code page. The engine
 * tells it each time it sets the library up for a folder or an item. */
KELMU_API void emSetCodePage(int32_t CodePage);

/* ---- The dialogs -------------------------------------------------------------
 *
 * Each runs modally on the caller's thread, which must be the thread of the
 * process's Qt application when it has one. application and screen are the
 * caller's QApplication and its screen (any non-null value): the dialog runs
 * under them when both are given, else under the library's own application
 * (made for the run in a process without one). */

/* The mail configuration "E-Mail configuration": edits the mail-ini file
 * kelm.mal of the process's current folder and writes it on OK. */
KELMU_API void Configure_Mail(void* application, void* screen);
/* The rich-HTML settings file kelmrhtm.cfg of HomeFolder (a short string; a
 * "\" is added when missing). Mode 1 shows the dialog "Rich HTML Options",
 * which writes the file on OK; mode 2 writes the file with the settings the
 * dialog would show, creating no window (no application needed); any other
 * mode only remembers the folder. */
KELMU_API void WYSHTML(int16_t Mode, const unsigned char* HomeFolder, void* application, void* screen);

/* ---- The drop bar ------------------------------------------------------------
 *
 * Runs the drop bar "KELM Knowledge Drophold" with HomeFolder (a short
 * string: the folder of the maker's tools and the library's settings) and
 * returns when the bar is closed. Returns at once when a bar already runs on
 * the desktop, in this process or another. Runs on the thread of the
 * process's Qt application, or makes one when the process has none; from any
 * other thread, or under an application that shows no widgets, it returns at
 * once. */
KELMU_API void IKW(const unsigned char* HomeFolder);

/* Pointer types for binding the functions by name. */
typedef void (*TemInit)(void);
typedef void (*TemDiscard)(void);
typedef void (*TemReadIni)(const unsigned char* IniPath);
typedef int32_t (*TemGetFirstFolder)(unsigned char* Buf, int32_t MaxLen);
typedef int32_t (*TemGetNextFolder)(unsigned char* Buf, int32_t MaxLen);
typedef int32_t (*TemGetFirstHeader)(const unsigned char* FolderSpec, unsigned char* Buf,
                                     int32_t MaxLen, int32_t* Date, int32_t* Size,
                                     int32_t* IsAttachment);
typedef int32_t (*TemGetNextHeader)(unsigned char* Buf, int32_t MaxLen, int32_t* Date,
                                    int32_t* Size, int32_t* IsAttachment);
typedef int32_t (*TemOpen)(const unsigned char* DocName, int32_t* Size, int32_t* Date);
typedef int32_t (*TemOpenAttach)(const unsigned char* DocName, unsigned char* TempFile,
                                 int32_t MaxLen);
typedef int32_t (*TemGet)(TMailReadState* State);
typedef void (*TemClose)(void);
typedef int32_t (*TemGetUnreadSystems)(unsigned char* Buf, int32_t MaxLen);
typedef int32_t (*TemGetItemNote)(unsigned char* Buf, int32_t MaxLen);
typedef void (*TemSetCodePage)(int32_t CodePage);
typedef void (*TConfigure_Mail)(void* application, void* screen);
typedef void (*TWYSHTML)(int16_t Mode, const unsigned char* HomeFolder, void* application, void* screen);
typedef void (*TIKW)(const unsigned char* HomeFolder);

#ifdef __cplusplus
}
#endif

#endif /* KELMU632_H */
