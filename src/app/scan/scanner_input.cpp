#include "app/scan/scanner_input.h"

#include "app/model/browse_state.h"
#include "app/model/scan_session.h"
#include "app/model/scanner_input.h"
#include "app/scan/automatic_scanner.h"

#include <QEvent>
#include <QLineEdit>
#include <QTimer>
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

RefusedCodeSelection::RefusedCodeSelection(QLineEdit &field)
    : QObject(&field)
    , m_field(field)
{
    field.installEventFilter(this);
    // Typing over the selection, or the code being taken, ends it.
    connect(&field, &QLineEdit::textChanged, this, [this] { setRefused(false); });
}

RefusedCodeSelection &RefusedCodeSelection::of(QLineEdit &field)
{
    if (auto *existing = field.findChild<RefusedCodeSelection *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new RefusedCodeSelection(field);
}

void RefusedCodeSelection::refused()
{
    if (m_field.text().isEmpty())
        return;
    setRefused(true);
    m_field.selectAll();
}

void RefusedCodeSelection::setRefused(bool refused)
{
    if (m_refused == refused)
        return;
    m_refused = refused;
    Q_EMIT refusedChanged(refused);
}

bool RefusedCodeSelection::eventFilter(QObject *watched, QEvent *event)
{
    // Losing the focus clears a line edit's selection; it comes back with the focus.
    if (watched == &m_field && event->type() == QEvent::FocusIn && m_refused)
        m_field.selectAll();
    return QObject::eventFilter(watched, event);
}

void focusScannerField(QLineEdit &field)
{
    if (field.hasFocus())
        return;
    // A turn later, so that a sheet being closed has let go of the window.
    QTimer::singleShot(0, &field, [&field] { field.setFocus(Qt::OtherFocusReason); });
}

void submitScannerField(ScanSession &scan, QLineEdit &field)
{
    scan.submitScan();
    if (!scan.scannerInput().text().isEmpty())
        RefusedCodeSelection::of(field).refused();
}

} // namespace sleevebox
