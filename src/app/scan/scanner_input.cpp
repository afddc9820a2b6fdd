#include "app/scan/scanner_input.h"

#include "app/model/browse_state.h"
#include "app/scan/automatic_scanner.h"

#include <QWidget>

namespace sleevebox {

AutomaticScanner *installScannerInput(
    QWidget &window, const BrowseState &browse, std::function<void(const QString &)> captured)
{
    auto *scanner = new AutomaticScanner(&window, &window);
    const auto follow
        = [scanner, &browse] { scanner->setEnabled(browse.workspace() == CollectionWorkspace::collection); };
    follow();
    QObject::connect(&browse, &BrowseState::changed, scanner, [follow](BrowseState::Member member) {
        if (member == BrowseState::Member::workspace)
            follow();
    });
    QObject::connect(scanner, &AutomaticScanner::captured, scanner,
        [captured = std::move(captured)](const QString &code) { captured(code); });
    return scanner;
}

} // namespace sleevebox
