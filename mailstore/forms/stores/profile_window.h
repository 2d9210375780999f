// The profile entry: a dialog built at run time from a store's profile fields
// that asks for the profile of the material being filed, and the profile text
// made from the answers.
#pragma once

#include <QDialog>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kelm::forms {

// Input controls the window holds at most; fields beyond them are not asked
// and leave nothing in the profile text.
constexpr int kMaxProfileFields = 101;
// The buffer the drop bar hands in.
constexpr size_t kProfileBufferSize = 4096;

// One answered field: its label, kind letter and the answer (engine text).
struct TProfileAnswer {
  std::string label;
  char kind = 0;
  std::string text;
};

// The profile text into buffer (size bytes, NUL-terminated): for each field
// the label padded with blanks, or cut, to one more than the longest label,
// the answer and two CR LF; after the last one more CR LF. A long text (kind
// L) is copied up to what leaves 11 bytes; every other piece only when it
// fits with 10 to spare, else it is left out. size 0 writes nothing.
void BuildProfileText(const std::vector<TProfileAnswer>& answers, char* buffer, size_t size);

class TProfileWindow : public QDialog {
 public:
  // Builds the controls for store's fields (the store's sequence counter
  // moves on for an N+ field).
  TProfileWindow(QWidget* owner, int store);
  ~TProfileWindow() override;

  // Enables OK when every mandatory field is filled and every date and
  // number field holds a date or a number (or nothing).
  void update_buttons();
  // The answers as the controls hold them, in field order.
  std::vector<TProfileAnswer> Answers() const;

  int store() const { return store_; }
  // The input control of field i (0-based), or null.
  QWidget* Control(int i) const;
  int ControlCount() const { return static_cast<int>(controls_.size()); }
  // The label widget of field i.
  QLabel* FieldLabel(int i) const;
  int LongestLabel() const { return longest_; }

  QFrame* CatProfBevel1;
  QLabel* Label1;
  QLineEdit* Edit1;
  QFrame* CatProfBevel2;
  QPushButton* btn_ok;
  QPushButton* btn_cancel;

 private:
  struct Field {
    QWidget* control = nullptr;
    QLabel* label = nullptr;
    std::string label_text;
    char kind = 0;
    bool mandatory = false;
  };
  int store_;
  int longest_ = 0;
  std::vector<Field> controls_;
};

// Asks for store's profile: true with the profile text in buffer (size
// bytes), false when cancelled. A store without fields gives true and an
// empty text at once.
bool ShowProfileDialog(int store, char* buffer, size_t size);

// Tests act in place of the user: given the window just before it would be
// shown, the dialog's result (QDialog::Accepted or Rejected). An empty
// function restores the modal run.
using ProfileRunner = std::function<int(TProfileWindow& window)>;
void SetProfileRunnerForTests(ProfileRunner runner);

}  // namespace kelm::forms
