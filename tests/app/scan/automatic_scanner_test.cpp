/*
 * Feeds key presses with made-up time stamps to a window and checks when the scanner reports them
 * as one barcode and when it leaves them to the focused widget. The fixture shows a focused list
 * beside an editable field; press sends a single key and burst a whole code with its closing
 * Return. The stamps decide what counts as fast, so no test has to wait between keys, and within a
 * test later bursts start at later stamps to stay apart from earlier ones.
 */
#include "app/scan/automatic_scanner.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// A window with a list (not editable) and a search field, active and focused.
class ScannerWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&window);
        list = new QListWidget;
        list->addItems({ u"One"_s, u"Two"_s });
        search = new QLineEdit;
        search->setObjectName(u"searchField"_s);
        layout->addWidget(list);
        layout->addWidget(search);
        window.show();
        window.activateWindow();
        // The focus widget is that of the active window, so setting the focus only works reliably
        // once the window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        list->setFocus();
        scanner = std::make_unique<AutomaticScanner>(&window);
        scanner->setEnabled(true);
    }

    // Sends one key press with its time stamp to the focus widget, as the
    // window system would.
    void press(
        const QString &text, quint64 ms, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
    {
        // Qt's key codes for the digits equal their character codes, so the character itself
        // serves as the key. The two line endings stand for the main Return key and for Enter on
        // the keypad.
        const int key = text == u"\r" ? Qt::Key_Return : text == u"\n" ? Qt::Key_Enter : text.front().unicode();
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text, autoRepeat);
        event.setTimestamp(ms);
        event.setAccepted(false);
        // Without a focus widget the window takes the key.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QApplication::sendEvent(target, &event);
    }

    // Digits 20 ms apart from `start`, then Return `endGap` ms later.
    void burst(const QString &digits, quint64 start = 1000, quint64 step = 20, quint64 endGap = 20)
    {
        quint64 t = start;
        for (QChar digit : digits) {
            press(QString(digit), t);
            t += step;
        }
        // After the loop t is one step past the last digit, so the step is taken off again.
        // Thirteen digits from 1000 at 20 ms end at 1240, and an endGap of 20 puts Return at 1260.
        press(u"\r"_s, t - step + endGap);
    }

    QWidget window;
    QListWidget *list = nullptr;
    QLineEdit *search = nullptr;
    // Declared after the window, so it is destroyed before the window it was made for.
    std::unique_ptr<AutomaticScanner> scanner;
};

} // namespace

TEST_F(ScannerWindow, BurstIntoAnyControlIsCaptured)
{
    QSignalSpy spy(scanner.get(), &AutomaticScanner::captured);
    burst(u"5012345678900"_s);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), u"5012345678900"_s);

    // With nothing focused the window itself receives the keys.
    list->clearFocus();
    window.setFocus();
    // Eight digits are accepted as a code as well, not only thirteen.
    burst(u"96385074"_s, 5000);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toString(), u"96385074"_s);
}

TEST_F(ScannerWindow, OnlyTheEndingReturnIsSwallowed)
{
    // The list sees the digits (its keyboard search) but not the final Return.
    int returns = 0;
    int digits = 0;
    struct Counter : QObject {
        int *returns;
        int *digits;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // Whatever is not Return counts as a digit, which holds because burst sends nothing
            // else.
            if (event->type() == QEvent::KeyPress) {
                const auto *key = static_cast<QKeyEvent *>(event);
                (key->key() == Qt::Key_Return ? *returns : *digits) += 1;
            }
            // Returning false passes the event on, so counting does not change what the list
            // receives.
            return false;
        }
    } counter;
    counter.returns = &returns;
    counter.digits = &digits;
    list->installEventFilter(&counter);
    QSignalSpy spy(scanner.get(), &AutomaticScanner::captured);
    burst(u"5012345678900"_s);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(digits, 13);
    EXPECT_EQ(returns, 0);
    // The last digit is stamped 5240 and Return 5340. The digits are fast enough, but the gap of
    // 100 ms before Return is too long, so the list gets it like any other key.
    burst(u"5012345678900"_s, 5000, 20, 100); // late Return: passed on
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(returns, 1);
}

