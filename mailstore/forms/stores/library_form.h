// How the library's exported dialogs run: modally on the caller's thread,
// under the caller's application and screen objects when it hands over both,
// else under the library's own. With Qt shared by the process the caller's
// application is the process's QApplication; the library's own is the one
// already there or, in a process without one (a plain C host), one made for
// the run and dropped after it.
#pragma once

#include <functional>
#include <memory>

class QApplication;
class QDialog;

namespace kelm::forms {

// The application and screen objects the library works under; opaque to it
// beyond the check that the application is the process's own.
struct TLibraryObjects {
  void* application = nullptr;
  void* screen = nullptr;
};

// The objects the library works under now (empty while no dialog runs under
// the caller's).
TLibraryObjects LibraryObjects();

// The library's own application for one run: the process's when it has one,
// else one made here and dropped with this object; none when the process has
// no screen to show widgets on (no display answers).
class LibraryApplication {
 public:
  LibraryApplication();
  ~LibraryApplication();
  // Whether there is an application to run widgets under.
  bool ready() const;
  LibraryApplication(const LibraryApplication&) = delete;
  LibraryApplication& operator=(const LibraryApplication&) = delete;

 private:
  int argc_ = 1;
  char name_[9] = "KELMU632";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

using FormClass = std::function<QDialog*()>;

// False when either caller object is null, or the application is not this
// process's (a pointer from elsewhere is never used). Else the caller's
// objects become the library's (the former ones go to *saved), the form is
// made and, with show set, run modally; true.
bool RunLibraryForm(void* application, void* screen, const FormClass& form_class, bool show,
                    TLibraryObjects* saved, QDialog** form);
// Frees the form and puts the library's former objects back.
void RestoreLibraryForm(const TLibraryObjects& saved, QDialog* form);

// An exported dialog's whole run: under the caller's objects when
// RunLibraryForm takes them, else without owner under the library's own
// application (made for the run when the process has none). The dialog is
// freed afterwards. Returns its result, or -1 when no dialog can run: on this
// thread (another thread owns the process's application) or for want of a
// screen.
int RunExportedForm(void* application, void* screen, const FormClass& form_class);

}  // namespace kelm::forms
