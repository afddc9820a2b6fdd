/*
 * Checks the read-only views of a record: the detail view, the quick view panel that steps through
 * several copies, and the separate details window. One fixture seeds five sample copies, the first
 * with its fields filled in, and a second adds a presenter and plays the part of its host. The
 * host keeps the current request and, when the presenter reports closed, clears it and presents
 * the empty request. Widgets are found by object name and judged by their text, visibility or
 * absence.
 */
#include "inspector_fixture.h"
#include "inspector_samples.h"

#include "app/currency/currency_conversion.h"
#include "app/inspector/record_detail_view.h"
#include "app/inspector/record_editing.h"
#include "app/inspector/record_quick_view.h"
#include "app/shell/record_details_window.h"
#include "core/model/artist_name_preference.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

bool shown(QWidget *widget)
{
    // Asks whether the widget would be visible once its window is, so it also works for a window
    // that is not on screen. A widget that was not found counts as not shown.
    return widget && widget->isVisibleTo(widget->window());
}

struct DetailsFixture {
    test::ModelHarness h;
    QList<RecordItem> records;

    DetailsFixture()
    {
        h.start();
        records = test::sampleLibrary(5);
        // Index 0 is the filled vinyl copy that several tests rely on. The fixed time keeps its
        // check date the same from run to run.
        records[0] = test::filledCopy(records[0], Timestamp(790000000));
        EXPECT_TRUE(test::seed(h, records));
    }
    AppModel &model() { return *h.model; }
    std::unique_ptr<RecordDetailView> view(const RecordItem &record, RecordDetailView::Actions actions = {})
    {
        // The view gets the record itself rather than an id, so a test can change its copy and
        // show it without saving it to the model.
        return std::make_unique<RecordDetailView>(record, model(), actions, std::nullopt);
    }
};

TEST(RecordDetailView, ShowsTheStoredFactsWithTheirBlankAndAbsentRules)
{
    DetailsFixture f;
    RecordItem record = f.records[1]; // a CD
    record.setTitle(QString());
    record.setNotes(u"  \n "_s);
    record.setDiscogsReleaseID(0);
    auto view = f.view(record);
    EXPECT_EQ(view->findChild<QLabel *>(u"record-details-title"_s)->text(), u"Untitled record"_s);
    EXPECT_EQ(view->findChild<QWidget *>(u"record-detail-cover"_s)->accessibleName(), u"Cover for Untitled record"_s);
    EXPECT_EQ(view->detailValue(u"Notes"_s), u"Not provided"_s);
    // detailValue returns an empty string when there is no such row, which differs from a row
    // reading "Not provided". The first means the fact does not apply, the second that it is
    // blank.
    EXPECT_EQ(view->detailValue(u"Size / Speed"_s), QString()); // not vinyl: no row
    // An id of 0 counts as present: its row shows "0" and the note about a missing source stays
    // away, but no link is built from it.
    EXPECT_EQ(view->detailValue(u"Discogs release"_s), u"0"_s);
    EXPECT_EQ(view->findChild<QLabel *>(u"record-detail-discogs-link"_s), nullptr);
    EXPECT_EQ(view->findChild<QLabel *>(u"record-detail-no-source"_s), nullptr);
    EXPECT_EQ(view->detailValue(u"Last checked"_s), QString()); // never refreshed
    EXPECT_EQ(view->detailValue(u"Value source"_s), u"Not provided"_s);
    EXPECT_EQ(view->findChild<QPushButton *>(u"record-detail-photos"_s), nullptr);
    EXPECT_EQ(view->findChild<QLabel *>(u"record-detail-heading"_s)->text(), u"Record Details"_s);
    // No actions were passed to the view, so the buttons that would need them are not created at
    // all.
    EXPECT_EQ(view->findChild<QPushButton *>(u"record-detail-edit"_s), nullptr);
    EXPECT_EQ(view->findChild<QPushButton *>(u"record-detail-open-in-collection"_s), nullptr);

    // A vinyl copy without size or speed has the row, with "Not provided"; an
    // unsafe source link is not offered.
    RecordItem vinyl = f.records[0];
    // Unlike 0 above, nullopt means that there is no release, so together with the refused http
    // address the view reports that it has no source.
    vinyl.setDiscogsReleaseID(std::nullopt);
    vinyl.setSourceURL(QUrl(u"http://example.com/release"_s));
    view->setRecord(vinyl, u"Shelf 2 → Position 3"_s);
    EXPECT_EQ(view->detailValue(u"Size / Speed"_s), u"Not provided"_s);
    EXPECT_NE(view->findChild<QLabel *>(u"record-detail-no-source"_s), nullptr);
    EXPECT_EQ(view->findChild<QLabel *>(u"record-detail-source-link"_s), nullptr);
    EXPECT_EQ(view->detailValue(u"Storage address"_s), u"Shelf 2 → Position 3"_s);
    EXPECT_EQ(view->detailValue(u"Media / Sleeve"_s), u"Near Mint / Very Good+"_s);
    EXPECT_EQ(view->detailValue(u"Tags"_s), u"jazz · modal · favourite"_s);
    EXPECT_EQ(view->detailValue(u"Value source"_s), u"Discogs"_s);
    EXPECT_FALSE(view->detailValue(u"Last checked"_s).isEmpty());
}

