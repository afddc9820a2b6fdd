#include "app/scan/scanner_input.h"

#include "app/browser/browse_state.h"
#include "app/model/app_model_harness.h"
#include <QWidget>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// Key presses with their time stamps, delivered as the window system would:
// to the focus widget, or the active window when nothing has the focus.
void type(const QString &keys, quint64 start, quint64 step)
{
    quint64 t = start;
    for (QChar c : keys) {
        const int key = c == u'\r' ? int(Qt::Key_Return) : int(c.unicode());
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        event.setTimestamp(t);
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        QApplication::sendEvent(target, &event);
        t += step;
    }
}

} // namespace

TEST(ScannerInput, BurstIntoTheMainWindowIsSubmittedWhileTheCollectionShows)
{
    test::ModelHarness h;
    AppModel &model = h.start();
    QWidget window; // a top-level window of the application
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QStringList submitted;
    installScannerInput(window, model.browse(), [&](const QString &code) { submitted.append(code); });

    // Whatever control has the focus (the empty collection has none to take it).
    type(u"5012345678900\r"_s, 1000, 15);
    EXPECT_EQ(submitted, QStringList { u"5012345678900"_s });

    // A person typing into an editable field is left alone, at any speed.
    auto *field = new QLineEdit(&window);
    field->setObjectName(u"searchField"_s);
    field->show();
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
    type(u"4006381333931\r"_s, 5000, 15);
    EXPECT_EQ(field->text(), u"4006381333931"_s);
    EXPECT_EQ(submitted.size(), 1);

    // Another workspace: the scanner rests.
    field->clearFocus();
    model.browse().setWorkspace(CollectionWorkspace::wantlist);
    type(u"96385074\r"_s, 9000, 15);
    EXPECT_EQ(submitted.size(), 1);
    model.browse().setWorkspace(CollectionWorkspace::collection);
    type(u"96385074\r"_s, 12000, 15);
    EXPECT_EQ(submitted, (QStringList { u"5012345678900"_s, u"96385074"_s }));
}
