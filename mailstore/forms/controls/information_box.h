// The information and error boxes of the library's dialogs, with a seam
// through which tests answer them.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace kelm::forms {

// Shows text (Windows-1252; "\r" and "\r\n" break lines) with an OK button.
void ShowInformation(QWidget* owner, const std::string& text);
void ShowError(QWidget* owner, const std::string& text);

// Tests see every box here in place of the modal one (error boxes with
// "error: " in front); an empty function restores the boxes.
void SetBoxesForTests(std::function<void(const std::string& text)> box);

}  // namespace kelm::forms
