#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>

#include <functional>

class QWidget;

namespace sleevebox {

// Ctrl+W and Ctrl+Q in every window and sheet besides the main windows (whose
// File menu has them): Ctrl+W closes it as Escape does (a sheet is rejected,
// so a draft it holds is asked about first), Ctrl+Q asks the application to
// quit. Installed on the application; alerts keep their own keys, and a
// window that has its own action for a key keeps it.
class WindowKeys : public QObject {
    Q_OBJECT

public:
    // The desktop's keys for Quit, else the Ctrl+Q every Linux desktop uses.
    static QList<QKeySequence> quitKeys();

    WindowKeys(std::function<void()> quit, QObject *parent = nullptr);

    // Gives a window its keys; done for each window as it comes on screen.
    void equip(QWidget &window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_quit;
};

} // namespace sleevebox
