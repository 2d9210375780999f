// FTP documents: the sites of the index folder's KELM.FTP, the session and
// connection to one server at a time, and the download of an "FTP://site/path"
// document to a temporary file that is then read like a local file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/strings/short_string.h"
#include "platform/inet/ftp_client.h"

namespace kelm {

constexpr char kFtpSiteFile[] = "KELM.FTP";
constexpr int kFtpMaxSites = 50;

// One "Source n" section of KELM.FTP (widths as the file allows).
struct FtpSite {
  ShortString name;      // 50
  ShortString server;    // "Domain", 50
  ShortString user;      // "UserID", 20
  std::string password;  // 20; never logged
  ShortString root;      // "Root Directory", 50
  uint16_t port = 21;
  std::vector<std::string> rules;  // "Rule 01", "Rule 02", ...
};

// Binds the Internet library (linked here: always succeeds).
bool Ftp_Bind_WinInet();
bool Ftp_Bound();
// Set by the update scan while it walks the sites: a failed download is then
// not retried (the scan fetches only to detect a format).
void Ftp_Set_Scan_Running(bool on);
bool Ftp_Scan_Running();

// Reads the site file (Windows-form path); an earlier table is freed first.
// A file that other users may read holds no usable password: its sites are
// refused (false, no sites) when any of them has one.
bool Ftp_Read_Site_File(std::string_view path);
void Ftp_Free_Sites();
bool Ftp_Sites_Loaded();
const std::vector<FtpSite>& Ftp_Sites();
// 1-based index of the site a document path names, 0 when none.
int Ftp_Site_Index(std::string_view path);

bool Ftp_Connect_Site(std::string_view server, std::string_view user, const std::string& password, uint16_t port);
void Ftp_Disconnect();
// An opaque handle of the open connection (0 when none).
intptr_t Ftp_Connection_Handle();
// Downloads the document to a new temporary file whose name replaces `path`
// (cut to `max_len`); stamp 0 asks the server for the file's time.
bool Ftp_Fetch_Document(ShortString& path, int site, uint32_t stamp, size_t max_len = 255);
// The same download for a look at the file (the scan): the copy is the
// caller's to remove (Path_Temp_File_Remove); no document is opened.
bool Ftp_Download_Copy(ShortString& path, int site, uint32_t stamp, size_t max_len = 255);
std::string Ftp_Last_Response();
// A listing of the open connection for the find exports: the entries of the
// folder of `pattern` ("/pub/*.TXT") whose names match its last part (any
// case). 0 when the connection is not the open one or the listing fails.
intptr_t Ftp_Find_Open(intptr_t connection, std::string_view pattern);
// The next entry of a listing; false at its end or for an unknown handle.
bool Ftp_Find_Next(intptr_t find, plat::FtpEntry* entry);
// Closes a listing, or the connection when given its handle; false for
// any other handle.
bool Ftp_Close_Handle(intptr_t handle);
// Lists a folder of the open connection (absolute, "/" separated).
bool Ftp_List_Folder(const std::string& folder, std::vector<plat::FtpEntry>* entries);
// The logins the last fetch or listing made (0: the open connection served).
long Ftp_Logins();

// The open step for "FTP://" paths: false when the path names a configured
// site whose download failed. `handled` tells whether a site took the path.
bool Ftp_Pre_Open_Step(ShortString& path, bool* handled);

// The remote path of a document of the site: root folder, "/", the rest.
std::string Ftp_Remote_Path(const FtpSite& site, std::string_view path);

}  // namespace kelm
