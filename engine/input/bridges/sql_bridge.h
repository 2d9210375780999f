// The bridge to the SQL module KELMSQL: records of the data sources named in
// an index folder's KELM.SQL are documents of format 45, listed, opened and
// read through the module. The module is loaded from the "SQL" subfolder of
// the engine's folder when it is there, else from the engine's folder, bound
// by its entry-point names (one of the nine the engine calls missing and the
// module counts as not loaded), and kept per instance until the database
// closes or the instance does.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/config/format_registry.h"
#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr TDocumentFormat kFmtSql = 45;
constexpr int32_t kSqlRecordSize = 32000;  // the size the scan gives every record

// True when the bridge is open or could be opened now (index folder: the one
// passed to the module; empty means the current index folder).
bool Sql_Bridge_Ensure(std::string_view index_folder = {});
bool Sql_Bridge_Is_Open();
// Opens the record named by the reference (the document path): DocumentSize,
// AbsolutePosition and the record's stamp (ExtraPosition and
// DocumentTimeStamp) as the module gives them.
bool Sql_Open_Record(const ShortString& reference);
// The reader of format 45.
void Sql_Next_Char();
void Sql_Close_Record();
// The listing: the first data source of the index folder, then its records
// (first: true for the first) and the next data source. The texts are cut to
// `max_length`.
bool Sql_Bridge_First_Source(std::string_view index_folder);
bool Sql_Bridge_Scan_Next(bool first, ShortString& reference, int32_t& stamp, size_t max_length = 255);
bool Sql_Bridge_Done_Next(ShortString& name, size_t max_length = 255);
// "SQL Driver not loaded" while the bridge is not open; else the module's
// last error text, empty when it has none.
ShortString Sql_Bridge_Last_Error();
// Shuts the module's bridge down and unloads it (nothing when not open).
void Sql_Bridge_Shut_Down();

}  // namespace kelm
