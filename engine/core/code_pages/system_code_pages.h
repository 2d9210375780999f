// The system's code pages and what an instance takes from them: the ANSI code
// page it records at its start, the OEM-to-ANSI table of another OEM code
// page, and the OEM conversion of texts.
#pragma once

#include <string_view>

#include "engine/core/code_pages/code_page_casing.h"
#include "engine/core/strings/short_string.h"

namespace kelm {

// The code pages the system reports: those of the user's locale
// (platform/win/code_pages.h), each replaced by the machine settings' value
// "ACP" or "OEMCP" of key SYSTEM\CurrentControlSet\Control\Nls\CodePage when
// it is set. An ANSI page must be a Windows ANSI code page
// (Cp_Is_Ansi_Code_Page), an OEM page one the conversions know.
struct SystemCodePages {
  int ansi = kCp1252;
  int oem = kCp437;
};
SystemCodePages Sys_Code_Pages();
// Process-wide override of the settings (tests); 0, 0 reads the settings again.
void Sys_Set_Code_Pages(int ansi, int oem);

// Instance start: records the ANSI code page and, for an OEM code page other
// than 437, rebuilds the two tables from the system's conversions.
void Chr_Init_Code_Pages();

// OEM (437) text to the ANSI code page.
ShortString Str_Oem_To_Ansi(std::string_view s);
ShortString Str_From_Oem(std::string_view s, bool convert);

}  // namespace kelm
