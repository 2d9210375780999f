// The update scan's SQL source: when the index folder holds KELM.SQL, the
// records of every data source the SQL module lists are queued as documents
// of format 45 under the module's record references.
#pragma once

namespace kelm {

// Errors of the module (and a missing module) are reported as "SQL Error: "
// and the module's text, to the host and as engine error 200.
void Scan_Sql_Sources();

}  // namespace kelm
