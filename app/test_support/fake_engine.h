// A stand-in for libKELM632.so with the exports the programs import, for
// component tests: the index, the finds and the host messages of an index
// run are scripted, and every call is logged with the instance that was
// current when it came.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelm::fake {

struct Annotation {
  int32_t line = 1, column = 0;
  uint8_t kind = 0;
  std::string picture, text1, text2, note;
};

struct Document {
  int32_t number = 0;
  std::string location, title;
  int32_t words = 100, hits = 1, phrased = 1, relevance = 50;
  int16_t format = 2;
  std::vector<std::string> lines;  // display lines (in-band bytes included)
  uint32_t file_date = 0, document_date = 0, indexed_date = 0;
  int32_t size = 0;
  std::string full_name;
  std::vector<Annotation> annotations;
};

struct HostMessage {
  char kind;
  std::string data;  // the block's bytes after the kind
};

struct Script {
  std::vector<Document> documents;
  // A query (as the engine receives it) and the documents it finds, one
  // reference each; a query not listed finds nothing.
  std::map<std::string, std::vector<int32_t>> finds;
  // An export's name and the error text it answers with.
  std::map<std::string, std::string> errors;
  // What ZUD_Function sends to the instance's host window, in order.
  std::vector<HostMessage> run_messages;
  // An export whose call reports a fatal error through the error callback.
  std::string fatal_on;
  // Init_Instance takes a slot and then fails with this text.
  std::string init_error_after_slot;
  int16_t language = 0;
};

Script& GetScript();
// Forgets the script, the instances and the log.
void Reset();

// Lines "[instance] Export arguments".
std::vector<std::string> Log();
void ClearLog();
// Log lines of one export, in order.
std::vector<std::string> Calls(const std::string& name);

int16_t CurrentInstance();
int LiveInstances();
// The last filter block given to FileName_Filter (412 bytes).
std::string LastFilterBlock();
// Number of entries in the current instance's result list.
int32_t CurrentListCount();

}  // namespace kelm::fake
