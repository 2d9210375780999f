// Every numbered error the engine reports, once: its name, its code and its
// fixed message. error_codes.h makes the names of it and error.cpp the
// message lookup. X(name, code, text) is a code with a message (200 and 2000
// have an empty one and carry only their detail: 200 without a prefix, 2000
// after "ERROR: "); X_BARE(name, code) is a code without one, shown as
// "Error Code $" and its hexadecimal value.
#pragma once

// clang-format off
#define KELM_ERROR_TABLE(X, X_BARE) \
  X(kErrAborted, 100, "Processing Aborted") \
  X(kErrNotice, 200, "") \
  X_BARE(kErrNoRule, 242) /* no indexing rule for the document */ \
  X(kErrNoClosingBracket, 304, "Expected closing bracket, not") \
  X(kErrNotEnoughClosing, 306, "Not enough closing brackets") \
  X(kErrTooManyClosing, 307, "Too many closing brackets") \
  X(kErrFilterExcludedAll, 309, "Filter has excluded ALL references") \
  X(kErrInvalidUtilityOption, 310, "Invalid Utility option") \
  X(kErrParameterLimit, 312, "Parameter Limit Exceeded - Please simplify") \
  X(kErrNoReferences, 313, "No references satisfied your search terms") \
  X(kErrIncompleteNear, 315, "Incomplete NEAR-BY (\"//\") operator") \
  X(kErrNearQuantity, 316, "Non-numeric quantity in NEAR-BY (\"//\") operator") \
  X(kErrReservedSymbol, 317, "Reserved Symbol") \
  X(kErrIncomplete, 319, "Your search expression is incomplete") \
  X(kErrWordExpected, 320, "Word or Phrase was expected, not") \
  X(kErrEmptyQuery, 321, "Please enter a search expression, or press ESC") \
  X(kErrCorruptDocument, 326, "Probable corrupt document - document aborted") \
  X(kErrCannotCreate, 334, "Cannot create file") \
  X(kErrWriteDiskFull, 335, "Write Error ... Disk probably full") \
  X(kErrOutput, 400, "Error writing output") \
  X(kErrUpdateRequired, 500, "KELM Update required") \
  X(kErrWrongDocumentType, 501, "Document is not of specified type") \
  X(kErrDiskShortage, 502, "UPDATE terminated early due to disk space shortage") \
  X(kErrMaxDocuments, 504, "Maximum documents ... Optimize will free deletions") \
  X(kErrBadParameter, 600, "Unrecognized Command Line Parameter") \
  X(kErrParameterIncomplete, 601, "command line parameter incomplete") \
  X(kErrExpectedEquals, 602, "Expected \"=\" in command line parameter") \
  X(kErrExtraneousParameter, 603, "Extraneous parameter specified") \
  X(kErrSwapExtension, 604, "Do not specify extension in SwapFile name") \
  X(kErrLanguageMissing, 605, "KELM.CFG parameter expected following") \
  X(kErrLanguageUnknown, 606, "Unrecognized keyword in KELM.CFG") \
  X(kErrIndexUpdating, 608, "Index is currently being updated - try later") \
  X(kErrIndexInUse, 609, "Index is currently in use by other users") \
  X(kErrNotExclusive, 614, "Index not available for your exclusive use, or insufficient network rights to index or permits.") \
  X(kErrParamExpected, 645, "KELM.CFG parameter expected following") \
  X(kErrKeyword, 646, "Unrecognized keyword in KELM.CFG") \
  X(kErrExtraneous, 647, "Extraneous parameter in KELM.CFG") \
  X(kErrBadDrive, 648, "Invalid drive in UNDER") \
  X(kErrIndexBusy, 649, "This portion of index currently changing - try again soon") \
  X(kErrConfiguration, 750, "Configuration Failure") \
  X(kErrInstallation, 751, "Installation Failure") \
  X(kErrMemory, 1000, "Insufficient memory") \
  X(kErrBTreeIO, 1002, "B-Tree I/O Error") \
  X(kErrRebuild, 1003, "Rebuild Failure") \
  X(kErrRebuildNotPerformed, 1004, "Rebuild not performed") \
  X(kErrWillNotOpen, 1005, "File will not open, possible security problem") \
  X(kErrTooFewFiles, 1007, "Insufficient files can be opened") \
  X(kErrFailure, 2000, "") \
  X(kErrInternal, 2004, "An Internal Error has occurred. If this reoccurs, contact vendor and quote code") \
  X(kErrCommonWordFile, 2005, "Common Word File KELM.CWD not found") \
  X(kErrTooManyRules, 2007, "Too Many Entries in KELM.CFG") \
  X(kErrUpdateIncomplete, 2008, "Index updates incomplete - index is corrupt") \
  X(kErrIO, 2009, "I/O Error") \
  X(kErrCreateFailure, 2010, "File creation failure (check Config.Sys Files)") \
  X(kErrCannotOpen, 2011, "File cannot be opened") \
  X(kErrSwapDiskFull, 2012, "Disk Full, insufficient space for SwapFile") \
  X(kErrNoIndex, 2016, "No KELM index in directory") \
  X(kErrIxcRead, 2017, "Error reading file KELM.IXC") \
  X(kErrFreeSpace, 2018, "Cannot determine free disk space") \
  X(kErrNotAnIndex, 2019, "Not an KELM index") \
  X(kErrIndexVersion, 2020, "This index was created using a different version of KELM. \n\r\n\r" \
      "Please use the REINDEX utility to adjust the indexes for the version of KELM you are running.") \
  X(kErrNoIndexInPath, 2021, "No KELM index in current directory or search path") \
  X(kErrWrite, 2022, "Disk full or other Write error") \
  X(kErrClose, 2024, "Disk full or other Close error") \
  X(kErrFileCreate, 2025, "File creation failure") \
  X(kErrRead, 2026, "File read failure") \
  X(kErrFlush, 2027, "Disk full or other Flush error") \
  X(kErrErase, 2028, "Error erasing file") \
  X(kErrCorruptIndex, 2029, "Corruption detected in index - use KELM Utilities to reindex") \
  X(kErrDateNotSet, 3000, "System Date has not been set - Please set date")
// clang-format on
