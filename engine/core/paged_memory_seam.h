// The calls the instance model and KELM_Multiplex make on paged memory. They
// are weak stand-ins (defined in instances.cpp) that the paged-memory module's
// own definitions, with these exact signatures in namespace kelm, replace.
#pragma once

#include <cstdint>

namespace kelm {

void Vm_Init();            // Init_Instance: marks every block free
void Vm_Check_Freed();     // Close_Instance: internal error HrVm-01 for a block in use
int32_t Vm_Blocks_In_Use();  // KELM_Multiplex code 9

}  // namespace kelm
