// The update scan's walkers of container files: dBASE tables, ZIP archives,
// binder files, compiled-help files and message files. Each answers whether it took the file (it then hands
// the members over itself); they fill the scanner's container seams.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/files/dos_files.h"
#include "engine/core/strings/short_string.h"
#include "engine/core/files/storage.h"

namespace kelm {

bool Scan_Dbase_Table(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name);
bool Scan_Zip_Archive(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name);
bool Scan_Binder_File(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name);
bool Scan_Chm_File(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name);
bool Scan_Msg_File(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name);
bool Scan_Xml_File(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name);

// The document name of member `member` of the container named `container`:
// container + " (" + member + ")", or, for a container that is itself a
// message attachment ("...   [element]"), its head laid out to a fixed
// width, the "[...]" tail and then the member.
ShortString Scan_Container_Member_Name(std::string_view container, std::string_view member);

// The root storage of a compound file with the extension `extension`
// (upper case, without its dot); nil for other files.
TStgStorage Scan_Open_Storage_File(std::string_view path, std::string_view extension);

}  // namespace kelm
