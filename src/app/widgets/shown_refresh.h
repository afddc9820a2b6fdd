#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace sleevebox {

// Runs a view's refresh only while the view is on screen. A view that has
// been on screen and is hidden now (a workspace kept behind the shown one)
// only notes that it is out of date, and refreshes once when it comes on
// screen again, so a change costs no hidden view anything. So does a view not
// shown yet inside a window on screen (a page never opened). A view whose
// window is not on screen (one being built, or a test's bare view) refreshes
// at once.
class ShownRefresh : public QObject {
public:
    ShownRefresh(QWidget *view, std::function<void()> refresh);

    // Refreshes now, or when the view is next shown.
    void request();
    // A refresh waits for the view to be shown.
    bool isPending() const { return m_pending; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_view;
    std::function<void()> m_refresh;
    bool m_shown = false;
    bool m_pending = false;
};

} // namespace sleevebox
