#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace sleevebox {

class AutomaticScanner;
class BrowseState;

// The main window's hand-held scanner: listens while the collection
// workspace is shown and hands each code to `captured` (the scan entry).
// The scanner is owned by the window.
AutomaticScanner *installScannerInput(
    QWidget &window, const BrowseState &browse, std::function<void(const QString &)> captured);

} // namespace sleevebox
