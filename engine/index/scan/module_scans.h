// The update scan's sources behind outside modules: the documents the
// external access module lists (format 38) and the items of the
// document-management module (when the index folder holds KELM.DMS).
#pragma once

namespace kelm {

// Without the external module the scan stops with error 200.
void Scan_External_Documents();
// Without the document-management module the run's report says so once.
void Scan_Dms_Items();

constexpr char kDmsModuleMissing[] = "DMS: the document-management module KELMDMS is missing - no items indexed";

}  // namespace kelm
