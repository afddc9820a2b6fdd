/*
 * Gives the inspector tests a running model with two seeded copies, a window for the control under
 * test, and helpers that type or take focus away. The constructor starts the harness, seeds,
 * selects copy 1 and then begins counting saves, so seeding does not count. Saves are counted from
 * the model's change signal, each time the status turns to saving.
 */
#pragma once

#include "app/browser/browse_state.h"
#include "app/inspector/inspector_bindings.h"
#include "app/inspector/record_editing.h"
#include "app/model/app_model_edits_support.h"
#include "app/model/undo_manager.h"

#include <QFocusEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace sleevebox::test {

// A saved library of two copies, the first selected, and counts of what reached
// the library file.
struct InspectorFixture {
    ModelHarness h;
    int saves = 0; // every save, through the pipeline or at once
    // Declared after the harness and so destroyed before it: controls that commit a draft while
    // being destroyed still find a live model.
    QWidget window;

    InspectorFixture()
    {
        h.start();
        RecordItem first = makeRecord(1, QStringLiteral("Untitled"));
        RecordItem second = makeRecord(2, QStringLiteral("Abbey Road"), QStringLiteral("The Beatles"));
        EXPECT_TRUE(seed(h, { first, second }));
        h.model->browse().setSelectedRecordID(samples::uuid(1));
        QObject::connect(h.model.get(), &AppModel::changed, [this](AppModel::Member member) {
            if (member == AppModel::Member::saveStatus
                && h.model->saveStatus().kind == CollectionSaveStatus::Kind::saving)
                ++saves;
        });
    }

    AppModel &model() { return *h.model; }
    InspectorBindings bindings(int n = 1) { return InspectorBindings(*h.model, samples::uuid(n)); }
    // Dereferences the lookup without a check, so n must name a stored copy.
    RecordItem record(int n) { return *h.model->recordEditing().record(samples::uuid(n)); }
    qsizetype undoSteps() const { return h.model->undoSnapshotCount(); }

    // Puts the control into the window and shows it.
    template <typename W> W *place(W *widget)
    {
        widget->setParent(&window);
        window.show();
        return widget;
    }

    void settle() { h.waitForChange(); }
};

inline void typeAndReturn(QWidget *editor, const QString &text)
{
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
}

inline void leave(QWidget *editor)
{
    // Sends the event directly, so it works even when the window never received real focus.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(editor, &out);
}

} // namespace sleevebox::test
