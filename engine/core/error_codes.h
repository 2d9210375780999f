// Every numbered error the engine reports, each named once. The fixed
// message of a code lives in error.cpp's message table; a code without one
// is shown as "Error Code $" and its hexadecimal value.
#pragma once

#include <cstdint>

namespace kelm {

// Codes that carry only their detail: 200 without a prefix, 2000 after
// "ERROR: ".
constexpr int16_t kErrNotice = 200;
constexpr int16_t kErrFailure = 2000;

constexpr int16_t kErrAborted = 100;                // "Processing Aborted"
constexpr int16_t kErrNoRule = 242;                 // no indexing rule for the document
constexpr int16_t kErrNoClosingBracket = 304;       // "Expected closing bracket, not"
constexpr int16_t kErrNotEnoughClosing = 306;       // "Not enough closing brackets"
constexpr int16_t kErrTooManyClosing = 307;         // "Too many closing brackets"
constexpr int16_t kErrFilterExcludedAll = 309;      // "Filter has excluded ALL references"
constexpr int16_t kErrInvalidUtilityOption = 310;   // "Invalid Utility option"
constexpr int16_t kErrParameterLimit = 312;         // "Parameter Limit Exceeded - Please simplify"
constexpr int16_t kErrNoReferences = 313;           // "No references satisfied your search terms"
constexpr int16_t kErrIncompleteNear = 315;         // "Incomplete NEAR-BY ("//") operator"
constexpr int16_t kErrNearQuantity = 316;           // "Non-numeric quantity in NEAR-BY ..."
constexpr int16_t kErrReservedSymbol = 317;         // "Reserved Symbol"
constexpr int16_t kErrIncomplete = 319;             // "Your search expression is incomplete"
constexpr int16_t kErrWordExpected = 320;           // "Word or Phrase was expected, not"
constexpr int16_t kErrEmptyQuery = 321;             // "Please enter a search expression, ..."
constexpr int16_t kErrCorruptDocument = 326;        // "Probable corrupt document - document aborted"
constexpr int16_t kErrCannotCreate = 334;           // "Cannot create file"
constexpr int16_t kErrWriteDiskFull = 335;          // "Write Error ... Disk probably full"
constexpr int16_t kErrOutput = 400;                 // "Error writing output"
constexpr int16_t kErrUpdateRequired = 500;         // "KELM Update required"
constexpr int16_t kErrWrongDocumentType = 501;      // "Document is not of specified type"
constexpr int16_t kErrDiskShortage = 502;           // "UPDATE terminated early due to disk space shortage"
constexpr int16_t kErrMaxDocuments = 504;           // "Maximum documents ... Optimize will free deletions"
constexpr int16_t kErrBadParameter = 600;           // "Unrecognized Command Line Parameter"
constexpr int16_t kErrParameterIncomplete = 601;    // "command line parameter incomplete"
constexpr int16_t kErrExpectedEquals = 602;         // "Expected "=" in command line parameter"
constexpr int16_t kErrExtraneousParameter = 603;    // "Extraneous parameter specified"
constexpr int16_t kErrSwapExtension = 604;          // "Do not specify extension in SwapFile name"
constexpr int16_t kErrLanguageMissing = 605;        // "KELM.CFG parameter expected following"
constexpr int16_t kErrLanguageUnknown = 606;        // "Unrecognized keyword in KELM.CFG"
constexpr int16_t kErrIndexUpdating = 608;          // "Index is currently being updated - try later"
constexpr int16_t kErrIndexInUse = 609;             // "Index is currently in use by other users"
constexpr int16_t kErrNotExclusive = 614;           // "Index not available for your exclusive use, ..."
constexpr int16_t kErrParamExpected = 645;          // "KELM.CFG parameter expected following"
constexpr int16_t kErrKeyword = 646;                // "Unrecognized keyword in KELM.CFG"
constexpr int16_t kErrExtraneous = 647;             // "Extraneous parameter in KELM.CFG"
constexpr int16_t kErrBadDrive = 648;               // "Invalid drive in UNDER"
constexpr int16_t kErrIndexBusy = 649;              // "This portion of index currently changing - ..."
constexpr int16_t kErrConfiguration = 750;          // "Configuration Failure"
constexpr int16_t kErrInstallation = 751;           // "Installation Failure"
constexpr int16_t kErrMemory = 1000;                // "Insufficient memory" (fatal)
constexpr int16_t kErrBTreeIO = 1002;               // "B-Tree I/O Error"
constexpr int16_t kErrRebuild = 1003;               // "Rebuild Failure"
constexpr int16_t kErrRebuildNotPerformed = 1004;   // "Rebuild not performed"
constexpr int16_t kErrWillNotOpen = 1005;           // "File will not open, possible security problem"
constexpr int16_t kErrTooFewFiles = 1007;           // "Insufficient files can be opened"
constexpr int16_t kErrInternal = 2004;              // "An Internal Error has occurred. ..." (fatal)
constexpr int16_t kErrCommonWordFile = 2005;        // "Common Word File KELM.CWD not found"
constexpr int16_t kErrTooManyRules = 2007;          // "Too Many Entries in KELM.CFG"
constexpr int16_t kErrUpdateIncomplete = 2008;      // "Index updates incomplete - index is corrupt"
constexpr int16_t kErrIO = 2009;                    // "I/O Error"
constexpr int16_t kErrCreateFailure = 2010;         // "File creation failure (check Config.Sys Files)"
constexpr int16_t kErrCannotOpen = 2011;            // "File cannot be opened"
constexpr int16_t kErrSwapDiskFull = 2012;          // "Disk Full, insufficient space for SwapFile"
constexpr int16_t kErrNoIndex = 2016;               // "No KELM index in directory"
constexpr int16_t kErrIxcRead = 2017;               // "Error reading file KELM.IXC"
constexpr int16_t kErrFreeSpace = 2018;             // "Cannot determine free disk space"
constexpr int16_t kErrNotAnIndex = 2019;            // "Not an KELM index"
constexpr int16_t kErrIndexVersion = 2020;          // "This index was created using a different version ..."
constexpr int16_t kErrNoIndexInPath = 2021;         // "No KELM index in current directory or search path"
constexpr int16_t kErrWrite = 2022;                 // "Disk full or other Write error"
constexpr int16_t kErrClose = 2024;                 // "Disk full or other Close error"
constexpr int16_t kErrFileCreate = 2025;            // "File creation failure"
constexpr int16_t kErrRead = 2026;                  // "File read failure"
constexpr int16_t kErrFlush = 2027;                 // "Disk full or other Flush error"
constexpr int16_t kErrErase = 2028;                 // "Error erasing file"
constexpr int16_t kErrCorruptIndex = 2029;          // "Corruption detected in index - ..."
constexpr int16_t kErrDateNotSet = 3000;            // "System Date has not been set - Please set date"

}  // namespace kelm
