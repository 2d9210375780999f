// The library's exported dialogs. Nothing is thrown out of them: a failure
// leaves the dialog unshown (or the settings file unwritten) and says why on
// the standard error.
#include <cstdio>
#include <exception>
#include <string>

#include "include/kelmu632.h"
#include "mailstore/forms/stores/library_form.h"
#include "mailstore/forms/stores/mail_config_form.h"
#include "mailstore/forms/stores/rich_html_form.h"
#include "mailstore/config/rich_html_settings.h"

namespace {

namespace forms = kelm::forms;
namespace mail = kelm::mail;

constexpr int16_t kShowDialog = 1;
constexpr int16_t kWriteSettings = 2;

void Report(const char* what, const char* why) { std::fprintf(stderr, "KELMU632: %s: %s\n", what, why); }

// Writes the settings file with the settings the dialog would load, without
// any widget: the engine asks for it from processes without a user interface.
void WriteSettingsFile() {
  const std::string path = mail::RichHtmlFilePath(mail::RichHtmlHomeFolder());
  const int err = mail::SaveSettingsToFile(path, mail::LoadRichHtmlSettings(path));
  if (err != 0) Report(path.c_str(), ("not written (error " + std::to_string(err) + ")").c_str());
}

}  // namespace

extern "C" {

KELMU_API void Configure_Mail(void* application, void* screen) {
  try {
    forms::RunExportedForm(application, screen, [] { return new forms::TConfig; });
  } catch (const std::exception& e) {
    Report("Configure_Mail", e.what());
  } catch (...) {
    Report("Configure_Mail", "failed");
  }
}

KELMU_API void WYSHTML(int16_t mode, const unsigned char* home_folder, void* application, void* screen) {
  try {
    mail::SetRichHtmlHomeFolder(
        home_folder ? std::string(reinterpret_cast<const char*>(home_folder) + 1, home_folder[0]) : std::string());
    if (mode == kShowDialog) {
      forms::RunExportedForm(application, screen, [] { return new forms::TKVHTMLForm; });
    } else if (mode == kWriteSettings) {
      WriteSettingsFile();
    }
  } catch (const std::exception& e) {
    Report("WYSHTML", e.what());
  } catch (...) {
    Report("WYSHTML", "failed");
  }
}

}  // extern "C"
