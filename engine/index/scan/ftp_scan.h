// The update scan's walk of the FTP sites of KELM.FTP.
#pragma once

namespace kelm {

void Scan_Ftp_Sites();

}  // namespace kelm
