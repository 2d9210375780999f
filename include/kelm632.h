/*
 * kelm632.h: the exported C interface of the retrieval engine libKELM632.so.
 *
 * Conventions of every export:
 * - Text in is a NUL-terminated string; the engine uses at most its first 255
 *   characters and treats a nil pointer as an empty text.
 * - Text out goes into caller buffers as NUL-terminated text; a path or name
 *   buffer must hold 256 characters unless the function says otherwise.
 * - Most exports take, last, the caller's 240-byte error buffer (TErrorText).
 *   It is written once, when the call ends. Its first character is NUL on
 *   success. A text of 240 characters or more fills all 240 bytes without a
 *   NUL: read at most 240 characters, stop at the first NUL, trim trailing
 *   blanks (see KELM_ERROR_TEXT_SIZE).
 * - Yes/no values in records are int16: -1 yes, 0 no (any nonzero reads yes).
 * - Values the interface once carried in 32 bits that hold an address or a
 *   handle (window handles, message parameters, the cells of KELM_Multiplex
 *   and WYSIWYG_Multiplex) are pointer-sized (intptr_t); value codes use the
 *   low 32 bits of a cell as an int32.
 * - Records crossing the interface are little-endian with the fixed byte
 *   layouts given below; the sizes are checked at compile time.
 * - Fatal engine errors (1000, 2004) reach the error callback registered with
 *   KELM_Multiplex code 36, which may leave the call by throwing a C++
 *   exception; none of these functions is noexcept for that reason.
 */
#ifndef KELM632_H
#define KELM632_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KELM_API __attribute__((visibility("default")))
#else
#define KELM_API
#endif

/* ---- Shared sizes and values ------------------------------------------- */

#define KELM_ERROR_TEXT_SIZE 240 /* the error buffer passed last */
#define KELM_TEXT_BUFFER_SIZE 256 /* a text or path buffer written by the engine */
#define KELM_MAX_INSTANCES 128
#define KELM_VERSION_TEXT "6.02"
#define KELM_BUILD_NUMBER 1364
#define KELM_DEFAULT_HOST_MESSAGE 256 /* window message of host messages */
#define KELM_HOST_MESSAGE_SIZE 256    /* the shared block: kind byte, text, NUL */
/* The kind of the 'B' count that ends an update run which could not read every
   source (their indexed documents are kept): how many were not read. A run
   without it read them all. */
#define KELM_SCAN_SOURCES_NOT_READ 7
#define KELM_YES ((int16_t)-1)
#define KELM_NO ((int16_t)0)

typedef char TErrorText[KELM_ERROR_TEXT_SIZE];

/* The fatal-error callback registered with KELM_Multiplex code 36: receives
 * the error text as a NUL-terminated string. It may throw; if it returns the
 * process ends with exit code 16. */
typedef void (*TEngineErrorCallback)(const char* text);

/* Hooks of the indexing runs (see the update scan and indexing run). Names are
 * length-prefixed strings (a length byte, then at most 255 characters). */
typedef int16_t (*TIndexingFilterHook)(int32_t kind, const unsigned char* name);
typedef int16_t (*TScanFormatHook)(int32_t kind, int32_t format, const unsigned char* name);
typedef void (*TIndexingCallbackHook)(int32_t kind, void* concord_doc_record, unsigned char* title);

/* ---- Records ------------------------------------------------------------ */

/* TInstanceInfo (100 bytes), exchanged with Init_Instance.
 *   0  16 bytes  version text "6.02" and 12 NUL bytes (written by the engine)
 *  16  int16     engine build number 1364 (written by the engine)
 *  18  82 bytes  reserved: pass zeroed, read nothing */
typedef struct TInstanceInfo {
  char version[16];
  int16_t build;
  unsigned char reserved[82];
} TInstanceInfo;

/* TReference (8 bytes): one occurrence of a word or hit. */
typedef struct TReference {
  int32_t document;   /* 0: global document number, 1 or more */
  uint16_t paragraph; /* 4 */
  uint16_t word;      /* 6 */
} TReference;

/* TQRB (24 bytes): the summary a find returns. */
typedef struct TQRB {
  int32_t references;        /* 0 */
  int32_t terms;             /* 4 */
  int32_t documents;         /* 8 */
  int16_t filtered;          /* 12: -1 when a filter removed references */
  unsigned char unused[2];   /* 14: not written */
  int32_t subfind_documents; /* 16 */
  int32_t hits;              /* 20 */
} TQRB;