TEST_F(ScannerWindow, TypingInTheSearchFieldIsLeftAlone)
{
    QSignalSpy spy(scanner.get(), &AutomaticScanner::captured);
    search->setFocus();
    burst(u"5012345678900"_s); // even scanner speed: an editable field gets it all
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(search->text(), u"5012345678900"_s);

    search->clear();
    list->setFocus();
    // At 250 ms a step the digits are far too slow for a scanner, even though the list is not
    // editable.
    burst(u"5012345678900"_s, 9000, 250); // a person typing in the list
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(ScannerWindow, ModifiersRepeatsAndClicksEmptyTheBurst)
{
    QSignalSpy spy(scanner.get(), &AutomaticScanner::captured);
    const QString code = u"5012345678900"_s;
    struct Interruption {
        const char *name;
        std::function<void(quint64)> act;
    };
    const std::vector<Interruption> interruptions = {
        { "shift", [this](quint64 t) { press(u"5"_s, t, Qt::ShiftModifier); } },
        { "control", [this](quint64 t) { press(u"5"_s, t, Qt::ControlModifier); } },
        { "auto repeat", [this](quint64 t) { press(u"5"_s, t, Qt::NoModifier, true); } },
        { "click", [this](quint64) { QTest::mousePress(list->viewport(), Qt::LeftButton); } },
    };
    // The rounds lie ten seconds apart, so digits of one round cannot join those of the next.
    quint64 start = 10000;
    for (const Interruption &interruption : interruptions) {
        // Six digits, the interruption, seven digits: neither part is a code.
        burst(code.left(6), start);
        interruption.act(start + 110);
        burst(code.mid(6), start + 120);
        EXPECT_EQ(spy.count(), 0) << interruption.name;
        start += 10000;
    }
    // The keypad modifier does not count.
    quint64 t = start;
    for (QChar digit : code) {
        QKeyEvent event(QEvent::KeyPress, digit.unicode(), Qt::KeypadModifier, QString(digit));
        // The stamp is raised before it is used: the first digit comes at start + 20, and Return
        // again 20 ms after the last one.
        event.setTimestamp(t += 20);
        QApplication::sendEvent(list, &event);
    }
    press(u"\r"_s, t + 20);
    // No round above captured anything, so the one capture is the code sent with the keypad
    // modifier.
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(ScannerWindow, DisabledOrBehindADialogNothingIsCollected)
{
    QSignalSpy spy(scanner.get(), &AutomaticScanner::captured);
    scanner->setEnabled(false);
    burst(u"5012345678900"_s);
    EXPECT_EQ(spy.count(), 0);
    scanner->setEnabled(true);

    QDialog sheet(&window);
    // A window-modal dialog blocks its parent window while it is shown.
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    burst(u"5012345678900"_s, 30000);
    EXPECT_EQ(spy.count(), 0);
    sheet.hide();
    // Hiding the dialog is enough to resume; it still exists as a child of the window here.
    burst(u"5012345678900"_s, 40000);
    EXPECT_EQ(spy.count(), 1);
}

// A dialog without modality, of a control deep in the window, stops the
// collection while it is shown, also one shown before the scanner was made;
// one of another window does not.
TEST_F(ScannerWindow, AnyShownDialogOfTheWindowStopsTheCollection)
{
    struct Case {
        const char *name;
        bool shownFirst;
        bool ofAnotherWindow;
    };
    const QList<Case> cases {
        { "shown after the scanner was made", false, false },
        { "shown before the scanner was made", true, false },
        { "of another window", false, true },
    };
    quint64 t = 1000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget other;
        // As a child of the list the dialog belongs to the scanner's window, though not directly
        // to the window widget. With the other widget as its parent it belongs to a separate
        // window.
        QDialog sheet(c.ofAnotherWindow ? &other : static_cast<QWidget *>(list));
        sheet.setWindowModality(Qt::NonModal);
        if (c.shownFirst) {
            sheet.show();
            // Replaces the fixture's scanner while the dialog is already up. The new one saw no
            // show event, so it has to find open dialogs by itself.
            scanner = std::make_unique<AutomaticScanner>(&window);
            scanner->setEnabled(true);
        }
        // The spy is tied to one scanner object, so it may be made only after the replacement
        // above.
        QSignalSpy spy(scanner.get(), &AutomaticScanner::captured);
        sheet.show();
        // Showing the dialog can take the activation away. Window and list get it back, so that a
        // count of 0 comes from the open dialog and not from keys that went elsewhere.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        list->setFocus();
        burst(u"5012345678900"_s, t += 10000);
        EXPECT_EQ(spy.count(), c.ofAnotherWindow ? 1 : 0);
        sheet.hide();
        burst(u"5012345678900"_s, t += 10000);
        // Once the dialog is hidden each case gains exactly one capture: 1 becomes 2 for the other
        // window, and 0 becomes 1 for the rest.
        EXPECT_EQ(spy.count(), c.ofAnotherWindow ? 2 : 1);
    }
}

TEST_F(ScannerWindow, KeysOfAnotherWindowEmptyTheBurst)
{
    QSignalSpy spy(scanner.get(), &AutomaticScanner::captured);
    // Has no parent, so it is a window of its own.
    QWidget other;
    burst(u"501234"_s, 1000);
    QKeyEvent stray(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, u"7"_s);
    stray.setTimestamp(1130);
    QApplication::sendEvent(&other, &stray);
    burst(u"5678900"_s, 1140);
    EXPECT_EQ(spy.count(), 0);
}
