/*
 * Checks both halves of the failure wording: folder names put back in the system's spelling, and
 * the sentences chosen for an unreadable mail store as against another failure. Whole strings are
 * compared, so blank lines and punctuation count as well.
 */
#include "app/components/run_failure_text.h"

#include <gtest/gtest.h>

namespace kelm {
namespace {

TEST(RunFailureText, FoldersAreNamedAsTheSystemWritesThem) {
  // The mixed case can only come from this list, as the first two engine texts are all upper case
  // in their paths.
  const std::vector<std::string> folders = {"/home/ann/.local/share/KELMemail.search/Outlook/"};
  const struct {
    const char* engine;
    const char* want;
  } kCases[] = {
      {"of C:\\HOME\\ANN\\.LOCAL\\SHARE\\KELMEMAIL.SEARCH\\OUTLOOK\\KELM.MAL are not set up",
       "of /home/ann/.local/share/KELMemail.search/Outlook/KELM.MAL are not set up"},
      {"reindex: /HOME/ANN/.LOCAL/SHARE/KELMEMAIL.SEARCH/OUTLOOK\\KELM.IXB Rc=255",
       "reindex: /home/ann/.local/share/KELMemail.search/Outlook/KELM.IXB Rc=255"},
      {"in /home/ann/.local/share/KELMemail.search/Outlook/KELM.IXB", "in /home/ann/.local/share/KELMemail.search/Outlook/KELM.IXB"},
      {"C:\\OTHER\\KELM.MAL stays", "C:\\OTHER\\KELM.MAL stays"},
  };
  for (const auto& c : kCases) EXPECT_EQ(NativeFolderNames(c.engine, folders), c.want) << c.engine;
}

TEST(RunFailureText, AStoreThatCannotBeReadIsSaidInWords) {
  // Holds all three phrases that StoreUnread looks for, two of them in lower case; one would be
  // enough.
  const std::string engine =
      "Nothing could be indexed - E-Mail: no mail folder could be opened (the mail systems of KELM.MAL are not set "
      "up or failed to log on): /home/ann/x/KELM.MAL";
  EXPECT_EQ(RunFailureText("Outlook Emails", engine),
            "The index of Outlook Emails was not updated: its mail store cannot be read. Check where the mail is with "
            "Mail Locations on the Tools menu of KELM:email.search, then update the index again.\n\n" + engine);
  // None of the phrases occurs here, so the general sentence is used, without the advice about
  // Mail Locations.
  EXPECT_EQ(RunFailureText("Outlook Emails", "Disk full"), "The index of Outlook Emails was not updated.\n\nDisk full");
  EXPECT_EQ(RunFailureMark(engine), "Not updated: its mail store cannot be read");
  EXPECT_EQ(RunFailureMark("Disk full"), "Not updated: the last update failed");
}

}  // namespace
}  // namespace kelm