/* TDocumentSummary (428 bytes, blank-filled), filled by Get_Document_Record. */
typedef struct TDocumentSummary {
  int32_t document;    /* 0 */
  char location[255];  /* 4: blank-padded, no terminator */
  char title[150];     /* 259: blank-padded */
  char blanks[3];      /* 409 */
  int32_t words;       /* 412 */
  int32_t references;  /* 416 */
  int32_t hits;        /* 420: a phrase counts once */
  int32_t relevance;   /* 424: 20..100 */
} TDocumentSummary;

/* A reference list, handed out by address. Opaque except for its first field,
 * the int32 reference count, which callers may read directly. */
typedef struct TRlist TRlist;

/* Records whose fields are laid out by the function families that own them;
 * the sizes are fixed here. Each is accessed at byte offsets. */
#define KELM_CFG_SETTINGS_RECORD_SIZE 684
#define KELM_CFG_FORMAT_ENTRY_SIZE 62
#define KELM_DEF_SETTINGS_RECORD_SIZE 806
#define KELM_AGENT_RECORD_SIZE 1120
#define KELM_FILTER_BLOCK_SIZE 412
#define KELM_CHAIN_LINK_SIZE 272
#define KELM_MAX_CHAIN_LINKS 64
#define KELM_DOCUMENT_RECORD_SIZE 612
#define KELM_ANNOTATION_ENTRY_SIZE 528
#define KELM_ANNOTATION_INDEX_PAGE_SIZE 10200
#define KELM_SCT_API_ENTRY_SIZE 864
#define KELM_SYN_API_ENTRY_SIZE 72
#define KELM_WORD_SEARCH_STATE_SIZE 49

typedef struct TCfgSettingsRecord { unsigned char bytes[KELM_CFG_SETTINGS_RECORD_SIZE]; } TCfgSettingsRecord;
typedef struct TCfgFormatEntry { unsigned char bytes[KELM_CFG_FORMAT_ENTRY_SIZE]; } TCfgFormatEntry;
typedef struct TDefSettingsRecord { unsigned char bytes[KELM_DEF_SETTINGS_RECORD_SIZE]; } TDefSettingsRecord;
typedef struct TAgentRecord { unsigned char bytes[KELM_AGENT_RECORD_SIZE]; } TAgentRecord;
typedef struct TFilterBlock { unsigned char bytes[KELM_FILTER_BLOCK_SIZE]; } TFilterBlock;
typedef struct TChainLink { unsigned char bytes[KELM_CHAIN_LINK_SIZE]; } TChainLink;
typedef struct TAnnotationEntry { unsigned char bytes[KELM_ANNOTATION_ENTRY_SIZE]; } TAnnotationEntry;
typedef struct TSctApiEntry { unsigned char bytes[KELM_SCT_API_ENTRY_SIZE]; } TSctApiEntry;
typedef struct TWordSearchState { unsigned char bytes[KELM_WORD_SEARCH_STATE_SIZE]; } TWordSearchState;

/* ---- Instances ---------------------------------------------------------- */

KELM_API void Init_Instance(intptr_t HostWindow, const char* EngineFolder, TInstanceInfo* Info, int16_t* Handle,
                            char* ErrText);
KELM_API void Switch_Instance(int16_t Handle, char* ErrText);
KELM_API void Close_Instance(char* ErrText);
KELM_API void Interrupt_Processing(char* ErrText);
KELM_API int16_t Get_Cursor_Handle(char* ErrText);

/* ---- Multiplexers and the viewer window --------------------------------- */

/* Code: an int16 in a 32-bit slot. P and O point to pointer-sized cells. Code
 * 1010 (message boxes) writes no error buffer, which may then be nil. */
KELM_API void KELM_Multiplex(int32_t Code, intptr_t* P, intptr_t* O, char* ErrText);
KELM_API void WYSIWYG_Multiplex(int32_t Handle, int32_t Code, intptr_t* P, char* ErrText);
KELM_API intptr_t WYSIWYG_WindowProc(intptr_t Window, uint32_t Message, intptr_t WParam, intptr_t LParam);

/* ---- Utilities ---------------------------------------------------------- */

KELM_API void GlobalHandleToString(intptr_t Handle, void* Dest, int16_t Count);
KELM_API void MoveMem(const void* Source, void* Dest, uint16_t Count);
KELM_API void ExistOnPath(char* Name);
KELM_API int32_t ExistFile(const char* Path);
KELM_API void Ensure_Directory_Exists(const char* Path);
KELM_API void CheckSum(int32_t* Sum, const void* Data, int16_t Length);
KELM_API intptr_t VarPtr(const void* P);
KELM_API void locallock(intptr_t Value);
KELM_API void ClipBoardAccess(int16_t Command, const char* Text, char* ErrText);
KELM_API void Audit_Activate(const char* Text, char* ErrText);
KELM_API void Convert_Sfn_To_Lfn(char* Path, char* ErrText);
KELM_API void Convert_Lfn_To_Sfn(char* Path, char* ErrText);
KELM_API uint8_t EXT_Foreign_File_System(int32_t Value);
KELM_API int16_t Auto_Determine_File_Format(const char* Path, char* ErrText);

