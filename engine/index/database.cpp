// Stand-in until the database module lands: no database is ever open.
#include "engine/index/database.h"

namespace kelm {

bool Db_Is_Open() { return false; }
void Database_Close() {}

}  // namespace kelm
