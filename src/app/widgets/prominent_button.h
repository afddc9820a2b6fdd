#pragma once

class QPushButton;

namespace sleevebox {

// The one emphasised action of a panel or sheet. Never a dialog's default
// button: Return in a scanner or search field must not press it as well.
void markProminent(QPushButton *button);

} // namespace sleevebox