/* ---- FTP ---------------------------------------------------------------- */

KELM_API void FTP_load_winInet(char* ErrText);
KELM_API intptr_t FTP_Assert_Connection(const char* Site, const char* User, const char* Password, int32_t Port,
                                        char* ErrText);
/* The entry FTPFindFirst and FTPFindNext fill (the layout of the Windows ANSI
   find data). Times are file times: 100-ns units since 1601, UTC, low word
   first. Attributes: 16 a folder, 128 a file. */
typedef struct TFtpFindData {
  uint32_t dwFileAttributes;
  uint32_t ftCreationTime[2];
  uint32_t ftLastAccessTime[2];
  uint32_t ftLastWriteTime[2];
  uint32_t nFileSizeHigh;
  uint32_t nFileSizeLow;
  uint32_t dwReserved0;
  uint32_t dwReserved1;
  char cFileName[260];
  char cAlternateFileName[14];
} TFtpFindData;
KELM_API intptr_t FTPFindFirst(intptr_t Connection, const char* SearchFile, void* FindData, uint32_t Flags,
                               intptr_t Context);
KELM_API int32_t FTPFindNext(intptr_t Find, void* FindData);
KELM_API int32_t FTPCloseHandle(intptr_t Handle);
KELM_API void FTPFinalise(char* ErrText);

/* ---- Index configuration, indexing rules, formats ----------------------- */

KELM_API void CFG_Settings(TCfgSettingsRecord* Record, char* ErrText);
KELM_API void CFG_Formats(int16_t* Count, TCfgFormatEntry* Entries, char* ErrText);
KELM_API void Get_Database_Name(const char* Paths, char* Name, char* ErrText);

KELM_API void Open_Rules(char* ErrText);
KELM_API void Close_Rules(int16_t Save, char* ErrText);
KELM_API void Fetch_Rule_Areas(int16_t* Count, int16_t* Area, char* Lines, char* ErrText);
KELM_API void Fetch_Rule_List(int16_t* Count, char* Lines, char* ErrText);
KELM_API void Create_Rule(const char* Line, char* ErrText);
KELM_API void Move_Rule(int16_t From, int16_t To, char* ErrText);
KELM_API void Find_Applicable_Rule(char* Path, int16_t Directory, char* ErrText);

KELM_API void FormatOrdinalToName(int32_t Code, char* Name, char* ErrText);
KELM_API void Get_Format_Attribute(int16_t Code, int16_t Kind, char* Text, char* ErrText);

/* ---- Options, fields, agents, drag source ------------------------------- */

KELM_API void Def_Settings(TDefSettingsRecord* Record, char* ErrText);
KELM_API void Set_DLL_Option(const char* Option, char* ErrText);

KELM_API void Field_Get(int16_t Number, char* Name, char* StartQuery, char* EndQuery, char* ErrText);
KELM_API void Field_Set(int32_t Number, const char* Name, const char* StartQuery, const char* EndQuery,
                        char* ErrText);
KELM_API void Field_Save(char* ErrText);
KELM_API void Field_Undo(char* ErrText);

KELM_API void IA_Load(char* ErrText);
KELM_API void IA_Close(char* ErrText);
KELM_API void IA_Edit(int32_t Agent, const char* Command, TAgentRecord* Record, char* ErrText);
KELM_API void IA_Save(char* ErrText);
KELM_API void IA_Count(int16_t* Count, char* ErrText);
KELM_API int16_t IA_Evaluate(int16_t Agent, char* ErrText);
KELM_API int16_t IA_Store_Size(int16_t Agent, char* ErrText);
KELM_API int16_t IA_Activate(int16_t Agent, intptr_t ProgressWindow, TQRB* Qrb, char* DatabaseList, char* ErrText);
KELM_API void IA_Save_Store_With_Dels(char* ErrText);
KELM_API int32_t IA_ListForDel(int32_t Record, int16_t Mode, char* ErrText);
KELM_API void IA_Get_Next_Due_Agent(int16_t* Agent, double* Due, char* ErrText);

KELM_API void BeginDragDrop(const char* FileName);

/* ---- Databases and indexing --------------------------------------------- */

