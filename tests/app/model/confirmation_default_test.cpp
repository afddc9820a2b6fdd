#include "app/model/confirmer.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

// Return chooses the default button: never the one that removes data.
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
    for (const auto &c : cases) {
        SCOPED_TRACE(c.confirm.toStdString());
        MessageBoxConfirmer confirmer;
        QString defaultButton;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            QTest::keyClick(box, Qt::Key_Return);
            // A box Return left open would block the test: close it as cancelled.
            if (box->isVisible())
                box->reject();
        });
        const bool answer = confirmer.confirm({ u"Sure?"_s, QString(), c.confirm, c.cancel, c.destructive });
        EXPECT_EQ(answer, c.returnConfirms);
        EXPECT_EQ(defaultButton, c.returnConfirms ? c.confirm : c.cancel);
    }
}
