// The health review sheet offscreen: counts and the apply button, the details
// preview, the lookup with "Stop", safe source links, and a failed apply that
// shows only this change's own reason.
#include "app/health/health_review_entry.h"
#include "app/health/health_review_sheet.h"
#include "app/health/health_review_model.h"
#include "app/health/health_harness.h"
#include "app/model/undo_manager.h"
#include "app/shell/main_window.h"
#include "app/shell/sleevebox_app.h"
#include "app/widgets/menu_field.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox::test {
namespace {

// The control of that name in the row as it is drawn now (a redrawn row's old
// controls linger hidden until the event loop deletes them).
template <typename W> W *shown(QWidget *root, const QString &name)
{
    // A child that was never shown also reports isHidden(), so the explicit show/hide attribute is
    // checked too. Without it, the helper would find nothing in a window that has not been shown
    // yet.
    const auto hiddenOnPurpose = [](const QWidget *widget) {
        return widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
    };
    const QList<W *> found = root->findChildren<W *>(name);
    for (W *widget : found) {
        bool hidden = false;
        // The walk climbs from the widget up to the root but leaves the root out, so a control
        // inside a hidden row counts as hidden while the root's own visibility does not matter.
        for (const QWidget *step = widget; step && step != root && !hidden; step = step->parentWidget())
            hidden = hiddenOnPurpose(step);
        if (!hidden)
            return widget;
    }
    // Null means that no such control is drawn, which the tests use to check that a link, a
    // failure text or a reference line is absent.
    return nullptr;
}

// Finds a row by its position in the review, counted from 0. Tests call it again after a change
// instead of keeping the pointer, because the row may have been redrawn.
QWidget *entry(HealthReviewSheet &sheet, int index)
{
    return sheet.findChild<QWidget *>(u"health-review-entry-"_s + QString::number(index));
}

QString text(QWidget *root, const QString &name)
{
    QLabel *label = shown<QLabel>(root, name);
    return label ? label->text() : u"<none>"_s;
}

// The sheet is declared last and therefore destroyed first, while the model it was built on still
// exists.
struct SheetHarness {
    HealthHarness h;
    FixedLookups lookups;
    std::unique_ptr<HealthReviewSheet> sheet;