KELM_API void Open_Database(const char* Folders, int16_t ForUpdate, char* ErrText);
KELM_API void Close_Database(char* ErrText);
KELM_API int32_t Direct_IXC_Read(const char* Name, void* Record /* 612 bytes */, char* ErrText);
KELM_API int16_t Direct_IXC_Write(const char* Name, const void* Record /* 612 bytes */, char* ErrText);
KELM_API int16_t Rename_Indexed_Document(const char* OldName, const char* NewName, char* ErrText);
KELM_API void Get_Chained_Database_List(TChainLink* Links /* 64 */, int16_t* Count, char* ErrText);
KELM_API void Set_Sub_Find(int16_t On, char* ErrText);

KELM_API void ZUD_Function(const char* Command, char* ErrText);
KELM_API void Set_Indexing_Filter_Hook(TIndexingFilterHook Hook, char* ErrText);
KELM_API void Create_Database(char* ErrText);
KELM_API void Process_Transactions(const char* Folder, const char* TransactionFile, int32_t ExpiryMinutes,
                                   char* ErrText);
KELM_API void Start_Concording_Run(char* ErrText);
KELM_API int32_t Concord_From_File(const char* Name, int32_t Date, int32_t Size, uint8_t Format, char* ErrText);
KELM_API void Set_Concord_From_File_Option(int16_t Flags, const char* Class, char* ErrText);
KELM_API void Close_Concording_Run(char* ErrText);
KELM_API void Set_Indexing_Callback_Hook(TIndexingCallbackHook Hook, char* ErrText);
KELM_API int32_t DeConcord_From_File(const char* Name, char* ErrText);
KELM_API void Complete_DeConcording(char* ErrText);

/* ---- Reference lists ---------------------------------------------------- */

KELM_API TRlist* Rlist_Create(void);
KELM_API void Rlist_Drop(TRlist* List);
KELM_API void Rlist_Get_Entry(TRlist* List, int32_t N, TReference* Reference);
KELM_API void Rlist_Append_Entry(TRlist* List, const TReference* Reference);
KELM_API void Rlist_Get_QRB(TRlist* List, TQRB* Qrb);
KELM_API TRlist* Rlist_Current_Rlist(void);
KELM_API void Rlist_Empty(TRlist* List);
/* Operator: a length-prefixed string (length byte, then the characters). */
KELM_API void Rlist_Oper(const unsigned char* Operator, TRlist* A, TRlist* B);
KELM_API void Rlist_Copy_From_To(TRlist* A, TRlist* B);
KELM_API void Rlist_Exchange(TRlist* A, TRlist* B);
KELM_API void Set_Rlist_Curfew(int32_t N, char* ErrText);
KELM_API void Set_Maximum_Found_Documents(int32_t N, char* ErrText);

/* ---- Finds, filters, result records ------------------------------------- */

KELM_API void Prepare_For_Find(char* ErrText);
KELM_API void Perform_Find(const char* Query, uint8_t Flags, intptr_t ProgressWindow, TQRB* Qrb, char* ErrText);
KELM_API void Perform_SCT_Find(int32_t Entry, const char* Query, uint8_t Flags, intptr_t ProgressWindow, TQRB* Qrb,
                               char* ErrText);
KELM_API void Close_Find(char* ErrText);
KELM_API void Perform_English_Find(const char* Sentence, intptr_t ProgressWindow, TQRB* Qrb, char* ErrText);
KELM_API void FileName_Filter(uint8_t Mode, TFilterBlock* Block, TQRB* Qrb, char* ErrText);

KELM_API void Sort_Documents(int32_t Code, char* ErrText);
KELM_API void Sort_Documents_Ex(int32_t Code, intptr_t Window, char* ErrText);
KELM_API void Get_Document_Record(int32_t N, TDocumentSummary* Summary, char* ErrText);
KELM_API void Get_Document_Type(int32_t N, int16_t* Format, char* ErrText);
KELM_API void Get_Hit_Pointer(int32_t Index, TReference* Reference, char* ErrText);
KELM_API void Remove_Document_Record(int32_t N, char* ErrText);
KELM_API void Get_Base_Dir_For_Document_Record(int32_t N, char* Folder, char* ErrText);
KELM_API void Get_Document_Id(int32_t N, char* Folder, int32_t* Number, char* ErrText);
KELM_API void Get_Document_Fully_Qualified_FileName(int32_t N, char* Path, char* ErrText);
KELM_API void Get_Document_Long_FileName(int32_t N, char* Path, char* ErrText);
KELM_API int32_t Lookup_Document_By_Name(const char* Name, char* ErrText);

/* ---- Browsing and display lines ----------------------------------------- */

