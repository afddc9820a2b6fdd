#include "platform/input_method_warm_up.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

TEST(InputMethodWarmUp, OnlyQtsComposeContextOnXcbIsWarmedUp)
{
    struct Case {
        QString platform;
        QString module;
        bool warmed;
    };
    const QList<Case> cases {
        { u"xcb"_s, QString(), true },
        { u"xcb"_s, u"compose"_s, true },
        { u"xcb"_s, u" compose "_s, true },
        { u"xcb"_s, u"ibus"_s, false },
        { u"xcb"_s, u"none"_s, false },
        { u"wayland"_s, QString(), false },
        { u"offscreen"_s, QString(), false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(InputMethodWarmUp::usesComposeContext(c.platform, c.module), c.warmed)
            << qPrintable(c.platform) << " " << qPrintable(c.module);
}

// Counts the key events that reach a widget.
struct KeyCounter : QObject {
    int keys = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease
            || event->type() == QEvent::ShortcutOverride)
            ++keys;
        return false;
    }
};

struct WarmUpFixture {
    QWidget window;
    QPushButton *button = new QPushButton(u"Add"_s, &window);
    QLineEdit *field = new QLineEdit(&window);
    QList<quint32> sent;
    InputMethodWarmUp warmUp { [this](quint32 time) {
        sent.append(time);
        return true;
    } };
    KeyCounter counter;

    WarmUpFixture()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(button);
        layout->addWidget(field);
        field->installEventFilter(&counter);
        window.show();
        QApplication::setActiveWindow(&window);
        button->setFocus();
        QCoreApplication::processEvents();
    }

    // The press as Qt's X11 keyboard delivers it from the synthetic event:
    // the shortcut override, then the press, both spontaneous.
    void deliverPress(bool marked)
    {
        const quint32 modifiers = marked ? InputMethodWarmUp::marker : 0;
        for (const QEvent::Type type : { QEvent::ShortcutOverride, QEvent::KeyPress }) {
            QKeyEvent press(type, Qt::Key_Shift, Qt::NoModifier, 50, 0xffe1, modifiers);
            // As QTest does: sendEvent would make it not spontaneous.
            QSpontaneKeyEvent::setSpontaneous(&press);
            qApp->notify(field, &press);
        }
    }
};

TEST(InputMethodWarmUp, APressIsSentOnceATextFieldHasFocusAndNothingSeesIt)
{
    WarmUpFixture f;
    // The focus on a button: a click sends nothing.
    QTest::mouseClick(f.button, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.sent.isEmpty());

    // The field takes the focus; the user's next input sends the press at its time.
    f.field->setFocus();
    QTest::mouseClick(f.field, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_EQ(f.sent.size(), 1);
    EXPECT_NE(f.sent.first(), 0U);

    f.deliverPress(true);
    EXPECT_EQ(f.counter.keys, 0);
    EXPECT_TRUE(f.warmUp.isDone());

    // A real Shift press reaches the field; nothing is sent again.
    f.deliverPress(false);
    EXPECT_EQ(f.counter.keys, 2);
    QTest::mouseClick(f.field, Qt::LeftButton);
    QTest::keyClick(f.field, Qt::Key_A);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.sent.size(), 1);
    EXPECT_EQ(f.field->text(), u"a"_s);
}

TEST(InputMethodWarmUp, APressThatArrivesAfterTheFocusLeftIsSentAgain)
{
    WarmUpFixture f;
    f.field->setFocus();
    QTest::mouseClick(f.field, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_EQ(f.sent.size(), 1);

    // The focus went back to the button before the press came: the input
    // context skipped it, so the next input over a text field sends another.
    f.button->setFocus();
    f.deliverPress(true);
    EXPECT_FALSE(f.warmUp.isDone());
    EXPECT_EQ(f.counter.keys, 0);
    f.field->setFocus();
    QTest::mouseClick(f.field, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.sent.size(), 2);
    f.deliverPress(true);
    EXPECT_TRUE(f.warmUp.isDone());
}

} // namespace
} // namespace sleevebox
