// Option keywords: the interpreter of option files (DEF files), of the saved
// options KELM.SET and of single option strings, placeholder expansion, the
// writer of KELM.SET and the work of Def_Settings and Set_DLL_Option.
//
// Words come from the word splitter: upper-cased unless quoted, "=" a word of
// its own. The first error of a call wins and sets the error flag, after
// which the splitter yields nothing, so the rest of a file has no effect.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/strings/short_string.h"

namespace kelm {

// The option values of the current instance. The audit user is the engine
// setting audit_uid (engine_settings.h); the annotation drive and the
// close-index document limit are the index configuration's.
struct TDefOptions {
  ShortString dir_constraint;  // a full path
  int32_t print_limit = 0;
  bool dda = true, syn_edit = true, saved_edit = true, annotate = true, copy = true, dir_select = true,
       cat_edit = true, print = true, tsr = true, concept_edit = true, graph_pop = true, paste = true,
       customization = true;
  bool audit_on = false;
  ShortString audit_file;
  bool audit_errors = false, audit_queries = false, audit_results = false, audit_browses = false,
       audit_activates = false, audit_annotates = false, audit_starts = false, audit_loads = false,
       audit_databases = false;
  bool enforce_security_visibility = false;
  bool auto_synonyms = true;
  bool auto_conflate = false;
  ShortString synonym_file, saved_query_file, database_folder;
  ShortString swap_folder;  // ends in "\"
  ShortString def_file;     // DEF= (always refused, so it stays empty)
  ShortString current_def_file;
};

// Criteria for the document filter and companion images, kept here until
// their modules take them over.
struct TOptionFilterCriteria {
  ShortString path_contains, path_omits, name_like, name_unlike;  // at most 100
  int32_t dated_before = 0, dated_after = 0;                      // DOS date-time, 0 = no limit
  bool active = false;
  std::vector<ShortString> image_extensions;  // GRAPHTYPE=EXTERNAL additions
};

TDefOptions& Def_Options();
TOptionFilterCriteria& Def_Filter_Criteria();

// The next word of a source; empty at its end.
class TLineSource {
 public:
  virtual ~TLineSource() = default;
  virtual ShortString Next() = 0;
};

void Def_Interpret(TLineSource& source, bool in_file = true);
void Def_Process_File(std::string_view path);           // with placeholder expansion
void Def_Process_Settings_File(std::string_view path);  // without
void Def_Process_Option(std::string_view option);
void Opt_Save_Settings();
ShortString Def_Expand_Placeholders(std::string_view line, size_t max_length);
// yymmdd or yyyymmdd as the DOS date-time of that day; 0 when impossible.
int32_t Def_Date_Value(std::string_view text);

// Option AUDITSTARTS: START and STOP entries at instance start and close.
bool Def_Audit_Starts();

// Def_Settings' work on its 806-byte record.
void Def_Settings_Record(unsigned char* record);

}  // namespace kelm
