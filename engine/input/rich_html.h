// Rich HTML conversion: a document whose indexing rule carries the "HTML"
// option is converted to an HTML file by the outside HTML export server
// before it is read; the dispatcher then reads that file as raw HTML (50)
// with wide lines. Each conversion writes into a private folder of its own
// (the HTML file and its pictures), which the document's close removes.
#pragma once

#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr char kRichSettingsFileName[] = "kelmrhtm.cfg";
constexpr char kRichServerModuleName[] = "HTMSERV";
constexpr int32_t kRichConversionFailed = 6;  // a server that could not run

// Converts the document at path; true when output names the HTML file.
bool Kvhtml_Convert(const ShortString& path, ShortString& output);
// Deletes the conversion output of the open document (DocumentPath).
void Kvhtml_Delete_Output();
// Whether the server can be had: its module loads and binds (a failure is
// not remembered).
bool Kvhtml_Available();
// The server registers by being installed: nothing to run here.
bool Kvhtml_Register_Server();
// Runs one conversion (native paths); 0 is success.
int32_t Kvhtml_Run_Conversion(const std::string& settings_file, const std::string& input,
                              const std::string& output);
// Close_Instance: lets go of the server module.
void Kvhtml_Unload_Server();

}  // namespace kelm
