// The open database (stand-in: what Close_Instance and the fatal path ask and
// call; the database module replaces this file).
#pragma once

namespace kelm {

bool Db_Is_Open();
// The work of Close_Database.
void Database_Close();

}  // namespace kelm
