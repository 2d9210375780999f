/*
 * kelm632_developer.h: the developer interface of libKELM632.so.
 *
 * What the developer tools (kelm-query, kelm-read) show beyond the exports of
 * kelm632.h: a find's term list, the document table by number and the line
 * layer's codes, tokens, keys and display lines. The functions are compiled
 * into libKELM632.so and exported under their own version node,
 * KELM632_DEVELOPER, so that a tool works on the engine's own state instead
 * of a second copy of it. They are for tools and tests only: the programs use
 * kelm632.h, and these names and their behaviour follow the engine's insides.
 *
 * Conventions beyond those of kelm632.h:
 * - Text out is length-prefixed as the engine holds it (a length byte, then
 *   at most 255 characters of the engine's code page) in a caller buffer of
 *   KELM_DEV_TEXT_SIZE bytes: tokens and display lines carry in-band bytes
 *   below 32, NUL among them.
 * - Numbers are 1-based, as in the exports.
 */
#ifndef KELM632_DEVELOPER_H
#define KELM632_DEVELOPER_H

#include "kelm632.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KELM_DEV_TEXT_SIZE 256 /* a length byte and 255 characters */

/* ---- The engine's text ---------------------------------------------------- */

/* The code page of the engine's text now: the open index's (the language's
 * for the multi-byte languages), before any open the system's ANSI code
 * page. */
KELM_API int32_t KELM_Dev_Code_Page(void);
/* The code page of the text of the index in Folder (Windows form, with its
 * final backslash), read from its header without opening it; 0 when there
 * is no index. */
KELM_API int32_t KELM_Dev_Index_Code_Page(const char* Folder);
/* UTF-8 text (a query, a word of a command) as the engine's text in CodePage
 * (0: the code page now), converted as the readers convert a document's
 * text: what the code page lacks is transliterated. The result is
 * NUL-terminated in Text (Size bytes, never a double-byte character cut);
 * returns its length. */
KELM_API int32_t KELM_Dev_Text_From_Utf8(const char* Utf8, int32_t CodePage, char* Text, int32_t Size);
/* Length bytes of the engine's text in CodePage (0: now) as NUL-terminated
 * UTF-8 in Utf8 (Size bytes, never a character cut); returns its length. */
KELM_API int32_t KELM_Dev_Text_To_Utf8(const char* Text, int32_t Length, int32_t CodePage, char* Utf8, int32_t Size);

/* ---- The current find ---------------------------------------------------- */

/* Entries of the current find's term list (each term, then the lines the
 * query language adds, such as "Final Result:"); 0 without a find. */
KELM_API int32_t KELM_Dev_Find_Term_Count(void);
/* Term N: its text, and the references it added (-1: a common word). */
KELM_API void KELM_Dev_Find_Term(int32_t N, unsigned char* Text, int32_t* Count, char* ErrText);
/* The references First..Last of the current list that are Document's (the
 * list holds documents in descending order). KELM_NO, First and Last 0, when
 * none is. */
KELM_API int16_t KELM_Dev_Find_Document_Range(int32_t Document, int32_t* First, int32_t* Last, char* ErrText);

/* ---- The document table of the open index -------------------------------- */

/* The name the document table records for Document (its global number). */
KELM_API void KELM_Dev_Document_Name(int32_t Document, unsigned char* Name, char* ErrText);

/* ---- The line layer ------------------------------------------------------ */

/* Opens a document as an update run reads it. Path is the engine's form of
 * its name ("C:\dir\a.txt", a member as "C:\dir\pack.zip (a.txt)"), Format
 * the reader's format code (0..255; 33: detect), Options its option bits,
 * Titles KELM_YES to take titles from the document's properties. Returns
 * 0 open, 1 cannot be opened, 2 not of this format (a code outside 0..255
 * too), 3 in use.
 *
 * The open clears the error flag and text, and the calls up to
 * KELM_Dev_Line_Close leave both as they are: a document is read under one
 * error, as the update run reads it (the first error wins and ends the
 * reading). KELM_Dev_Line_Close must follow, also after a failed open; it
 * hands the error text to the caller. */
KELM_API int16_t KELM_Dev_Line_Open(const char* Path, int16_t Format, uint16_t Options, int16_t Titles);
/* The format the reader settled on (the detected one after format 33). */
KELM_API int16_t KELM_Dev_Line_Format(void);
/* The document's title, empty when it has none. */
KELM_API void KELM_Dev_Line_Title(unsigned char* Title);
/* The current reader code; 26 at the end of the document. */
KELM_API int16_t KELM_Dev_Line_Char(void);
/* Moves to the next reader code and returns it. */
KELM_API int16_t KELM_Dev_Line_Next_Char(void);
/* The next token, at most MaxLength (1..255) characters, and its kind:
 * 0 word, 1 other, 2 end of document, 3 line end, 4 paragraph end, 5 page,
 * 6 tab, 7 indent, 8 no-op, 9..13 attributes (reader codes 2, 3, 4, 5, 7). */
KELM_API int16_t KELM_Dev_Line_Next_Token(unsigned char* Token, int16_t MaxLength);
/* Turns a word token (length-prefixed, in place) into its index key. */
KELM_API void KELM_Dev_Line_Word_To_Key(unsigned char* Word);
/* The next display line, as browsing builds it; KELM_NO at the end. */
KELM_API int16_t KELM_Dev_Line_Read_Display_Line(unsigned char* Line);
/* Closes the document and writes the error text of its reading. */
KELM_API void KELM_Dev_Line_Close(char* ErrText);

#ifdef __cplusplus
}
#endif

#endif /* KELM632_DEVELOPER_H */