    // Starts the model with the fixed lookups, stores the copies unless told not to, and only then
    // builds and shows the sheet. With metadata true the sheet looks releases up; with false it
    // offers the location and condition fields instead.
    HealthReviewSheet &open(const QList<RecordItem> &copies, bool metadata, bool saved = true)
    {
        h.start(lookups.services());
        if (saved) {
            // EXPECT is used because a fatal ASSERT needs a function that returns void, and this
            // one returns the sheet.
            EXPECT_TRUE(h.setRecords(copies));
        }
        sheet
            = std::make_unique<HealthReviewSheet>(*h.model, copies, metadata, CollectionHealth::MissingCovers(), false);
        sheet->show();
        return *sheet;
    }
    QPushButton *button(const QString &name) { return sheet->findChild<QPushButton *>(name); }
    // The text is set before the click because editing a detail drops the previews already made.
    // The click does nothing if the preview button is disabled.
    void preview(const QString &location)
    {
        sheet->findChild<QLineEdit *>(u"health-review-location"_s)->setText(location);
        button(u"health-review-preview"_s)->click();
    }
};

TEST(HealthReviewSheet, TheHeaderAndTheApplyButtonCountInTheSingularAndPlural)
{
    struct Case {
        int copies;
        QString header;
        QString apply;
    };
    const QList<Case> cases {
        { 0, u"0 records"_s, u"Apply to 0 Records"_s },
        { 1, u"1 record"_s, u"Apply to 1 Record"_s },
        { 3, u"3 records"_s, u"Apply to 3 Records"_s },
    };
    for (const Case &c : cases) {
        // Each case gets its own model and sheet, so no preview or stored copy carries over from
        // the case before.
        SheetHarness s;
        QList<RecordItem> copies;
        for (int n = 1; n <= c.copies; ++n)
            copies.append(lackingCopy(n));
        HealthReviewSheet &sheet = s.open(copies, false);
        EXPECT_EQ(text(&sheet, u"health-review-count"_s), c.header);
        // There is no patch before the first preview, so the button is off even when there are
        // copies to fix.
        EXPECT_FALSE(s.button(u"health-review-apply"_s)->isEnabled());
        s.preview(u"Shelf B"_s);
        EXPECT_EQ(s.button(u"health-review-apply"_s)->text(), c.apply);
        // With 0 copies the preview produces nothing to apply, so the button stays off; with 1 or
        // 3 it turns on.
        EXPECT_EQ(s.button(u"health-review-apply"_s)->isEnabled(), c.copies > 0);
    }
}

TEST(HealthReviewSheet, ChangingADetailAfterPreviewClearsThePreviewsAndTheUntickedAreNotCounted)
{
    SheetHarness s;
    HealthReviewSheet &sheet = s.open({ lackingCopy(1), lackingCopy(2) }, false);
    s.preview(u"Shelf B"_s);
    QWidget *first = entry(sheet, 0);
    EXPECT_EQ(text(first, u"health-new-Location"_s), u"Shelf B"_s);
    EXPECT_EQ(text(first, u"health-entry-message"_s), u"Missing fields only"_s);

    // Location is the only field offered here, so unticking it takes the whole copy out of the
    // count: 2 becomes 1, and ticking it again gives 2.
    shown<QCheckBox>(first, u"health-field-Location"_s)->setChecked(false);
    EXPECT_EQ(s.button(u"health-review-apply"_s)->text(), u"Apply to 1 Record"_s);
    shown<QCheckBox>(entry(sheet, 0), u"health-field-Location"_s)->setChecked(true);
    EXPECT_EQ(s.button(u"health-review-apply"_s)->text(), u"Apply to 2 Records"_s);

    sheet.findChild<QLineEdit *>(u"health-review-location"_s)->setText(u"Shelf C"_s);
    // The patch itself is gone, not just unticked, so an outdated preview cannot be applied after
    // the details have changed.
    EXPECT_FALSE(sheet.review().entries()[0].patch);
    EXPECT_EQ(s.button(u"health-review-apply"_s)->text(), u"Apply to 0 Records"_s);
    EXPECT_FALSE(s.button(u"health-review-apply"_s)->isEnabled());

    // An empty location keeps the current one: a grade alone is offered.
    sheet.findChild<QLineEdit *>(u"health-review-location"_s)->clear();
    sheet.findChild<FullWidthMenu *>(u"health-review-media"_s)->choose(2); // "Near Mint"
    s.button(u"health-review-preview"_s)->click();
    EXPECT_EQ(sheet.review().entries()[0].patch->availableFields(), QList<HealthField> { HealthField::media });
    EXPECT_EQ(text(entry(sheet, 0), u"health-new-Media condition"_s), u"Near Mint"_s);
}

TEST(HealthReviewSheet, ASuccessfulApplyClosesTheSheet)
{
    SheetHarness s;
    HealthReviewSheet &sheet = s.open({ lackingCopy(1) }, false);
    s.preview(u"Shelf B"_s);
    s.button(u"health-review-apply"_s)->click();
    // The click only starts the change. It finishes later in the event loop, which leaves time to
    // check the saving state first.
    EXPECT_TRUE(sheet.isSaving());
    EXPECT_FALSE(sheet.findChild<QLineEdit *>(u"health-review-location"_s)->isEnabled()) << "content disabled";
    sheet.reject(); // Escape
    EXPECT_TRUE(sheet.isVisible()) << "a saving sheet cannot be dismissed";
    s.h.waitForChange();
    // Lets events still queued after the change run before the result and the visibility are
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(s.h.model->records()[0].location(), u"Shelf B"_s);
    EXPECT_EQ(s.h.model->statusMessage(), u"Updated 1 record."_s);
}

TEST(HealthReviewSheet, AStalePreviewShowsItsOwnReasonInTheSheetAndClearsItsOwnAlert)
{
    SheetHarness s;
    HealthReviewSheet &sheet = s.open({ lackingCopy(1) }, false);
    s.preview(u"Shelf B"_s);
    // The title is not a field this fix would write, yet changing it after the preview is enough
    // to make the preview stale.
    QList<RecordItem> changed = s.h.model->records();
    changed[0].setTitle(u"Renamed"_s);
    ASSERT_TRUE(s.h.setRecords(changed));

    // The click is accepted because the sheet still holds its patch; the mismatch only comes out
    // while the change runs.
    s.button(u"health-review-apply"_s)->click();
    s.h.waitForChange();
    EXPECT_FALSE(sheet.isSaving());
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(text(&sheet, u"health-review-failure"_s),
        u"A record changed or was removed after this preview. Nothing was applied. Create a new preview to continue."_s);
    EXPECT_FALSE(s.h.model->alert()) << "shown in the sheet, not also in the main window";
    EXPECT_TRUE(sheet.review().entries()[0].patch) << "the preview is kept";

    // Any change of the details clears the failure with the previews.
    sheet.findChild<QLineEdit *>(u"health-review-location"_s)->setText(u"Shelf C"_s);
    EXPECT_FALSE(shown<QLabel>(&sheet, u"health-review-failure"_s));
}

TEST(HealthReviewSheet, AnUnrelatedAlertPostedDuringTheApplyIsNeitherShownNorCleared)
{
    SheetHarness s;
    HealthReviewSheet &sheet = s.open({ lackingCopy(1) }, false);
    s.preview(u"Shelf B"_s);
    // The bytes of the library file are kept to show later that the cancelled change wrote
    // nothing.
    const QByteArray before = s.h.libraryBytes();
    s.button(u"health-review-apply"_s)->click();
    // The rest of the test needs a change that is still running, so it stops here if the change
    // has already ended.
    ASSERT_TRUE(s.h.model->isPreparingRecordChange());

    const AlertMessage unrelated = AlertMessage::make(u"Backup failed"_s, u"The disk is full."_s);
    s.h.model->setAlert(unrelated);
    // The overlay's "Cancel" cancels the running change before it commits.
    QPushButton *cancel = nullptr;
    // The button is found by its text. The enabled check skips a "Cancel" in the sheet's content,
    // which is disabled while saving.
    for (QPushButton *button : sheet.findChildren<QPushButton *>()) {
        if (button->text() == u"Cancel"_s && button->isEnabled() && button->isVisibleTo(&sheet))
            cancel = button;
    }
    ASSERT_TRUE(cancel);
    cancel->click();
    s.h.waitForChange();

    EXPECT_FALSE(sheet.isSaving());
    EXPECT_EQ(text(&sheet, u"health-review-failure"_s), u"Change cancelled."_s) << "this change's own reason";
    EXPECT_EQ(s.h.model->alert(), unrelated) << "someone else's alert stays for the main window";
    EXPECT_EQ(s.h.libraryBytes(), before);
    // The patch survives the cancel, so the user can apply again without a new preview.
    EXPECT_EQ(sheet.review().patches().size(), 1);
}

TEST(HealthReviewSheet, StopDuringTheLookupEndsItAndNothingStartsAgain)
{
    SheetHarness s;
    // Keeps each lookup's callback unanswered, so the test decides when a lookup ends and can stop
    // the review while one is still open.
    struct Held {
        QList<RemoteCallback<QList<LookupCandidate>>> waiting;
    } held;
    ScanServices services;
    services.barcodeLookup = [&held](const QString &, RemoteCallback<QList<LookupCandidate>> done) {
        held.waiting.append(std::move(done));
    };
    s.h.start(services);
    // The ten copies carry different barcodes, from 4006381333911 to 4006381333920.
    QList<RecordItem> copies;
    for (int n = 1; n <= 10; ++n)
        copies.append(lackingCopy(n, u"40063813339"_s + QString::number(10 + n)));
    // The sheet is built directly because SheetHarness::open would start the model with the fixed
    // lookups, which answer by themselves.
    HealthReviewSheet sheet(*s.h.model, copies, true, {}, false);
    sheet.show();
    // Taking the callback out empties the list, so the next wait is for a new lookup. Two empty
    // answers finish rows 0 and 1.
    for (int answered = 0; answered < 2; ++answered) {
        s.h.until([&] { return held.waiting.size() == 1; });
        held.waiting.takeFirst()(QList<LookupCandidate> {});
    }
    // The third lookup is now open and unanswered, so the progress counts only the two finished
    // ones.
    s.h.until([&] { return held.waiting.size() == 1; });
    EXPECT_EQ(text(&sheet, u"health-review-progress-text"_s), u"2 / 10"_s);
    EXPECT_FALSE(sheet.findChild<QPushButton *>(u"health-review-apply"_s)->isEnabled());

    sheet.findChild<QPushButton *>(u"health-review-stop"_s)->click();
    EXPECT_FALSE(sheet.review().running());
    EXPECT_FALSE(sheet.findChild<QWidget *>(u"health-review-progress"_s)->isVisibleTo(&sheet));
    // Row 1 was answered with no candidates and keeps that result. Row 2 was being looked up when
    // Stop was pressed and row 9 had not been reached; both read as not checked.
    EXPECT_EQ(text(entry(sheet, 1), u"health-entry-message"_s), u"No compatible release found"_s);
    EXPECT_EQ(text(entry(sheet, 2), u"health-entry-message"_s), u"Not checked"_s);
    EXPECT_EQ(text(entry(sheet, 9), u"health-entry-message"_s), u"Not checked"_s);
    // Answers the stopped lookup after all, this time with a candidate. The late answer must not
    // set off the lookup for row 3.
    held.waiting.takeFirst()(QList<LookupCandidate> { release(u"musicbrainz:late"_s) });
    QCoreApplication::processEvents();
    EXPECT_TRUE(held.waiting.isEmpty()) << "no lookup starts again";
}

TEST(HealthReviewSheet, TheSourceLinkIsShownOnlyForASafeHttpsPage)
{
    struct Case {
        QString sourceURL;
        bool linked;
    };
    // The refused addresses each break one condition: a script scheme, plain http, and https with
    // a user name and password in it.
    const QList<Case> cases {
        { u"https://musicbrainz.org/release/5b11f4ce-a62d-471e-81fc-a69a8278c7da"_s, true },
        { u"javascript:alert(1)"_s, false },
        { u"http://musicbrainz.org/release/x"_s, false },
        { u"https://user:pw@musicbrainz.org/release/x"_s, false },
    };
    for (const Case &c : cases) {
        SheetHarness s;
        RecordItem::Init fields = lackingFields(1, u"036000291452"_s);
        // The copy and the candidate share a release ID, so the match is exact and a patch is
        // prepared without the user choosing a release.
        fields.musicBrainzReleaseID = u"5b11f4ce-a62d-471e-81fc-a69a8278c7da"_s;
        LookupCandidate exact = release(u"musicbrainz:exact"_s);
        exact.musicBrainzReleaseID = fields.musicBrainzReleaseID;
        exact.coverArtURL.reset();
        exact.sourceURL = QUrl(c.sourceURL);
        s.lookups.answers = { exact };
        HealthReviewSheet &sheet = s.open({ RecordItem(fields) }, true);
        s.h.until([&] { return !sheet.review().running(); });
        // The patch has to exist for the refused addresses too. Otherwise a missing link could
        // just mean that nothing matched.
        ASSERT_TRUE(sheet.review().entries()[0].patch) << "the exact match was prepared";
        QLabel *link = shown<QLabel>(entry(sheet, 0), u"health-entry-source"_s);
        EXPECT_EQ(link != nullptr, c.linked) << c.sourceURL.toStdString();
        if (link) {
            // The accessible name is the name of the source, not the address behind the link.
            EXPECT_EQ(link->accessibleName(), u"MusicBrainz"_s);
        }
        EXPECT_EQ(text(entry(sheet, 0), u"health-entry-message"_s), u"Existing release matched"_s);
    }
}

TEST(HealthReviewSheet, ADiscogsReleaseAddsItsReferenceAndSaysItIsNotAffiliated)
{
    SheetHarness s;
    LookupCandidate discogs = release(u"discogs:1001"_s, 1001);
    discogs.coverArtURL.reset();
    discogs.sourceURL = QUrl(u"https://www.discogs.com/release/1001"_s);
    s.lookups.answers = { discogs };
    HealthReviewSheet &sheet = s.open({ lackingCopy(1, u"036000291452"_s) }, true);
    s.h.until([&] { return !sheet.review().running(); });
    // This copy has a barcode but no release ID, so even a single candidate is not taken until the
    // user picks it.
    EXPECT_EQ(text(entry(sheet, 0), u"health-entry-message"_s), u"Choose a release"_s);
    FullWidthMenu *menu = shown<FullWidthMenu>(entry(sheet, 0), u"health-entry-release"_s);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->value(), u"Choose release"_s);
    // Entry 0 is the "Choose release" prompt, so the first candidate is entry 1.
    menu->choose(1);
    ASSERT_TRUE(sheet.review().entries()[0].patch);
    // Choosing a release changes what the row shows, so the row and its controls are fetched
    // again.
    QWidget *row = entry(sheet, 0);
    EXPECT_EQ(shown<QLabel>(row, u"health-entry-source"_s)->accessibleName(), u"Data provided by Discogs"_s);
    EXPECT_EQ(text(row, u"health-entry-affiliation"_s), u"Not affiliated with Discogs"_s);
    EXPECT_EQ(text(row, u"health-entry-references"_s), u"Release reference: Discogs #1001"_s);
    EXPECT_EQ(
        shown<FullWidthMenu>(row, u"health-entry-release"_s)->value(), HealthReviewEntry::candidateLabel(discogs));

