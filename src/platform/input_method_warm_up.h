#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QKeyEvent;

namespace sleevebox {

// Qt's compose input context on X11 reads the locale's compose table (some
// thousands of lines) when the first key reaches a text field, so the first
// letter typed waits for it. Once a text field has the focus and the user
// touched the window, this sends the window one synthetic press of a Shift
// key: the input context sees it first and reads its table then, while the
// user still reaches for the keys. A modifier starts no compose sequence, and
// the press is swallowed before any shortcut or widget sees it.
class InputMethodWarmUp : public QObject {
    Q_OBJECT

public:
    // Sends the press for the focus window at `time` (the X server's time of
    // the user's last input); false when it could not be sent.
    using Send = std::function<bool(quint32 time)>;

    // On the xcb platform with Qt's compose input context; elsewhere nothing.
    static void install();
    // Whether Qt's xcb platform uses its compose input context, by the
    // platform's name and QT_IM_MODULE.
    static bool usesComposeContext(const QString &platform, const QString &inputModule);
    // The synthetic press carries both wheel buttons as held, which no real
    // key press does.
    static constexpr quint32 marker = 0x800 | 0x1000;
    static bool isWarmUpKey(const QKeyEvent &event);

    // Watches the application's focus and input through `send`.
    explicit InputMethodWarmUp(Send send, QObject *parent = nullptr);

    // The press reached the input context while a text field had the focus.
    bool isDone() const { return m_state == State::done; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class State { waiting, scheduled, sent, done };

    void focusChanged(QObject *focus);
    void sendNow();

    Send m_send;
    State m_state = State::waiting;
    bool m_focusTakesText = false;
    quint32 m_time = 0;
    int m_attempts = 0;
};

} // namespace sleevebox
