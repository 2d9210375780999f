// KELMemail: the search program of KELM:email.search.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/search/main_form.h"
#include "app/search/version_text.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf(
          "Usage: KELMemail [/MSO | /MSOE]\n"
          "\n"
          "Searches the mail that KELM:email.search has indexed. /MSO selects the\n"
          "Outlook index, /MSOE the Outlook Express index. At the first start the\n"
          "program asks where the mail lives and offers to index it.\n");
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("KELMemail %s\n", kelm::ProgramVersion());
      return 0;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("KELM:email.search");
  kelm::TKELMemailMainForm::Options options;
  for (int i = 1; i < argc; ++i) options.arguments.emplace_back(argv[i]);
  kelm::TKELMemailMainForm form(std::move(options));
  form.resize(1000, 700);
  form.FormCreate();
  return app.exec();
}