TEST(RecordDetailView, ArtistNamePreferenceRows)
{
    DetailsFixture f;
    RecordItem record = f.records[2];
    EXPECT_EQ(f.view(record)->detailValue(u"Preferred artist name"_s), QString());
    // The preference remembers the artist credit the record has at this moment. It applies while
    // the two agree, and that is why the remembered credit gets no row of its own yet.
    record.setArtistNamePreference(ArtistNamePreference::make(QUuid::createUuid(), u"Bjork"_s, record, false));
    auto view = f.view(record);
    EXPECT_EQ(view->detailValue(u"Preferred artist name"_s), u"Bjork"_s);
    EXPECT_EQ(view->detailValue(u"Credit at name review"_s), QString());
    EXPECT_EQ(view->findChild<QLabel *>(u"record-detail-artist"_s)->text(), u"Bjork"_s);

    // The credit changed since: the preference no longer applies.
    record.setArtist(u"Björk Guðmundsdóttir"_s);
    view->setRecord(record, std::nullopt);
    // The preference is kept but marked inactive. The remembered credit now has its own row to
    // show what it was made for, and the heading goes back to the credited artist.
    EXPECT_EQ(view->detailValue(u"Preferred artist name"_s), u"Bjork (inactive)"_s);
    EXPECT_EQ(view->detailValue(u"Credited artist"_s), u"Björk Guðmundsdóttir"_s);
    EXPECT_EQ(view->detailValue(u"Credit at name review"_s), u"Björk"_s);
    EXPECT_EQ(view->findChild<QLabel *>(u"record-detail-artist"_s)->text(), u"Björk Guðmundsdóttir"_s);
}

// The panel over a window of the test, for the copies given by index.
struct QuickViewFixture : DetailsFixture {
    QWidget owner;
    int closedCalls = 0;
    QList<QUuid> edited;
    // Placed after the owner window and the list its callback fills, so it is destroyed before
    // both.
    RecordQuickViewPresenter presenter { model(), [this](const QUuid &id) { edited.append(id); } };
    std::optional<RecordQuickViewRequest> request;

