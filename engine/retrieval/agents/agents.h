// Agents: saved queries that the engine runs again on a schedule against a
// list of indexes, collecting their new hits in a store file each (see
// agent_store.h). The agent list lives in the ini file "KELMagnt.ini" of the
// agent folder (KELM_Multiplex code 109) or, with no folder set, in the
// user's settings store under the engine's key, one section "Agent nn" per
// agent.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/strings/short_string.h"
#include "engine/retrieval/results/query_result_block.h"
#include "platform/win/win_types.h"

namespace kelm {

// TAgentRecord, 1120 bytes as it crosses IA_Edit. Texts NUL-terminated
// within their fields.
//      0 char[50]   Name (an empty name ends the agent list)
//     50 char[200]  Query
//    250 char[200]  DB: index folders, comma-separated
//    450 char[14]   Store: the store file's bare name ("AGENT.AAB")
//    464 char[100]  PathContains   } 412 bytes from 464: the result filter
//    564 char[100]  PathOmits      } in the layout of FileName_Filter
//    664 char[100]  NameLike       }
//    764 char[100]  NameUnlike     }
//    864 3 x int16  DateBefore: year, month, day (all 0 = none)
//    870 3 x int16  DateAfter
//    876 char[20]   LastCheck "mm/dd/yy hh:nn:ss"
//    896 char[10]   Freq: decimal frequency code
//    906 char[200]  Status: outcome of the last evaluation
//   1106 char[10]   New: items found since the store was last shown
//   1116 char[4]    QType: "C" command language, else plain words
constexpr size_t kAgentRecordSize = 1120;
constexpr size_t kAgentName = 0, kAgentNameWidth = 50;
constexpr size_t kAgentQuery = 50, kAgentQueryWidth = 200;
constexpr size_t kAgentDb = 250, kAgentDbWidth = 200;
constexpr size_t kAgentStore = 450, kAgentStoreWidth = 14;
constexpr size_t kAgentPathContains = 464, kAgentPathOmits = 564;
constexpr size_t kAgentNameLike = 664, kAgentNameUnlike = 764, kAgentFilterTextWidth = 100;
constexpr size_t kAgentDateBefore = 864, kAgentDateAfter = 870;
constexpr size_t kAgentLastCheck = 876, kAgentLastCheckWidth = 20;
constexpr size_t kAgentFreq = 896, kAgentFreqWidth = 10;
constexpr size_t kAgentStatus = 906, kAgentStatusWidth = 200;
constexpr size_t kAgentNew = 1106, kAgentNewWidth = 10;
constexpr size_t kAgentQType = 1116, kAgentQTypeWidth = 4;
constexpr size_t kAgentFilterBlock = kAgentPathContains;
static_assert(kAgentQType + kAgentQTypeWidth == kAgentRecordSize);
static_assert(kAgentLastCheck - kAgentFilterBlock == 412);

constexpr size_t kAgentsMax = 100;
constexpr size_t kAgentDeletesMax = 4000;
constexpr char kAgentListFile[] = "KELMagnt.ini";
constexpr char kAgentStoreSubFolder[] = "KELM Agent\\";
constexpr char kAgentUnchangedText[] = "KELM Index unchanged";
// The class of the progress window of an agent's find.
constexpr char kAgentWindowClass[] = "KELM-INTELLIGENT-AGENT2";

using TAgent = std::array<uint8_t, kAgentRecordSize>;

// Local civil time in seconds since 1970-01-01 00:00:00 (no time zone).
using AgentTime = int64_t;

// The interval of a frequency code in seconds; false when it has none (6
// never, and the codes without an entry: 5 and those outside 0..9).
bool Agent_Freq_Interval(int32_t freq, int64_t* seconds);
// Whether an agent last checked at `last` is due at `now`: more time than
// its interval has passed.
bool Agent_Is_Due(int32_t freq, AgentTime last, AgentTime now);
// "mm/dd/yy hh:nn:ss" read back (two-digit years 00..79 are 2000..2079,
// 80..99 are 1980..1999; a four-digit year is taken as it is); false when it
// is not such a text.
bool Agent_Parse_Time(std::string_view text, AgentTime* out);
ShortString Agent_Format_Time(AgentTime t);
AgentTime Agent_Now();
// The date-time of the interface: days since 1899-12-30, the fraction the time.
double Agent_To_Date_Time(AgentTime t);

// Operations of the instance close.
void Agent_Table_Free();
void Agent_Del_List_Free();

// ---- The exports' work (engine/api/agent_exports.cpp frames them) ----

void Agent_Api_Load();
void Agent_Api_Save();
int16_t Agent_Api_Count();
void Agent_Api_Edit(int32_t agent, std::string_view command, uint8_t* record);
int16_t Agent_Api_Store_Size(int32_t agent);
int16_t Agent_Api_Evaluate(int32_t agent);
void Agent_Api_Next_Due(int16_t* agent, double* due);
int16_t Agent_Api_Activate(int32_t agent, plat::HWND progress_window, TQRB* qrb, char* db_list_out);
void Agent_Api_Save_Store_With_Dels();
int32_t Agent_Api_List_For_Del(int32_t record, int16_t mode);

}  // namespace kelm