    // With no field ticked, no reference line.
    for (const HealthField field : sheet.review().entries()[0].patch->availableFields())
        shown<QCheckBox>(entry(sheet, 0), u"health-field-"_s + HealthFields::rawValue(field))->setChecked(false);
    // The reference belongs to the ticked fields: once they are all off, nothing from the release
    // would be written and the line goes away.
    EXPECT_FALSE(shown<QLabel>(entry(sheet, 0), u"health-entry-references"_s));
    EXPECT_EQ(s.button(u"health-review-apply"_s)->text(), u"Apply to 0 Records"_s);
}

TEST(HealthReviewSheet, TheCategoryDecidesTheModeAndTheCopiesComeInTheGivenOrder)
{
    // For each issue, states whether the sheet asks for details instead of looking releases up,
    // and whether the lookup is limited to sort names.
    struct Case {
        HealthIssue issue;
        bool details;
        bool sortNamesOnly;
    };
    const QList<Case> cases {
        { HealthIssue::covers, false, false },
        { HealthIssue::years, false, false },
        { HealthIssue::artistSortNames, false, true },
        { HealthIssue::conditions, true, false },
        { HealthIssue::locations, true, false },
    };
    for (const Case &c : cases) {
        HealthHarness h;
        FixedLookups lookups;
        h.start(lookups.services());
        ASSERT_TRUE(h.setRecords({ lackingCopy(1), lackingCopy(2) }));
        const QUrl broken(u"https://covers.example/broken.jpg"_s);
        // The IDs are given as 2, 9, 1. Copy 9 was never stored and drops out, and 2 stays ahead
        // of 1 although the library holds them the other way round. The broken cover address
        // belongs to copy 1.
        QPointer<HealthReviewSheet> sheet = HealthReviewSheet::present(*h.model, c.issue,
            { samples::uuid(2), samples::uuid(9), samples::uuid(1) }, { { samples::uuid(1), broken } }, nullptr);
        ASSERT_TRUE(sheet);
        const QList<HealthReviewModel::Entry> &entries = sheet->review().entries();
        ASSERT_EQ(entries.size(), 2) << "a copy no longer in the library is left out";
        EXPECT_EQ(entries[0].id(), samples::uuid(2));
        EXPECT_EQ(entries[1].id(), samples::uuid(1));
        EXPECT_EQ(sheet->findChild<QLineEdit *>(u"health-review-location"_s) != nullptr, c.details);
        EXPECT_EQ(sheet->review().sortNamesOnly(), c.sortNamesOnly);
        // Row 1 is copy 1, the one with a broken cover. The address is passed on in every lookup
        // mode, including years and sort names, but not in the details mode.
        EXPECT_EQ(entries[1].missingCoverURL.has_value(), !c.details);
        h.until([&] { return !sheet->review().running(); });
        EXPECT_EQ(lookups.asked.isEmpty(), c.details) << "only the lookup mode looks up";
        sheet->reject();
        // Qt does not run deferred deletions in a plain processEvents() call from here, so they
        // are sent explicitly. The QPointer then turns null if the sheet was really deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(sheet) << "a closed sheet is gone";
    }
}