    QuickViewFixture()
    {
        owner.resize(1200, 900);
        owner.show();
        // Acts as the real host would: it drops its request and hands the empty one back.
        // Presenting nothing must not emit closed again, or this handler would call itself; the
        // counts of exactly 1 further down depend on that.
        QObject::connect(&presenter, &RecordQuickViewPresenter::closed, [this] {
            ++closedCalls;
            request.reset();
            presenter.present(request, &owner);
        });
    }
    void open(const QList<int> &indexes)
    {
        RecordQuickViewRequest next;
        for (int index : indexes)
            next.recordIDs.append(index < 0 ? QUuid::createUuid() : records[index].id());
        // Kept so that a test can present the very same request a second time.
        request = next;
        presenter.present(request, &owner);
    }
    RecordQuickView *view() { return presenter.view(); }
    QString position() { return view()->findChild<QLabel *>(u"quick-view-position"_s)->text(); }
    QToolButton *button(const QString &name) { return view()->findChild<QToolButton *>(name); }
    bool missing() { return shown(view()->findChild<QWidget *>(u"quick-view-missing"_s)); }
    // A key press as the panel receives it; whether something consumed it.
    bool press(QWidget *target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // A key event starts out accepted and is marked ignored when no widget wants it, so the
        // flag tells after delivery whether the key was used.
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
};

TEST(RecordQuickView, StepsThroughTheCopiesAndStopsAtBothEnds)
{
    QuickViewFixture f;
    f.open({ 0, 1, 2 });
    ASSERT_NE(f.view(), nullptr);
    EXPECT_EQ(f.presenter.panel()->windowTitle(), u"Quick View"_s);
    EXPECT_EQ(f.position(), u"1 of 3 selected"_s);
    EXPECT_FALSE(f.button(u"quick-view-previous"_s)->isEnabled());
    EXPECT_TRUE(f.button(u"quick-view-next"_s)->isEnabled());
    // At either end the key is left unused rather than swallowed, and the position does not wrap
    // round to the other end.
    EXPECT_FALSE(f.press(f.view(), Qt::Key_Left)); // not consumed at the start
    EXPECT_TRUE(f.press(f.view(), Qt::Key_Right));
    EXPECT_EQ(f.position(), u"2 of 3 selected"_s);
    EXPECT_EQ(f.view()->details()->record().id(), f.records[1].id());
    f.button(u"quick-view-next"_s)->click();
    EXPECT_EQ(f.position(), u"3 of 3 selected"_s);
    EXPECT_FALSE(f.button(u"quick-view-next"_s)->isEnabled());
    EXPECT_FALSE(f.press(f.view(), Qt::Key_Right));
    // The index counts from zero while the label counts from one, so "3 of 3" is index 2.
    EXPECT_EQ(f.view()->index(), 2);

    // The same request again keeps the panel and its place; a new one starts over.
    RecordQuickViewPanel *panel = f.presenter.panel();
    // Hosts may present again on any refresh; an unchanged request must not rebuild the panel or
    // send the user back to the first copy.
    f.presenter.present(f.request, &f.owner);
    EXPECT_EQ(f.presenter.panel(), panel);
    EXPECT_EQ(f.view()->index(), 2);
    f.open({ 3, 4 });
    EXPECT_NE(f.presenter.panel(), panel);
    EXPECT_EQ(f.position(), u"1 of 2 selected"_s);
    EXPECT_EQ(f.closedCalls, 0); // replaced silently
}

TEST(RecordQuickView, OneCopyHasNoNavigationAndNoCopiesOnlyThePlaceholder)
{
    QuickViewFixture f;
    f.open({ 1 });
    EXPECT_FALSE(shown(f.view()->findChild<QWidget *>(u"quick-view-position"_s)));
    EXPECT_FALSE(f.missing());
    EXPECT_EQ(f.view()->details()->findChild<QLabel *>(u"record-detail-heading"_s)->text(), u"Quick View"_s);
    // An empty list still opens a panel, but one with no detail view, so details() is null and
    // callers have to check it.
    f.open({});
    EXPECT_TRUE(f.missing());
    EXPECT_EQ(f.view()->details(), nullptr);
}

TEST(RecordQuickView, SpaceOrEscapeCloseThePanelAndClearTheRequest)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    };
    // A modifier turns the key into something else and must leave the panel open. The keypad flag
    // just says where the key sits, so Space with it closes the panel like a plain Space.
    const Case cases[] = {
        { Qt::Key_Space, Qt::NoModifier, true },
        { Qt::Key_Escape, Qt::NoModifier, true },
        { Qt::Key_Space, Qt::ControlModifier, false },
        { Qt::Key_Escape, Qt::ShiftModifier, false },
        { Qt::Key_Space, Qt::KeypadModifier, true },
    };
    for (const Case &c : cases) {
        QuickViewFixture f;
        f.open({ 0, 1 });
        // Closing may delete the panel, so a guarded pointer is used, and the check accepts either
        // a deleted panel or a hidden one.
        QPointer<RecordQuickViewPanel> panel = f.presenter.panel();
        f.press(f.view(), c.key, c.modifiers);
        QCoreApplication::processEvents();
        EXPECT_EQ(panel.isNull() || !panel->isVisible(), c.closes) << c.key << " " << int(c.modifiers);
        EXPECT_EQ(f.closedCalls, c.closes ? 1 : 0);
        EXPECT_EQ(f.request.has_value(), !c.closes);
    }
}

