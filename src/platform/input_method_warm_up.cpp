#include "platform/input_method_warm_up.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>

#ifdef SLEEVEBOX_HAS_XCB
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#endif

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

// Attempts while the focus leaves the text field before the press arrives.
constexpr int maximumAttempts = 3;

#ifdef SLEEVEBOX_HAS_XCB
// One press of the first key of the Shift row of the server's modifier map,
// sent to the focus window alone (no event mask: only its owner, this
// process, gets it).
bool sendShiftPress(quint32 time)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    QWindow *window = QGuiApplication::focusWindow();
    if (!x11 || !x11->connection() || !window)
        return false;
    xcb_connection_t *connection = x11->connection();
    const std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr), &std::free);
    if (!map)
        return false;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(map.get());
    xcb_keycode_t shift = 0;
    for (int i = 0; i < map->keycodes_per_modifier && shift == 0; ++i)
        shift = codes[i];
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (shift == 0 || !screen)
        return false;
    xcb_key_press_event_t press {};
    press.response_type = XCB_KEY_PRESS;
    press.detail = shift;
    press.time = time;
    press.root = screen->root;
    press.event = xcb_window_t(window->winId());
    press.child = XCB_NONE;
    press.state = quint16(InputMethodWarmUp::marker);
    press.same_screen = 1;
    const xcb_void_cookie_t sent = xcb_send_event_checked(
        connection, 0, press.event, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&press));
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(connection, sent), &std::free);
    return !error;
}
#endif

bool takesText(QObject *object)
{
    if (!object)
        return false;
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(object, &query);
    return query.value(Qt::ImEnabled).toBool();
}

} // namespace

void InputMethodWarmUp::install()
{
#ifdef SLEEVEBOX_HAS_XCB
    if (qGuiApp && usesComposeContext(QGuiApplication::platformName(), qEnvironmentVariable("QT_IM_MODULE")))
        new InputMethodWarmUp(sendShiftPress, qGuiApp);
#endif
}

bool InputMethodWarmUp::usesComposeContext(const QString &platform, const QString &inputModule)
{
    // Qt's xcb platform loads the module QT_IM_MODULE names, and "compose"
    // when it names none.
    const QString module = inputModule.trimmed();
    return platform == u"xcb"_s && (module.isEmpty() || module == u"compose"_s);
}

bool InputMethodWarmUp::isWarmUpKey(const QKeyEvent &event)
{
    return event.key() == Qt::Key_Shift && (event.nativeModifiers() & marker) == marker;
}

InputMethodWarmUp::InputMethodWarmUp(Send send, QObject *parent)
    : QObject(parent)
    , m_send(std::move(send))
{
    connect(qGuiApp, &QGuiApplication::focusObjectChanged, this, &InputMethodWarmUp::focusChanged);
    focusChanged(QGuiApplication::focusObject());
    qApp->installEventFilter(this);
}

void InputMethodWarmUp::focusChanged(QObject *focus)
{
    m_focusTakesText = takesText(focus);
}

bool InputMethodWarmUp::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        if (m_state == State::sent && isWarmUpKey(*static_cast<QKeyEvent *>(event))) {
            // The input context saw the press before it came here: with a text
            // field in focus it has read its table.
            if (event->type() == QEvent::KeyPress)
                m_state = m_focusTakesText || m_attempts >= maximumAttempts ? State::done : State::waiting;
            return true;
        }
        break;
    default:
        break;
    }
    if (m_state != State::waiting || !event->spontaneous())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::KeyRelease:
        if (const quint32 time = quint32(static_cast<QInputEvent *>(event)->timestamp()); time != 0)
            m_time = time;
        // After the event in hand, once the window has dealt with it.
        if (m_focusTakesText && m_time != 0) {
            m_state = State::scheduled;
            QTimer::singleShot(0, this, &InputMethodWarmUp::sendNow);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void InputMethodWarmUp::sendNow()
{
    if (!m_focusTakesText) {
        m_state = State::waiting;
        return;
    }
    ++m_attempts;
    m_state = m_send(m_time) ? State::sent : State::done;
}

} // namespace sleevebox
