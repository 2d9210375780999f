/*
 * Builds the button row; the buttons belong to the dialog at once, the row only when the caller
 * adds it to a layout.
 */
#include "mailstore/forms/controls/dialog_buttons.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace kelm::forms {

DialogButtons MakeOkCancelRow(QWidget* dialog, const char* ok_name, const char* cancel_name) {
  DialogButtons b;
  b.ok = new QPushButton(QStringLiteral("&OK"), dialog);
  b.ok->setObjectName(QString::fromLatin1(ok_name));
  b.ok->setDefault(true);
  b.cancel = new QPushButton(QStringLiteral("&Cancel"), dialog);
  b.cancel->setObjectName(QString::fromLatin1(cancel_name));
  // Otherwise Cancel would become the default button, the one Enter presses, whenever it had the
  // focus.
  b.cancel->setAutoDefault(false);
  b.row = new QHBoxLayout;
  b.row->addStretch();
  b.row->addWidget(b.ok);
  b.row->addWidget(b.cancel);
  return b;
}

}  // namespace kelm::forms
