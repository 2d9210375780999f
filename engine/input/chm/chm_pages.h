// Compiled-help (CHM) files, page by page. Each HTML page inside a CHM file
// is a document of its own, named "<file>.CHM (<inner path>)", where the
// inner path joins the storages (folders) from the top with "/" and ends with
// the page's name ("topics/intro.htm"). A page is read from a temporary copy
// whose links into the file are rewritten (chm_links.h).
//
// The file's directory (chm_directory.h) gives a flat list of objects, whose
// bytes chmlib reads; the storages are the folders of their paths. Storages whose names begin with "#" or "$" hold the
// file's own tables and are never walked; chmlib's "::" objects (the file's
// data spaces) are no storage's elements. chmlib is an old C parser that a
// damaged file can crash: a file's open and all its pages are tried once in a
// helper process first, and a file or page that failed there is not read here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/strings/short_string.h"

namespace kelm {

// One stream of a compiled-help file.
struct TChmStream {
  std::string path;     // inner path, as the file spells it
  uint64_t size = 0;    // bytes
};

class TChmFile;  // an open compiled-help file (chmlib's handle)

// The top storage of an open CHM file: its streams, walked from the top, in
// the file's order; the file stays open (read, deny write) while it lives.
struct TChmStorage {
  std::shared_ptr<TChmFile> file;
  std::vector<TChmStream> streams;
  uint32_t dos_time = 0;  // the CHM file's own age
};

// The storage component: chmlib needs none, so its creation always succeeds;
// kept so that the callers read as the storage calls do.
struct TChmComponent {};
bool Chm_Create_Storage(TChmComponent* component);

// Opens the CHM file `path` (engine form) read-only, deny write. 0 and the top
// storage; otherwise a Windows file code (2, 3, 5, 32 ...), or 13 (invalid
// data) for a file that chmlib cannot read as compiled help.
int Chm_Open_Storage(const TChmComponent& component, std::string_view path, TChmStorage* top);

// Appends the page names of the HTML streams (extension .HTM or .HTML, any
// case) to `pages`: path + " (" + inner path + ")". Names longer than a short
// string, or with control characters, are left out. Returns the number of
// entries in the list.
int32_t Chm_List_Pages(std::string_view path, std::vector<ShortString>& pages, const TChmStorage& top);

// The inner paths of all streams of the file, whatever their extension.
std::vector<std::string> Chm_List_Streams(const TChmStorage& top);

// Splits a page name into the CHM file's path and the inner path. The name is
// split at the "(" of the first ".CHM (" (a folder of the path may hold
// parentheses of its own), the blank before it not part of the file's path;
// false when there is none, when it is the name's first character, or when
// nothing stands between it and the closing ")".
bool Chm_Split_Path(std::string_view name, ShortString* chm_path, ShortString* inner_path);

// The page's time stamp (the CHM file's age as a DOS date-time) and size.
bool Chm_Page_Time_And_Size(std::string_view name, int32_t* time, int32_t* size);
// The same on an open file (the scanner's walk opens it once).
bool Chm_Page_Time_And_Size(const TChmStorage& top, std::string_view inner_path, int32_t* time, int32_t* size);

// Copies the page `name` to the file `target` (engine form; created or
// truncated), every tag passed through Chm_Rewrite_Links, and dates the copy
// with the CHM file's age. False when the page cannot be had or written.
bool Chm_Extract_Page(const ShortString& name, const ShortString& target);

// How many helper trials this instance has run (one per file and change).
int Chm_Trials_Run();

}  // namespace kelm
