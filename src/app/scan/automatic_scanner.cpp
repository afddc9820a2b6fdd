/*
 * Turns key presses anywhere in the application into scanned codes. The filter uses show and hide
 * events to keep a list of the open dialogs, and passes a key press on only at its first widget.
 * The press is then checked against the focus, the active window and that list before the burst
 * receives it. A press that fails those checks, or a mouse press, empties the burst, so a code
 * grows only from an unbroken run of accepted keys.
 */
#include "app/scan/automatic_scanner.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace sleevebox {

namespace {

// Null and read-only controls count as not editable, so a scan still works while a read-only field
// has the focus.
bool isEditableText(const QWidget *widget)
{
    if (!widget)
        return false;
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return !line->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(widget))
        return !spin->isReadOnly();
    return false;
}

} // namespace

AutomaticScanner::AutomaticScanner(QWidget *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
    if (m_window && qApp) {
        qApp->installEventFilter(this);
        m_installed = true;
        // Dialogs created before the filter was installed may already be showing and would send no
        // further show event. Hidden ones do no harm here, since visibility is asked again at each
        // key press.
        for (QDialog *dialog : m_window->findChildren<QDialog *>())
            m_shownDialogs.append(dialog);
        connect(m_window, &QObject::destroyed, this, &AutomaticScanner::stop);
    }
}

AutomaticScanner::~AutomaticScanner()
{
    stop();
}

void AutomaticScanner::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        m_burst.reset();
}

void AutomaticScanner::stop()
{
    // The destructor and the window's destruction both lead here; the flag makes a second call
    // harmless, and qApp is null once the application object is gone.
    if (m_installed && qApp)
        qApp->removeEventFilter(this);
    m_installed = false;
    m_burst.reset();
}

bool AutomaticScanner::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Show || type == QEvent::Hide) {
        followDialog(watched, type == QEvent::Show);
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress)
        return false;
    // Widgets only: the platform window sees the same press before them.
    auto *receiver = qobject_cast<QWidget *>(watched);
    if (!receiver)
        return false;
    // A key press goes to the focus widget first, then up to its parents,
    // passing this filter at every step; it is judged at the first.
    if (type == QEvent::KeyPress) {
        // Without a focus widget the window is the first receiver. Judging every step would count
        // one key repeatedly: a "4" passed up through two parents would arrive as "444".
        QWidget *focus = QApplication::focusWidget();
        if (focus ? receiver != focus : !receiver->isWindow())
            return false;
    }
    return handle(receiver, event);
}

void AutomaticScanner::followDialog(QObject *watched, bool shown)
{
    auto *dialog = qobject_cast<QDialog *>(watched);
    if (!dialog)
        return;
    // Removing before appending keeps one entry per dialog even if it is shown twice, and clears
    // out dialogs destroyed meanwhile.
    m_shownDialogs.removeIf([dialog](const QPointer<QDialog> &kept) { return !kept || kept == dialog; });
    if (shown)
        m_shownDialogs.append(dialog);
}

bool AutomaticScanner::hasOpenDialog() const
{
    return std::any_of(m_shownDialogs.cbegin(), m_shownDialogs.cend(), [this](const QPointer<QDialog> &dialog) {
        if (!dialog || !dialog->isVisible())
            return false;
        // Walks up the whole parent chain, so a dialog opened from another dialog of this window
        // counts too, while dialogs of other windows do not.
        for (const QObject *up = dialog->parent(); up; up = up->parent()) {
            if (up == m_window)
                return true;
        }
        return false;
    });
}

bool AutomaticScanner::acceptsKeys(QWidget *receiver) const
{
    if (!m_enabled || !m_window)
        return false;
    if (QApplication::applicationState() != Qt::ApplicationActive)
        return false;
    if (QApplication::activeWindow() != m_window || receiver->window() != m_window)
        return false;
    if (QApplication::activeModalWidget() || hasOpenDialog())
        return false;
    return !isEditableText(QApplication::focusWidget());
}

bool AutomaticScanner::handle(QWidget *receiver, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !acceptsKeys(receiver)) {
        m_burst.reset();
        return false;
    }
    const auto *key = static_cast<QKeyEvent *>(event);
    // Caps Lock and the keypad do not count; the other modifiers do.
    const Qt::KeyboardModifiers held
        = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // A held key repeats by itself, and a modifier means a shortcut or typed text; either one
    // discards what was collected so far.
    if (key->isAutoRepeat() || held != Qt::NoModifier) {
        m_burst.reset();
        return false;
    }
    // Qt gives Return as "\r" and the keypad's Enter as "\r" as well.
    const std::optional<QString> code = m_burst.receive(key->text(), double(key->timestamp()) / 1000.0);
    // Until a code is complete the key goes on to the window. The burst gets the event's own time
    // in seconds (1500 ms becomes 1.5), so a busy event loop does not stretch the gaps between
    // keys.
    if (!code)
        return false;
    Q_EMIT captured(*code);
    return true;
}

} // namespace sleevebox
