// Where the stores' mail lives and the seeds of their index folders. The
// user's choice is kept in the settings store and in each index's KELM.MAL;
// nothing here shows a window (the main window asks, this keeps).
#pragma once

#include <string>
#include <vector>

namespace kelm {

// One seeding instruction: the file of the index folder and its resource.
// A file read only when the index is created (the common words) does not by
// its absence make a built index need building again.
struct TIndexFile {
  const char* file;
  const char* resource;
  bool needed_by_index = true;
};

// What the user chose as a store's mail: .pst/.ost files (Outlook) or the
// store folder (Outlook Express). Empty: not chosen.
struct TMailLocation {
  std::vector<std::string> files;
  std::string folder;
};

// Writes each missing file of the table from its resource; needs_building
// is set when a file the index needs was missing or the folder has no
// KELM.IXC. False when a
// write failed.
bool SeedIndexFiles(const std::string& folder, const std::vector<TIndexFile>& table, bool& needs_building);

// One store as the mail-locations window shows it.
struct TStoreLocation {
  std::string store;         // kOutlookStore or kOutlookExpressStore
  std::string caption;       // "Outlook Emails", ...
  std::string index_folder;  // native, ending in "/"
  TMailLocation location;    // in: the kept one, else what was found; out: the choice
  bool found = false;        // the location came from looking, not from the settings
};

class TMailLocations {
 public:
  // The seeds of a store's index folder.
  static const std::vector<TIndexFile>& Seeds(const std::string& store);
  // SeedIndexFiles with the store's own seeds.
  static bool SeedIndexFolder(const std::string& store, const std::string& folder, bool& needs_building);
  static TMailLocation Stored(const std::string& store);
  // Keeps the location in the settings store and in the index's KELM.MAL
  // (seeded first when missing); false when a name cannot be kept or a
  // write failed.
  static bool Save(const std::string& store, const std::string& index_folder, const TMailLocation& location);
  // Looks for a store's mail under a folder (the home folder when empty):
  // .pst and .ost files for Outlook, the first folder holding "Folders.dbx"
  // for Outlook Express, in any case of letters. Hidden folders are passed
  // over and the walk is bounded, so a large home folder cannot stall the
  // first start.
  static TMailLocation Found(const std::string& store, const std::string& under = {});
  // Makes the seeds' resources readable (they live in a static library).
  static void InitResources();
  // The mail store a message of the index was read from, as the user can
  // find it: the store's file or folder and whether it is missing or cannot
  // be read. location is the message's stored name ("OE5: Inbox - ..."),
  // mail_folder its folder in the store; empty when no location is kept.
  static std::string DescribeStoreOf(const std::string& location, const std::string& mail_folder);
};

}  // namespace kelm