TEST(HealthReviewSheet, InTheMainWindowAFixIsAppliedAndOneUndoRestoresIt)
{
    HealthHarness h;
    h.start();
    ASSERT_TRUE(h.setRecords({ lackingCopy(1), lackingCopy(2) }));
    const QList<RecordItem> before = h.model->records();
    SleeveboxApp app(*h.model);
    // Replaces the app's exit action with one that does nothing for the test.
    app.setExit([] {});
    MainWindow *window = app.openMainWindow();
    window->show();

    // The sheet is given the window as its parent here, which the window modality below relies on.
    QPointer<HealthReviewSheet> sheet = HealthReviewSheet::present(
        *h.model, HealthIssue::locations, { samples::uuid(1), samples::uuid(2) }, {}, window);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->parentWidget(), window);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->findChild<QLineEdit *>(u"health-review-location"_s)->setText(u"Shelf B"_s);
    sheet->findChild<QPushButton *>(u"health-review-preview"_s)->click();
    sheet->findChild<QPushButton *>(u"health-review-apply"_s)->click();
    h.waitForChange();
    QCoreApplication::processEvents();
    // Without sending the deferred deletions the closed sheet would still exist and the QPointer
    // would not be null yet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(sheet) << "a successful apply closes the sheet";
    EXPECT_EQ(h.model->records()[0].location(), u"Shelf B"_s);
    EXPECT_EQ(h.model->records()[1].location(), u"Shelf B"_s);
    EXPECT_EQ(h.model->statusMessage(), u"Updated 2 records."_s);
    EXPECT_FALSE(h.model->alert());
    // Both copies were changed under this one action, so a single undo has to bring both back.
    EXPECT_EQ(h.model->undoManager().undoActionName(), u"Fix Collection Health"_s);

    // Passing false goes back one step. The full records are compared, so a field that was changed
    // but not restored would show up.
    h.model->prepareHistoryChange(false);
    h.waitForChange();
    EXPECT_EQ(h.model->records(), before);
}

// Parts come in a fixed order: source, title, catalog number, country, year, edition, ID. Empty
// ones are skipped together with their separator, except the year, which reads "No year" when it
// is missing.
TEST(HealthReviewEntry, TheCandidateLabelJoinsTheNonEmptyParts)
{
    LookupCandidate bare;
    bare.source = LookupSource::musicBrainz;
    bare.title = u"Album"_s;
    bare.id = u"musicbrainz:a"_s;
    EXPECT_EQ(HealthReviewEntry::candidateLabel(bare), u"MusicBrainz · Album · No year · musicbrainz:a"_s);
    LookupCandidate full = release(u"discogs:1"_s, 1);
    full.catalogNumber = u"EX 1"_s;
    full.country = u"UK"_s;
    full.editionDescription = u"LP"_s;
    EXPECT_EQ(HealthReviewEntry::candidateLabel(full), u"Discogs · Album · EX 1 · UK · 1998 · LP · discogs:1"_s);
}

} // namespace
} // namespace sleevebox::test
