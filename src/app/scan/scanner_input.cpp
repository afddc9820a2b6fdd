/*
 * Carries barcode input from a window's key presses to whoever handles the code. A window-level
 * scanner is switched on and off with the workspace, and its finished codes go to the handler for
 * that workspace. A refused code stays selected in its line edit, so the next scan replaces it.
 * While a hold is active, scanner keys meant for the window are queued, and ending the hold
 * replays them into the field in order.
 */
#include "app/scan/scanner_input.h"

#include "app/browser/browse_state.h"
#include "app/model/scanner_input.h"
#include "app/scan/automatic_scanner.h"
#include "app/scan/scan_session.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

namespace sleevebox {

AutomaticScanner *installScannerInput(
    QWidget &window, const BrowseState &browse, std::function<void(const QString &)> captured)
{
    // The empty second handler keeps the scanner off in the boxes workspace.
    return installScannerInput(window, browse, std::move(captured), {});
}

AutomaticScanner *installScannerInput(QWidget &window, const BrowseState &browse,
    std::function<void(const QString &)> captured, std::function<void(const QString &)> boxes)
{
    auto *scanner = new AutomaticScanner(&window, &window);
    // Read before the handler is moved into the capture lambda below, which leaves nothing to test
    // here.
    const bool hasBoxes = bool(boxes);
    const auto follow = [scanner, &browse, hasBoxes] {
        const CollectionWorkspace workspace = browse.workspace();
        scanner->setEnabled(workspace == CollectionWorkspace::collection
            || (hasBoxes && workspace == CollectionWorkspace::boxes));
    };
    // The signal reports only later changes, so the starting workspace is applied by hand. Both
    // lambdas refer to the browse state, which must still exist whenever a code is captured.
    follow();
    QObject::connect(&browse, &BrowseState::changed, scanner, [follow](BrowseState::Member member) {
        if (member == BrowseState::Member::workspace)
            follow();
    });
    QObject::connect(scanner, &AutomaticScanner::captured, scanner,
        [&browse, captured = std::move(captured), boxes = std::move(boxes)](const QString &code) {
            // Decided when the code is complete: the workspace may have changed meanwhile.
            switch (browse.workspace()) {
            case CollectionWorkspace::collection:
                captured(code);
                break;
            case CollectionWorkspace::boxes:
                if (boxes)
                    boxes(code);
                break;
            default:
                break;
            }
        });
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

// The marker is a direct child of its field, so repeated calls find the same one and it is deleted
// with the field.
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
    // Selecting leaves the text unchanged, so it does not trigger the textChanged reset; the next
    // typed character does.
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

namespace {

// What a scanner types: a code's characters and the Return that ends it.
bool isScannerKey(const QKeyEvent &key)
{
    // Tested first because the text of a Return is a control character, which the printable check
    // below would reject.
    if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)
        return true;
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // Shift alone has no text and is not held, while Shift+A arrives as "A" and is. Spaces are not
    // held.
    const QString text = key.text();
    return !text.isEmpty()
        && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isPrint() && !c.isSpace(); });
}

} // namespace

ScannerKeyHold::ScannerKeyHold(QWidget &window)
    : QObject(&window)
    , m_window(window)
{
}

ScannerKeyHold::~ScannerKeyHold()
{
    setInstalled(false);
}

void ScannerKeyHold::setInstalled(bool installed)
{
    // The application object may already be gone when the destructor gets here.
    if (installed == m_installed || !qApp)
        return;
    m_installed = installed;
    // Installed last, it sees a key before the window's automatic scanner.
    if (installed)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

void ScannerKeyHold::begin(QLineEdit *field)
{
    if (m_holding)
        return;
    // A hold starts only if the field has the focus or keys remain from an interrupted replay; in
    // the latter case a null field keeps the earlier target.
    if (m_keys.isEmpty() && !(field && field->hasFocus()))
        return;
    if (field)
        m_field = field;
    if (!m_field)
        return;
    m_holding = true;
    setInstalled(true);
}

void ScannerKeyHold::end()
{
    if (!m_holding)
        return;
    // Cleared before the replay, since sent events pass through application filters too and would
    // be queued again.
    m_holding = false;
    setInstalled(false);
    QPointer<QLineEdit> field = m_field;
    if (!field || !field->isEnabled() || !field->isVisible()) {
        m_keys.clear();
        return;
    }
    field->setFocus(Qt::OtherFocusReason);
    // Emptying the member first lets a hold begun during the replay collect new keys separately.
    QList<HeldKey> keys = std::exchange(m_keys, {});
    for (qsizetype i = 0; i < keys.size(); ++i) {
        // A replayed Return can start the next change: what is left waits for it.
        if (m_holding || !field) {
            // With 4, 2, Return, 7 queued, a Return that begins a hold leaves 7, which goes ahead
            // of keys held since.
            m_keys = keys.mid(i) + m_keys;
            return;
        }
        const HeldKey &held = keys.at(i);
        QKeyEvent press(QEvent::KeyPress, held.key, held.modifiers, held.text);
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, held.key, held.modifiers, held.text);
        // The press may have deleted the field.
        if (field)
            QCoreApplication::sendEvent(field, &release);
    }
}

QString ScannerKeyHold::heldText() const
{
    QString text;
    for (const HeldKey &held : m_keys)
        text += held.text;
    return text;
}

bool ScannerKeyHold::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_holding || event->type() != QEvent::KeyPress)
        return false;
    auto *receiver = qobject_cast<QWidget *>(watched);
    // A dialog over the window is its own window, so its keys pass through.
    if (!receiver || receiver->window() != &m_window)
        return false;
    // Judged where the press is first delivered: the focus widget, or the
    // window when nothing has the focus.
    QWidget *focus = QApplication::focusWidget();
    if (focus ? receiver != focus : receiver != &m_window)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (!isScannerKey(*key))
        return false;
    m_keys.append(HeldKey { key->key(), key->modifiers(), key->text() });
    return true;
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
    // Text still present after submitting is what counts as a refusal.
    if (!scan.scannerInput().text().isEmpty())
        RefusedCodeSelection::of(field).refused();
}

} // namespace sleevebox
