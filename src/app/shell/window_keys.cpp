/*
 * Gives windows the platform's close and quit shortcuts at the moment they are shown. The event
 * filter picks out top-level windows, dialogs and sheets, and equip adds an action for each of the
 * two key sets that nothing in the window answers yet. Closing acts on the window itself, while
 * quitting calls the function given to the constructor. The filter sees only the objects it is
 * installed on, so it has to sit on the application to reach every window.
 */
#include "app/shell/window_keys.h"

#include "app/shell/main_window.h"

#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QKeySequence>
#include <QMessageBox>
#include <QShortcut>
#include <QWidget>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

// Marks a window that has been through equip, so hiding and showing it again adds no second pair
// of actions.
const char *const equippedProperty = "sleeveboxWindowKeys";

// True when something in the window answers one of the keys already.
bool answers(const QWidget &window, const QList<QKeySequence> &keys)
{
    // One shared key is enough: if Close is bound to Ctrl+W and Ctrl+F4, an action with Ctrl+F4
    // alone counts. Two actions with the same key in one window would be ambiguous to Qt, and
    // neither would trigger.
    const auto takes = [&keys](const QList<QKeySequence> &own) {
        return std::any_of(keys.cbegin(), keys.cend(), [&own](const QKeySequence &key) { return own.contains(key); });
    };
    // An action added to the window may belong to another object, and one it owns may sit on a
    // child widget, so both lists are searched.
    QList<QAction *> actions = window.actions();
    actions += window.findChildren<QAction *>();
    for (const QAction *action : std::as_const(actions)) {
        if (takes(action->shortcuts()))
            return true;
    }
    for (const QShortcut *shortcut : window.findChildren<QShortcut *>()) {
        if (takes(shortcut->keys()))
            return true;
    }
    return false;
}

} // namespace

QList<QKeySequence> WindowKeys::quitKeys()
{
    // Some platforms bind no key to Quit; Ctrl+Q stands in there.
    const QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Quit);
    return keys.isEmpty() ? QList<QKeySequence> { QKeySequence(Qt::CTRL | Qt::Key_Q) } : keys;
}

WindowKeys::WindowKeys(std::function<void()> quit, QObject *parent)
    : QObject(parent)
    , m_quit(std::move(quit))
{
}

void WindowKeys::equip(QWidget &window)
{
    if (window.property(equippedProperty).toBool())
        return;
    window.setProperty(equippedProperty, true);
    const QList<QKeySequence> close = QKeySequence::keyBindings(QKeySequence::Close);
    if (!answers(window, close)) {
        auto *action = new QAction(tr("Close Window"), &window);
        action->setObjectName(u"closeWindowAction"_s);
        action->setShortcuts(close);
        QWidget *target = &window;
        connect(action, &QAction::triggered, target, [target] {
            // As Escape: a sheet is rejected (and may ask about its draft first).
            if (auto *sheet = qobject_cast<QDialog *>(target))
                sheet->reject();
            else
                target->close();
        });
        window.addAction(action);
    }
    const QList<QKeySequence> quit = quitKeys();
    if (!answers(window, quit)) {
        auto *action = new QAction(tr("Quit"), &window);
        action->setObjectName(u"quitAction"_s);
        action->setShortcuts(quit);
        // With this filter as the context, the connection ends with it and m_quit is not called
        // afterwards.
        connect(action, &QAction::triggered, this, [this] { m_quit(); });
        window.addAction(action);
    }
}

bool WindowKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    auto *window = static_cast<QWidget *>(watched);
    if (!window->isWindow())
        return false;
    // An exact match on the type leaves out popups, tool windows and tooltips, which are top-level
    // too.
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet)
        return false;
    // The main windows' menus have the keys; alerts and file choosers keep theirs.
    if (qobject_cast<MainWindow *>(window) || qobject_cast<QMessageBox *>(window)
        || qobject_cast<QFileDialog *>(window))
        return false;
    equip(*window);
    return false;
}

} // namespace sleevebox
