// Web documents: a document named by an http: or https: address is fetched
// into a temporary file before it is opened; the file then stands for the
// document and is deleted at close. The fetch goes through the maker's
// web-fetch module KELMPDR when it is present, else through our own web
// client with the index folder's settings file KELMPDR.CFG (credentials,
// proxy, a form posted first, user agent, change detection).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr char kWebSettingsFileName[] = "KELMPDR.CFG";
constexpr char kWebDefaultUserAgent[] = "KELM Indexing/Retrieval Engine";
constexpr size_t kWebReadBytes = 32000;  // the page is written and summed in reads of this size

// KELMPDR.CFG: one "KEY = value" a line; keys upper-cased; blanks before the
// key and before the value ignored; a line without "=", or whose value cannot
// be read as its key requires (too long, not a number), is ignored.
//   USERNAME (60), PASSWORD (60, base64), PROXY SERVER (60), PROXY ENABLED
//   (number), ALWAYS USE CHECKSUM, IGNORE CHECKSUM REGION (Cfg_Bool),
//   IGNORE CHECKSUM START, IGNORE CHECKSUM END, POST DATA, POST URL,
//   USERAGENT (128), COOKIES ALLOWED (number).
struct WebSettings {
  std::string user, password;  // password decoded
  std::string proxy;           // only when PROXY ENABLED is non-zero
  bool always_checksum = false;
  bool ignore_region = false;
  std::string ignore_start, ignore_end;
  std::string post_data, post_url;
  std::string user_agent = kWebDefaultUserAgent;
  bool cookies_allowed = false;
  // The file held a password but other users may read it: it is not used.
  bool password_refused = false;
};

// "1" or "TRUE" in any case.
bool Cfg_Bool(std::string_view text);

// Reads the settings text (the file's bytes). `private_file`: no other user
// may read the file; a password from any other file is refused.
WebSettings Web_Parse_Settings(std::string_view text, bool private_file);

// The page checksum, accumulated over the reads of one page.
struct PageChecksum {
  uint32_t sum = 0;
  uint32_t count = 0;  // bytes summed so far
};
// Adds one read of the page: each byte shifted left by 4 * (n mod 6), n
// counting the bytes summed from 1; with the ignore region on, from a start
// text to the end of an end text that follows it within this read nothing is
// summed.
void Http_Page_Checksum(PageChecksum& c, const unsigned char* data, size_t length, const WebSettings& settings);

// Fetches the document: on success path and DocumentPath name the temporary
// file, which is the document's delete-at-close file, and the document's
// time stamp is set.
bool Http_Fetch_Document(ShortString& path);
bool Http_Load_Spider(ShortString& path);    // through the web-fetch module
bool Http_Fetch_WinInet(ShortString& path);  // through our web client
bool Http_Bind_WinInet();
void Http_Unload_Spider();  // Close_Instance
void Http_Close_WinInet();

// The pre-open step of the dispatcher for web addresses.
bool Web_Pre_Open_Step(ShortString& path);

// Test seams: the limits of a fetch (time-outs in seconds, size in bytes)
// and a certificate file trusted in place of the system's. Zero or empty
// restores the default.
void Web_Set_Limits_For_Testing(long stall_seconds, long total_seconds, int64_t max_bytes);
void Web_Set_Ca_File_For_Testing(const std::string& native_path);

}  // namespace kelm