TEST(RecordQuickView, SpaceTypedIntoTextStaysTextAndTheHostClosingDoesNotCallBack)
{
    QuickViewFixture f;
    f.open({ 0 });
    auto *field = new QLineEdit(f.view());
    field->show();
    field->setFocus();
    // The event carries its text because a line edit inserts the text and not the key code. The
    // field has to consume it before the panel can take Space as its close key.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, u" "_s);
    QApplication::sendEvent(field, &space);
    ASSERT_NE(f.presenter.panel(), nullptr);
    EXPECT_TRUE(f.presenter.panel()->isVisible());
    EXPECT_EQ(field->text(), u" "_s);

    QPointer<RecordQuickViewPanel> panel = f.presenter.panel();
    // Here the host closes the panel by presenting nothing. It knows that already, so closed is
    // not reported back and the count stays at 0.
    f.presenter.present(std::nullopt, &f.owner);
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel.isNull() || !panel->isVisible());
    EXPECT_EQ(f.closedCalls, 0);
}

TEST(RecordQuickView, DeletedCopyTurnsIntoThePlaceholderWhoseDoneCloses)
{
    QuickViewFixture f;
    f.open({ 0, 1 });
    // Moves to the second copy first, so that the one deleted is the one on show.
    f.view()->step(1);
    f.model().deleteRecordsInBackground({ f.records[1].id() });
    // The deletion finishes in the background, and the panel turns to its placeholder when the
    // model reports the change.
    f.h.waitForChange();
    ASSERT_TRUE(f.missing());
    f.view()->findChild<QPushButton *>(u"quick-view-done"_s)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.closedCalls, 1);
    EXPECT_FALSE(f.request);
}

TEST(RecordQuickView, EditAndOpenInCollectionCloseFirstThenActOnTheCopyShown)
{
    QuickViewFixture f;
    f.open({ 2, 3 });
    f.view()->step(1);
    f.view()->details()->findChild<QPushButton *>(u"record-detail-edit"_s)->click();
    EXPECT_EQ(f.closedCalls, 1);
    // The list {2, 3} was stepped to its second entry, so the callback must get the id of record
    // 3, even though closing the panel has cleared the request.
    EXPECT_EQ(f.edited, QList<QUuid> { f.records[3].id() });

    f.open({ 4 });
    f.view()->details()->findChild<QPushButton *>(u"record-detail-open-in-collection"_s)->click();
    // The count goes on from the first half of the test: one close for editing and one for opening
    // in the collection.
    EXPECT_EQ(f.closedCalls, 2);
    EXPECT_EQ(f.model().browse().selectedRecordID(), std::optional(f.records[4].id()));
}

} // namespace

namespace {

TEST(RecordDetailsWindow, ShowsTheCopyAsStoredAndDoneClosesIt)
{
    DetailsFixture f;
    // The window has no parent and nobody else deletes it, so it has to delete itself on closing;
    // the guarded pointer shows when it has.
    QPointer<RecordDetailsWindow> window = new RecordDetailsWindow(f.model(), f.records[0].id());
    window->show();
    ASSERT_NE(window->details(), nullptr);
    EXPECT_EQ(window->details()->findChild<QLabel *>(u"record-detail-heading"_s)->text(), u"Record Details"_s);
    EXPECT_EQ(window->details()->findChild<QPushButton *>(u"record-detail-edit"_s), nullptr);
    f.model().recordEditing().editNow(f.records[0].id(), [](RecordItem &r) { r.setVinylColor(u"Blue"_s); });
    // Read straight after the edit with no waiting, so the open window must follow the model's
    // change at once.
    EXPECT_EQ(window->details()->detailValue(u"Vinyl color"_s), u"Blue"_s);
    window->details()->findChild<QPushButton *>(u"record-detail-done"_s)->click();
    // The window is deleted through a deferred event, which is delivered explicitly here because
    // no event loop is running to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

} // namespace