KELM_API int16_t Open_Document(int32_t N, int16_t Force, int32_t* Lines, int16_t* Format, char* Path, char* ErrText);
KELM_API int16_t Open_Unfound_Document(const char* Name, int32_t* Lines, int16_t* Format, char* Path, char* ErrText);
KELM_API void Close_Document(int32_t Handle, char* ErrText);
KELM_API int32_t Get_Line_With_Hit_Before(int32_t Handle, int32_t Line, char* ErrText);
KELM_API int32_t Get_Line_With_Hit_After(int32_t Handle, int32_t Line, char* ErrText);
KELM_API int32_t Get_Document_Time_Stamp(int32_t Handle, char* ErrText);
KELM_API void Get_Document_Line(int32_t Handle, int32_t N, char* Text, char* ErrText);
KELM_API int16_t Get_Document_Line_Page_No(int32_t Handle, int32_t N, char* ErrText);
KELM_API void Get_EAM_Context_Info_For_Hit(int32_t Handle, int32_t Hit, int32_t* Info /* 3 */, char* ErrText);

/* ---- Annotations -------------------------------------------------------- */

KELM_API void Get_Annotation_Index_Page(int32_t Handle, int16_t* Count, void* Page /* 10200 bytes */, char* Image,
                                        char* ErrText);
KELM_API void Get_Annotation_Entry(int32_t Handle, int16_t N, TAnnotationEntry* Entry, char* ErrText);
KELM_API void Set_Annotation_Entry(int32_t Handle, int16_t N, const TAnnotationEntry* Entry, char* ErrText);
KELM_API void Get_Annotation_Entry_Text(const TAnnotationEntry* Entry, char* Text, char* ErrText);
KELM_API void Set_Annotation_Entry_Text(TAnnotationEntry* Entry, const char* Text, char* ErrText);
KELM_API int32_t Get_Annotations_Changed_Status(int32_t Handle, char* Path, char* ErrText);
KELM_API void Write_Back_Annotations(int32_t Handle, char* ErrText);
KELM_API void Find_Document_For_Annotation(char* Path, char* ErrText);

/* ---- Saved queries, synonyms, words, placeholders ------------------------ */

KELM_API int16_t SCT_Open(char* ErrText);
KELM_API void SCT_Set_File_Name(const char* Name, char* ErrText);
KELM_API void SCT_Entry(int16_t N, TSctApiEntry* Entry, char* ErrText);
KELM_API void SCT_Insert_After(int16_t N, const TSctApiEntry* Entry, char* ErrText);
KELM_API void SCT_Replace(int32_t N, const TSctApiEntry* Entry, char* ErrText);
KELM_API void SCT_Move(int32_t A, int16_t B, char* ErrText);
KELM_API void SCT_Close_And_Save(char* ErrText);
KELM_API void SCT_Close(char* ErrText);

KELM_API int32_t SYN_Get_Head(char* Path, char* ErrText);
KELM_API void SYN_Get_Entry(int32_t Position, void* Entry /* 72 bytes */, char* ErrText);
KELM_API void SYN_Replace_Word(int32_t Position, const char* Word, char* ErrText);
KELM_API void SYN_Delete_Entry(int32_t Position, char* ErrText);
KELM_API void SYN_Add_Word_To_Ring(int32_t Position, const char* Word, char* ErrText);
KELM_API void SYN_Undo(char* ErrText);
KELM_API void SYN_Save(char* ErrText);
KELM_API void Translate_HyperString(char* Text, char* ErrText);

KELM_API void Word_Search(const char* Word, int16_t Mode, char* Result, int32_t* Count, TWordSearchState* State,
                          char* ErrText);
KELM_API void Translate_Keynames(char* Text, char* ErrText);
KELM_API void Translate_Filenames(char* Text, char* ErrText);

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(TInstanceInfo) == 100, "TInstanceInfo layout");
static_assert(offsetof(TInstanceInfo, build) == 16, "TInstanceInfo layout");
static_assert(sizeof(TReference) == 8, "TReference layout");
static_assert(sizeof(TQRB) == 24 && offsetof(TQRB, subfind_documents) == 16, "TQRB layout");
static_assert(sizeof(TDocumentSummary) == 428 && offsetof(TDocumentSummary, words) == 412, "TDocumentSummary layout");
static_assert(sizeof(TWordSearchState) == 49, "TWordSearchState layout");
#else
_Static_assert(sizeof(TInstanceInfo) == 100, "TInstanceInfo layout");
_Static_assert(sizeof(TQRB) == 24, "TQRB layout");
_Static_assert(sizeof(TDocumentSummary) == 428, "TDocumentSummary layout");
#endif

#endif /* KELM632_H */
