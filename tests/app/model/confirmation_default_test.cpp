#include "app/model/confirmer.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

// Return never chooses the button that removes data: it is neither the default
// nor taking Return when it has the focus.
TEST(MessageBoxConfirmer, ReturnNeverChoosesADestructiveButton)
{
    const struct {
        QString confirm;
        QString cancel;
        bool destructive;
        bool returnConfirms;
    } cases[] = {
        { u"Delete"_s, u"Cancel"_s, true, false },
        { u"Discard Changes"_s, u"Keep Editing"_s, true, false },
        { u"Apply to 3 Records"_s, u"Cancel"_s, false, true },
    };
    // Over the active window, as the app asks.
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.confirm.toStdString());
        MessageBoxConfirmer confirmer(&window);
        QString defaultButton;
        bool answeredByReturn = false;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            // Return goes where a user's key goes, the button with the focus:
            // also when that is the confirming one.
            auto *confirm = box->findChild<QPushButton *>(u"confirm"_s);
            QApplication::setActiveWindow(box);
            confirm->setFocus();
            QTest::keyClick(confirm, Qt::Key_Return);
            answeredByReturn = !box->isVisible();
            // A box Return left open would block the test: close it as cancelled.
            if (box->isVisible())
                box->reject();
        });
        const bool answer = confirmer.confirm({ u"Sure?"_s, QString(), c.confirm, c.cancel, c.destructive });
        EXPECT_TRUE(answeredByReturn);
        EXPECT_EQ(answer, c.returnConfirms);
        EXPECT_EQ(defaultButton, c.returnConfirms ? c.confirm : c.cancel);
    }
}
