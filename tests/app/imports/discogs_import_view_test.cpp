/*
 * Checks the rules for Discogs import rows on hand-made entries, then drives the import window
 * through its widgets as a user would. A window test describes its starting point as a checkpoint,
 * WindowFixture writes that to the library's checkpoint file, and the window restores it, so a
 * state such as an interrupted download needs no network. Clicks and typed text go in, and the
 * results are read back from the review, the list model, the widgets and the app model. Saves and
 * imports finish on the event loop, so a test first checks the fixture's `ok`, then waits with
 * settled(), spinUntil() or an applyFinished spy before it relies on an outcome.
 */
#include "app/model/app_model_edits_support.h"

#include "app/imports/discogs_import_list_model.h"
#include "app/imports/discogs_import_receipt_view.h"
#include "app/imports/discogs_import_review.h"
#include "app/imports/discogs_import_row_delegate.h"
#include "app/imports/discogs_import_rows.h"
#include "app/imports/discogs_import_view.h"
#include "app/reviews/bulk_music_review.h"
#include "app/widgets/menu_field.h"
#include "app/workspace/music_data_actions.h"
#include "core/imports/discogs_import_checkpoint_store.h"
#include "core/library/sold_record.h"
#include "core/remote/remote_endpoints.h"
#include "support/fixture_server.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QStackedWidget>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;
using sleevebox::test::CannedReply;
using sleevebox::test::FixtureServer;

namespace {

constexpr auto collection = DiscogsImportKind::collection;
constexpr auto wantlist = DiscogsImportKind::wantlist;

// The id depends on n alone, so idOf(n) can name the entry later: entry(3, ...) gets
// samples::uuid(903). Barcodes and location from the shared sample are cleared, so a barcode seen
// on the record later was put there by the step under test. With std::nullopt for `release` the
// entry suits the row rules but not checkpoint(), which reads the release id of each entry.
DiscogsImportEntry entry(int n, DiscogsImportKind kind, const QString &artist, const QString &title,
    std::optional<qint64> release)
{
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(900 + n);
    fields.artist = artist;
    fields.title = title;
    fields.discogsReleaseID = release;
    fields.barcodeOriginal.clear();
    fields.barcodeNormalized.clear();
    fields.location.clear();
    return { RecordItem(fields), kind };
}

// Has to use the same 900 offset as entry(). The offset also keeps preview ids apart from the
// small ones given to library records, such as samples::uuid(5).
QUuid idOf(int n)
{
    return samples::uuid(900 + n);
}

// The small preview most tests restore: two collection items and one wantlist item.
QList<DiscogsImportEntry> smallPreview()
{
    return {
        entry(1, collection, u"Can"_s, u"Tago Mago"_s, 101),
        entry(2, collection, u"Neu!"_s, u"Neu! 75"_s, 102),
        entry(3, wantlist, u"Faust"_s, u"Faust IV"_s, 103),
    };
}

// Makes the saved state a window restores. A complete one stands past its last kind, so with two
// kinds kindIndex is 2 and page is 1; an incomplete one stands at kind 0, page 2, as if one page
// had come in. `kinds` must not be empty, because its first element is read even when there are no
// entries.
DiscogsImportCheckpoint checkpoint(const QList<DiscogsImportEntry> &entries, bool complete, bool started,
    const QList<DiscogsImportKind> &kinds = { collection, wantlist })
{
    DiscogsImportCheckpoint made;
    made.entries = entries;
    made.context = DiscogsImportContext { u"collector"_s, {}, {} };
    made.kinds = kinds;
    made.kindIndex = complete ? kinds.size() : 0;
    made.page = complete ? 1 : 2;
    made.complete = complete;
    made.started = started;
    // On by default, so the import tests get a music review for collection copies unless they turn
    // this off themselves.
    made.reviewMusic = true;
    DiscogsImportPageStamp stamp;
    stamp.kind = kinds.first();
    stamp.total = entries.size();
    // One stamp, filed under the first kind, lists the entries of both kinds. The release id is
    // dereferenced without a test, so each entry passed in must have one.
    for (const DiscogsImportEntry &each : entries) {
        stamp.ids.append(each.id());
        stamp.releaseIDs.append(*each.record.discogsReleaseID());
    }
    // With no entries the list of downloaded pages stays empty instead of holding a stamp for a
    // page of nothing.
    if (!entries.isEmpty())
        made.downloadedPages = { stamp };
    return made;
}

// The window over the app model's preview, restored from `saved` (none: no file).
struct WindowFixture {
    // Declared before `view` because members are destroyed in reverse order: the window has to go
    // before the model and review it refers to.
    ModelHarness h;
    std::unique_ptr<DiscogsImportView> view;
    // Gathers the outcome of the setup steps, since a constructor can't use gtest's fatal
    // assertions. A test asserts it before touching the window; after the first failure the later
    // steps joined with && are skipped.
    bool ok = true;

    // The order matters: the API address is set before the model starts, and the library and the
    // checkpoint file are in place before the review is fetched and the window built, so that the
    // restore finds them.
    explicit WindowFixture(const std::optional<DiscogsImportCheckpoint> &saved, const QList<RecordItem> &library = {},
        bool token = true, const std::optional<QUrl> &discogsApi = std::nullopt)
    {
        if (discogsApi)
            h.settings.setValue(RemoteEndpoints::discogsApiKey, discogsApi->toString());
        // Services on: without them the model reports no stored token.
        h.start(true);
        if (!library.isEmpty())
            ok = seed(h, library);
        // save() hands back an optional error, so an empty result means success. No file is
        // written if seeding the library has already failed.
        if (saved) {
            DiscogsImportCheckpointStore store(DiscogsImportCheckpointStore::pathForLibrary(h.libraryPath()));
            ok = ok && !store.save(*saved).has_value();
        }
        if (token)
            model().setDiscogsToken(u"secret-token"_s);
        view = std::make_unique<DiscogsImportView>(model(), &model().discogsImportReview());
        view->show();
        // Restoring ends on the event loop. Without this wait a test could look at the window
        // before the saved entries are in it, or while a save still locks its buttons.
        ok = ok && spinUntil([&] { return review().loaded() && !review().saving(); });
    }
    AppModel &model() { return *h.model; }
    DiscogsImportReview &review() { return view->review(); }
    template <typename W> W *find(const QString &name) const { return view->findChild<W *>(name); }
    QPushButton *button(const QString &name) const { return find<QPushButton>(name); }
    // isVisibleTo() asks whether the widget would show if the window did, so the answer doesn't
    // depend on the window itself being on screen. A name that isn't found counts as not shown.
    bool shown(const QString &name) const
    {
        QWidget *widget = view->findChild<QWidget *>(name);
        return widget && widget->isVisibleTo(view.get());
    }
    // The one download-row button on show.
    QString downloadButton() const
    {
        // Collects the names of all the buttons on show instead of stopping at the first. Two at
        // once would give "Pause,Resume" and none an empty string, and both fail a comparison with
        // a single name.
        QStringList shownNames;
        for (const QString &name : { u"discogs-import-pause"_s, u"discogs-import-verify"_s, u"discogs-import-fetch"_s,
                 u"discogs-import-resume"_s, u"discogs-import-download"_s }) {
            if (shown(name))
                shownNames.append(button(name)->accessibleName());
        }
        return shownNames.join(u',');
    }
    // Lets a running save finish. Tests call it between steps because controls are disabled while
    // the review saves, and a click on a disabled control does nothing.
    bool settled()
    {
        return spinUntil([&] { return !review().saving(); });
    }
};

// --- Rules of the rows -------------------------------------------------------

TEST(DiscogsImportRows, StatusSelectabilityAndLinkOfferFollowKnownAndMatches)
{
    // The identifier map is keyed by release id, 7 for the collection item and 8 for the wantlist
    // item. A known item can be selected only when its release has details, so the second case is
    // false and the third true. A matched wantlist item can't be selected even with details. When
    // an item is both known and matched, "Already imported" wins and no link is offered.
    const DiscogsImportEntry owned = entry(1, collection, u"A"_s, u"a"_s, 7);
    const DiscogsImportEntry wanted = entry(2, wantlist, u"B"_s, u"b"_s, 8);
    const QMap<qint64, DiscogsEditionIdentifiers> none;
    const QMap<qint64, DiscogsEditionIdentifiers> details { { 7, { u"DE"_s, {} } }, { 8, { u"UK"_s, {} } } };
    struct Case {
        // A reference, like `identifiers` below: the table points at the locals above, which must
        // stay alive as long as it does.
        const DiscogsImportEntry &item;
        bool known;
        bool matched;
        const QMap<qint64, DiscogsEditionIdentifiers> &identifiers;
        QString status;
        bool selectable;
        bool link;
    };
    const Case cases[] = {
        { owned, false, false, none, QString(), true, false },
        { owned, true, false, none, u"Already imported"_s, false, false },
        { owned, true, false, details, u"Already imported"_s, true, false },
        { owned, false, true, none, u"Possible existing copy"_s, true, true },
        { owned, true, true, details, u"Already imported"_s, true, false },
        { wanted, false, true, details, u"Already wanted"_s, false, false },
        { wanted, false, false, none, QString(), true, false },
    };
    for (const Case &c : cases) {
        const QSet<QUuid> known = c.known ? QSet<QUuid> { c.item.id() } : QSet<QUuid>();
        const QSet<QUuid> matches = c.matched ? QSet<QUuid> { c.item.id() } : QSet<QUuid>();
        SCOPED_TRACE(c.item.record.title().toStdString() + (c.known ? " known" : "") + (c.matched ? " matched" : ""));
        EXPECT_EQ(DiscogsImportRows::status(c.item, known, matches), c.status);
        EXPECT_EQ(DiscogsImportRows::selectable(c.item, known, matches, c.identifiers), c.selectable);
        EXPECT_EQ(DiscogsImportRows::offersLink(c.item, known, matches), c.link);
    }
}

TEST(DiscogsImportRows, SummaryAndDetailLines)
{
    DiscogsImportEntry item = entry(1, wantlist, u"A"_s, u"a"_s, 7);
    EXPECT_EQ(DiscogsImportRows::summary(item), u"Wantlist · Vinyl"_s);
    EXPECT_EQ(DiscogsImportRows::countryLine({ QString(), {} }), u"Country: Not provided"_s);
    EXPECT_EQ(DiscogsImportRows::barcodeLine({ u"DE"_s, {} }), u"Barcode: Not provided"_s);
    EXPECT_EQ(DiscogsImportRows::barcodeLine({ u"DE"_s, { u"123"_s } }), u"Barcode: 123"_s);
    // A record without a release id still gets a key, -1, so callers can look it up without a
    // separate test for null.
    EXPECT_EQ(DiscogsImportRows::releaseKey(entry(2, collection, u"B"_s, u"b"_s, std::nullopt).record), -1);
}

TEST(DiscogsImportRows, SelectRulesLookAtEveryEntryAndLeaveOutSoldCopies)
{
    // Each entry fails the rules for a different reason. Only entry 1 is neither known nor
    // matched, so it alone is new. Of the known entries 3 to 6, number 4 has no details and 5 and
    // 6 have been sold, which leaves 3. The release ids equal n here, so the keys of `identifiers`
    // can be read as entry numbers.
    const QList<DiscogsImportEntry> entries = {
        entry(1, collection, u"A"_s, u"new"_s, 1),
        entry(2, collection, u"B"_s, u"matched"_s, 2),
        entry(3, collection, u"C"_s, u"known with details"_s, 3),
        entry(4, collection, u"D"_s, u"known without details"_s, 4),
        entry(5, collection, u"E"_s, u"known, details, sold"_s, 5),
        entry(6, collection, u"F"_s, u"known, details, linked copy sold"_s, 6),
    };
    const QSet<QUuid> known { idOf(3), idOf(4), idOf(5), idOf(6) };
    const QSet<QUuid> matches { idOf(2) };
    // The values are empty on purpose: having a key for the release is what counts as having
    // details, whatever the details contain.
    const QMap<qint64, DiscogsEditionIdentifiers> identifiers { { 3, {} }, { 5, {} }, { 6, {} } };
    SoldRecord soldItself;
    // A sale is recognised in two ways. Here the sold record is entry 5's own record; below, a
    // record with a different id carries entry 6's id as its Discogs import identity.
    soldItself.record = entries[4].record;
    RecordItem linked = makeRecord(77, u"Sold"_s);
    linked.setDiscogsImportIdentity(idOf(6));
    SoldRecord soldLinked;
    soldLinked.record = linked;

    EXPECT_EQ(DiscogsImportRows::newItems(entries, known, matches), QSet<QUuid> { idOf(1) });
    EXPECT_EQ(DiscogsImportRows::importedWithEditionDetails(entries, known, identifiers, { soldItself, soldLinked }),
        QSet<QUuid> { idOf(3) });
}

TEST(DiscogsImportRows, LinkOptionsOfferCopiesOfTheSameReleaseNotYetImported)
{
    auto copy = [](int n, std::optional<qint64> release, std::optional<QUuid> identity = std::nullopt) {
        RecordItem::Init fields = samples::init();
        fields.id = samples::uuid(n);
        fields.title = u"Copy "_s + QString::number(n);
        fields.discogsReleaseID = release;
        RecordItem made(fields);
        made.setDiscogsImportIdentity(identity);
        return made;
    };
    // Only copy 1 should be offered for release 7. Copy 2 has another release, copy 3 already
    // carries an import identity, copy 4 has no release, and copy 5 is ruled out because its id is
    // in the set passed to linkOptions().
    const QList<RecordItem> records = { copy(1, 7), copy(2, 8), copy(3, 7, samples::uuid(50)), copy(4, std::nullopt),
        copy(5, 7) };
    const DiscogsImportEntry item = entry(1, collection, u"A"_s, u"a"_s, 7);
    const QList<DiscogsImportRows::LinkOption> options
        = DiscogsImportRows::linkOptions(item, records, { item.id(), samples::uuid(5) });
    ASSERT_EQ(options.size(), 2);
    EXPECT_EQ(options[0].title, u"Another copy"_s);
    // The first option carries no value, which stands for importing a new copy instead of linking
    // to an existing one.
    EXPECT_FALSE(options[0].value);
    EXPECT_EQ(options[1].value, samples::uuid(1));
    EXPECT_EQ(options[1].title, u"Existing: Copy 1 · Vinyl · Shelf A · Very Good+ · 000000"_s);
    EXPECT_EQ(DiscogsImportRows::linkShownTitle(options, std::nullopt), u"Another copy"_s);
    // Copy 2 isn't among the options, so a link to it has no title to show and the picker falls
    // back to a prompt.
    EXPECT_EQ(DiscogsImportRows::linkShownTitle(options, samples::uuid(2)), u"Choose copy"_s);

    // Without a release id, the copies without one are offered.
    const QList<DiscogsImportRows::LinkOption> loose
        = DiscogsImportRows::linkOptions(entry(2, collection, u"B"_s, u"b"_s, std::nullopt), records, {});
    ASSERT_EQ(loose.size(), 2);
    EXPECT_EQ(loose[1].value, samples::uuid(4));
}

// --- The window -------------------------------------------------------------

TEST(DiscogsImportView, OneDownloadButtonShowsPerState)
{
    struct Case {
        const char *name;
        std::optional<DiscogsImportCheckpoint> saved;
        bool token;
        QString button;
        bool enabled;
        bool newPreview;
    };
    // A missing token disables the button but doesn't change which one shows: the interrupted
    // preview says "Resume" either way. For a complete preview `started` decides between verifying
    // and fetching, and "new preview" is offered in just those cases whose checkpoint has
    // `started` set.
    const Case cases[] = {
        { "nothing saved", std::nullopt, true, u"Download Preview"_s, true, false },
        { "nothing saved, no token", std::nullopt, false, u"Download Preview"_s, false, false },
        { "interrupted", checkpoint(smallPreview(), false, true), true, u"Resume"_s, true, true },
        { "interrupted, no token", checkpoint(smallPreview(), false, true), false, u"Resume"_s, false, true },
        { "complete and restored", checkpoint(smallPreview(), true, true), true, u"Verify Saved Preview"_s, true, true },
        { "complete, never started here", checkpoint(smallPreview(), true, false), true,
            u"Fetch Barcodes & Countries"_s, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f(c.saved, {}, c.token);
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.downloadButton(), c.button);
        // Found by accessible name, which holds the plain wording; the button's text has its
        // ampersand doubled and wouldn't equal c.button.
        QPushButton *shown = nullptr;
        for (QPushButton *each : f.view->findChildren<QPushButton *>()) {
            if (each->accessibleName() == c.button && each->isVisibleTo(f.view.get()))
                shown = each;
        }
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->isEnabled(), c.enabled);
        // The text shows a plain "&", no shortcut letter.
        EXPECT_EQ(shown->text(), QString(c.button).replace(u'&', u"&&"_s));
        EXPECT_EQ(f.shown(u"discogs-import-new-preview"_s), c.newPreview);
        EXPECT_EQ(f.shown(u"discogs-import-token-entry"_s), !c.token);
    }
}

TEST(DiscogsImportView, PauseShowsWhileADownloadRunsAndStopsIt)
{
    FixtureServer server;
    ASSERT_TRUE(server.start());
    CannedReply account = CannedReply::json(R"({"id": 1, "username": "collector"})");
    // Holding the first reply freezes the download at its account request, so the running state
    // lasts long enough to be checked.
    account.hold = true;
    server.addReply(u"/oauth/identity"_s, account);
    WindowFixture f(std::nullopt, {}, true, server.baseUrl());
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.button(u"discogs-import-download"_s)->isEnabled());
    // The run has to begin within the click itself, as running() is checked right after it with no
    // wait between.
    f.button(u"discogs-import-download"_s)->click();
    ASSERT_TRUE(f.review().running()) << f.review().error().value_or(u"no error"_s).toStdString();
    EXPECT_EQ(f.downloadButton(), u"Pause"_s);
    // The preview is saved first; the whole window waits for that.
    ASSERT_TRUE(f.settled());
    EXPECT_TRUE(f.button(u"discogs-import-pause"_s)->isEnabled());
    EXPECT_FALSE(f.button(u"discogs-import-select"_s)->isEnabled());
    EXPECT_FALSE(f.view->list()->isEnabled());
    EXPECT_FALSE(f.shown(u"discogs-import-new-preview"_s));
    EXPECT_TRUE(f.shown(u"discogs-import-activity"_s));
    // Waits until the request has reached the server, so that the pause below interrupts a request
    // in flight and not one still to be sent.
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));

    // Pausing has to end the run while the reply is still held. Releasing it before this wait
    // would let the download move on by itself and prove nothing about the button.
    f.button(u"discogs-import-pause"_s)->click();
    ASSERT_TRUE(spinUntil([&] { return !f.review().running() && !f.review().saving(); }));
    EXPECT_TRUE(f.review().needsVerification());
    EXPECT_TRUE(f.shown(u"discogs-import-new-preview"_s));
    EXPECT_NE(f.downloadButton(), u"Pause"_s);
    server.releaseHeld();
}

TEST(DiscogsImportView, BothKindsOffDisablesDownloadAndARestoredPreviewLocksItsKinds)
{
    WindowFixture fresh(std::nullopt);
    ASSERT_TRUE(fresh.ok);
    EXPECT_TRUE(fresh.find<QCheckBox>(u"discogs-import-collection"_s)->isChecked());
    EXPECT_TRUE(fresh.find<QCheckBox>(u"discogs-import-wantlist"_s)->isChecked());
    // One kind is enough to download. The button goes off only when the second box is cleared as
    // well.
    fresh.find<QCheckBox>(u"discogs-import-collection"_s)->click();
    EXPECT_TRUE(fresh.button(u"discogs-import-download"_s)->isEnabled());
    fresh.find<QCheckBox>(u"discogs-import-wantlist"_s)->click();
    EXPECT_FALSE(fresh.button(u"discogs-import-download"_s)->isEnabled());

    // The boxes take their state from the checkpoint's kinds, here the wantlist alone, and not
    // from the default of both on. They're locked because the saved pages belong to those kinds;
    // discarding the preview unlocks them again.
    WindowFixture restored(checkpoint({ entry(3, wantlist, u"Faust"_s, u"IV"_s, 103) }, false, true, { wantlist }));
    ASSERT_TRUE(restored.ok);
    EXPECT_FALSE(restored.view->collection());
    EXPECT_TRUE(restored.view->wantlist());
    EXPECT_FALSE(restored.find<QCheckBox>(u"discogs-import-collection"_s)->isEnabled());
}

TEST(DiscogsImportView, SaveTokenStoresTheTrimmedTokenAndTheEntryGoes)
{
    WindowFixture f(std::nullopt, {}, false);
    ASSERT_TRUE(f.ok);
    QLineEdit *token = f.find<QLineEdit>(u"discogs-import-token"_s);
    EXPECT_EQ(token->echoMode(), QLineEdit::Password);
    // Spaces alone count as no token, so there is nothing to save.
    token->setText(u"   "_s);
    EXPECT_FALSE(f.button(u"discogs-import-save-token"_s)->isEnabled());
    token->setText(u"  abc123 \n"_s);
    f.button(u"discogs-import-save-token"_s)->click();
    EXPECT_TRUE(token->text().isEmpty());
    EXPECT_TRUE(f.model().hasDiscogsToken());
    // Read back from where the model keeps the token, to show that the surrounding spaces and the
    // line break were removed before it was stored and not just in the field.
    EXPECT_EQ(f.model().secRead(AppModel::discogsTokenAccount), u"abc123"_s);
    EXPECT_FALSE(f.shown(u"discogs-import-token-entry"_s));
}

TEST(DiscogsImportView, VisibleItemsFollowTheSearchAsTypedAndTheFailedFilter)
{
    DiscogsImportCheckpoint saved = checkpoint(smallPreview(), true, false);
    // Failures are keyed by release id, so 102 marks entry 2, "Neu! 75".
    saved.failures = { { 102, u"Discogs did not answer."_s } };
    WindowFixture f(saved);
    ASSERT_TRUE(f.ok);
    DiscogsImportListModel *list = f.view->listModel();
    // Watches the model's signals and indexes during the filter changes below and aborts the test
    // at the first inconsistency. It has to exist before the first change.
    QAbstractItemModelTester tester(list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto titles = [&] {
        QStringList shown;
        for (int row = 0; row < list->rowCount(); ++row)
            shown.append(list->entry(row).record.title());
        return shown;
    };
    struct Case {
        QString search;
        bool failedOnly;
        QStringList titles;
    };
    // The search ignores case and runs over artist and title joined by a space, so "CAN TAGO"
    // finds "Can Tago Mago". It isn't trimmed: one space is found in each row, two in none, and
    // "mago " fails because nothing follows the title. Both filters must pass, so "faust" with
    // failed only leaves nothing, as release 103 didn't fail.
    const Case cases[] = {
        { QString(), false, { u"Tago Mago"_s, u"Neu! 75"_s, u"Faust IV"_s } },
        { u"neu"_s, false, { u"Neu! 75"_s } },
        { u"CAN TAGO"_s, false, { u"Tago Mago"_s } },
        { u" "_s, false, { u"Tago Mago"_s, u"Neu! 75"_s, u"Faust IV"_s } },
        { u"  "_s, false, {} },
        { u"mago "_s, false, {} },
        { QString(), true, { u"Neu! 75"_s } },
        { u"faust"_s, true, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search.toStdString() + (c.failedOnly ? " failed only" : ""));
        // Both filters are set in each case, so none inherits a setting from the one before.
        f.find<QCheckBox>(u"discogs-import-failed-only"_s)->setChecked(c.failedOnly);
        f.find<QLineEdit>(u"discogs-import-search"_s)->setText(c.search);
        EXPECT_EQ(titles(), c.titles);
    }
    // The count covers the whole preview. At this point the search still says "faust" and no row
    // is visible, yet the label reports one failure.
    EXPECT_EQ(f.find<QCheckBox>(u"discogs-import-failed-only"_s)->text(), u"Failed lookups only (1)"_s);
    // The failure shows in its row.
    f.find<QCheckBox>(u"discogs-import-failed-only"_s)->setChecked(false);
    f.find<QLineEdit>(u"discogs-import-search"_s)->clear();
    EXPECT_EQ(list->rowView(1).failure, u"Discogs did not answer."_s);
}

TEST(DiscogsImportView, SelectMenuCountsHiddenItemsAndRowsShowTheirStatus)
{
    QList<DiscogsImportEntry> entries = smallPreview();
    entries.append(entry(4, collection, u"Cluster"_s, u"Zuckerzeit"_s, 104));
    // Entry 1 was imported, release 102 is owned and release 103 already wanted.
    DiscogsImportCheckpoint saved = checkpoint(entries, true, false);
    // Known and matches hold entry ids, while the identifiers below are keyed by release id; 101
    // belongs to entry 1.
    saved.known = { idOf(1) };
    saved.matches = { idOf(2), idOf(3) };
    // These details are what make entry 1 selectable although it has been imported. Its two
    // barcodes also give the row a picker.
    saved.identifiers = { { 101, { u"DE"_s, { u"111"_s, u"222"_s } } } };
    WindowFixture f(saved);
    ASSERT_TRUE(f.ok);
    DiscogsImportListModel *list = f.view->listModel();
    struct Row {
        QString status;
        bool warning;
        bool selectable;
        bool linkPicker;
    };
    const Row rows[] = {
        { u"Already imported"_s, false, true, false },
        { u"Possible existing copy"_s, true, true, true },
        { u"Already wanted"_s, true, false, false },
        { QString(), false, true, false },
    };
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        const DiscogsImportRowView view = list->rowView(row);
        EXPECT_EQ(view.status, rows[row].status);
        EXPECT_EQ(view.statusWarning, rows[row].warning);
        EXPECT_EQ(view.selectable, rows[row].selectable);
        EXPECT_EQ(view.linkPicker, rows[row].linkPicker);
    }
    EXPECT_EQ(list->rowView(0).country, u"Country: DE"_s);
    EXPECT_TRUE(list->rowView(0).barcodePicker);
    // With several barcodes to choose from, the row shows the picker in place of a barcode line,
    // so the text is empty.
    EXPECT_TRUE(list->rowView(0).barcode.isEmpty());

    // The rules ignore the search: nothing is visible and the count still shows.
    f.find<QLineEdit>(u"discogs-import-search"_s)->setText(u"zzz"_s);
    ASSERT_EQ(list->rowCount(), 0);
    QMenu *menu = f.find<QMenu>(u"discogs-import-select-menu"_s);
    ASSERT_EQ(menu->actions().size(), 3);
    // The actions are used by position: new items, then imported items with edition details, then
    // none. Entry 4 is the only new one, since 2 and 3 are matches and 1 is known.
    menu->actions().at(0)->trigger();
    EXPECT_EQ(f.review().selected(), QSet<QUuid> { idOf(4) });
    EXPECT_EQ(f.find<QLabel>(u"discogs-import-selected-count"_s)->text(), u"1 selected"_s);
    menu->actions().at(1)->trigger();
    // Each action replaces the selection and doesn't add to it: entry 4, chosen a moment ago, is
    // gone.
    EXPECT_EQ(f.review().selected(), QSet<QUuid> { idOf(1) });
    menu->actions().at(2)->trigger();
    EXPECT_TRUE(f.review().selected().isEmpty());
    EXPECT_TRUE(f.settled());
}

TEST(DiscogsImportView, RowPickersOfferTheBarcodesAndLinkingSelects)
{
    QList<DiscogsImportEntry> entries = smallPreview();
    DiscogsImportCheckpoint saved = checkpoint(entries, true, false);
    // The match makes the row offer a link, and the library record with the same release, 101,
    // gives the picker a copy to link to. Both are needed for the choice made further down.
    saved.matches = { idOf(1) };
    saved.identifiers = { { 101, { u"DE"_s, { u"111"_s, u"222"_s } } } };
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(5);
    fields.title = u"Tago Mago"_s;
    fields.discogsReleaseID = 101;
    WindowFixture f(saved, { RecordItem(fields) });
    ASSERT_TRUE(f.ok);
    // Gives the list room for its rows and lets the layout events run, because the clicks at the
    // end are aimed at the rows' rectangles.
    f.view->resize(1000, 800);
    QCoreApplication::processEvents();
    QWidget *pickers = f.view->pickers(idOf(1));
    ASSERT_NE(pickers, nullptr);
    // Only rows with a picker get the widget.
    EXPECT_EQ(f.view->pickers(idOf(2)), nullptr);
    auto *barcode = pickers->findChild<FullWidthMenu *>(u"discogs-import-barcode"_s);
    auto *link = pickers->findChild<FullWidthMenu *>(u"discogs-import-link"_s);
    ASSERT_TRUE(barcode && link);
    EXPECT_EQ(barcode->value(), u"Leave unchanged"_s);
    EXPECT_EQ(link->value(), u"Another copy"_s);

    // "Leave unchanged" and the release's two barcodes, in order.
    QStringList offered;
    for (QAction *action : barcode->nativeMenu()->actions())
        offered.append(action->text());
    EXPECT_EQ(offered, (QStringList { u"Leave unchanged"_s, u"111"_s, u"222"_s }));

    // A chosen barcode becomes both barcode fields of the copy to import, and
    // "Leave unchanged" empties them again.
    barcode->choose(2);
    // Looks the entry up in the review on each call, so the checks before and after a choice see
    // the current record and not an old copy.
    const auto entryOne = [&f] {
        for (const DiscogsImportEntry &entry : f.review().entries()) {
            if (entry.id() == idOf(1))
                return entry.record;
        }
        return RecordItem();
    };
    EXPECT_EQ(entryOne().barcodeOriginal(), u"222"_s);
    EXPECT_EQ(entryOne().barcodeNormalized(), u"222"_s);
    ASSERT_TRUE(f.settled());
    // Asks the window for the pickers again, so the value checked is that of the widget the row
    // has now, after the save.
    pickers = f.view->pickers(idOf(1));
    ASSERT_NE(pickers, nullptr);
    barcode = pickers->findChild<FullWidthMenu *>(u"discogs-import-barcode"_s);
    EXPECT_EQ(barcode->value(), u"222"_s);
    barcode->choose(0);
    EXPECT_TRUE(entryOne().barcodeNormalized().isEmpty());
    ASSERT_TRUE(f.settled());
    // An id that isn't in the preview is refused with false instead of adding an entry or a
    // barcode.
    EXPECT_FALSE(f.review().setBarcode(QUuid::createUuid(), u"333"_s));

    // Option 0 is "Another copy", so 1 is the single matching library record. Choosing it also
    // ticks the item, which nothing had selected before.
    link->choose(1);
    EXPECT_EQ(f.review().links().value(idOf(1)), samples::uuid(5));
    EXPECT_TRUE(f.review().selected().contains(idOf(1)));
    pickers = f.view->pickers(idOf(1));
    ASSERT_NE(pickers, nullptr);
    EXPECT_TRUE(pickers->findChild<FullWidthMenu *>(u"discogs-import-link"_s)->value().startsWith(u"Existing: "_s));
    // Going back to "Another copy" drops the link but leaves the tick: the item is still to be
    // imported, only as a new copy.
    pickers->findChild<FullWidthMenu *>(u"discogs-import-link"_s)->choose(0);
    EXPECT_FALSE(f.review().links().contains(idOf(1)));
    EXPECT_TRUE(f.review().selected().contains(idOf(1)));
    ASSERT_TRUE(f.settled());

    // A click on the check box of a row with pickers, and of one without, toggles it.
    QTreeView *list = f.view->list();
    // Takes the position from the delegate's own geometry, so the click follows the layout of the
    // row whether or not it has pickers. The cast relies on the list using a
    // DiscogsImportRowDelegate.
    auto checkBoxOf = [&](int row) {
        const QModelIndex index = f.view->listModel()->index(row);
        auto *delegate = static_cast<DiscogsImportRowDelegate *>(list->itemDelegate());
        return delegate->geometry(list->visualRect(index), f.view->listModel()->rowView(row), list->font()).check.center();
    };
    // Sent to the viewport, because visualRect() gives viewport coordinates and that is the widget
    // which receives an item view's mouse events.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, checkBoxOf(0));
    EXPECT_FALSE(f.review().selected().contains(idOf(1)));
    // The untick starts a save, and the list has to be free again before it can take the next
    // click.
    ASSERT_TRUE(f.settled());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, checkBoxOf(1));
    EXPECT_TRUE(f.review().selected().contains(idOf(2)));
    EXPECT_TRUE(f.settled());
}

TEST(DiscogsImportView, ImportSelectedIsEnabledOnlyWhenEveryConditionHolds)
{
    struct Case {
        const char *name;
        bool complete;
        bool started;
        bool select;
        bool saveError;
        bool enabled;
    };
    // The first row meets the conditions, and each row after it breaks exactly one: no selection,
    // an incomplete preview, or a restored preview that was started and so must be verified first.
    const Case cases[] = {
        { "complete with a choice", true, false, true, false, true },
        { "nothing chosen", true, false, false, false, false },
        { "not complete", false, false, true, false, false },
        { "needs verification", true, true, true, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DiscogsImportCheckpoint saved = checkpoint(smallPreview(), c.complete, c.started);
        if (c.select)
            saved.selected = { idOf(1) };
        WindowFixture f(saved);
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.button(u"discogs-import-apply"_s)->isEnabled(), c.enabled);
        EXPECT_EQ(f.view->importEnabled(), c.enabled);
    }

    // A change being prepared disables it too.
    DiscogsImportCheckpoint saved = checkpoint(smallPreview(), true, false);
    saved.selected = { idOf(1) };
    WindowFixture f(saved, { makeRecord(1, u"Blue Train"_s) });
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.button(u"discogs-import-apply"_s)->isEnabled());
    LibraryDocument document = f.model().libraryDocument();
    document.setRecords({});
    // This change comes from outside the import window. The button must go off as soon as the
    // preparation begins and come back once waitForChange() has seen it through, without any
    // action in the window.
    f.model().prepareRecordChange(document, u"Delete"_s, false, [](bool) { });
    EXPECT_FALSE(f.button(u"discogs-import-apply"_s)->isEnabled());
    f.h.waitForChange();
    EXPECT_TRUE(f.button(u"discogs-import-apply"_s)->isEnabled());
}

TEST(DiscogsImportView, AReceiptStandsInPlaceOfTheListUntilReturnToPreview)
{
    DiscogsImportCheckpoint saved = checkpoint(smallPreview(), true, false);
    DiscogsImportReceipt receipt(Timestamp(700000000));
    // The three counts differ, so a number shown under the wrong heading fails the checks below.
    receipt.added = 2;
    receipt.skipped = 1;
    receipt.uncheckedLookups = 3;
    saved.receipt = receipt;
    // Kept with the receipt to show that going back to the preview brings the selection back as it
    // was.
    saved.selected = { idOf(2) };
    WindowFixture f(saved);
    ASSERT_TRUE(f.ok);
    DiscogsImportReceiptView *shown = f.view->receiptView();
    EXPECT_TRUE(shown->isVisibleTo(f.view.get()));
    EXPECT_FALSE(f.view->list()->isVisibleTo(f.view.get()));
    EXPECT_FALSE(f.shown(u"discogs-import-apply"_s));
    EXPECT_FALSE(f.shown(u"discogs-import-download"_s));
    EXPECT_EQ(shown->count(u"Added"_s), u"2"_s);
    EXPECT_EQ(shown->count(u"Skipped / unchanged"_s), u"1"_s);
    EXPECT_EQ(shown->count(u"Edition details not checked"_s), u"3"_s);
    EXPECT_FALSE(shown->savedAtLabel()->text().isEmpty());
    // No lookup failed: no retry.
    EXPECT_FALSE(shown->retryButton()->isVisibleTo(f.view.get()));
    EXPECT_FALSE(shown->pauseButton()->isVisibleTo(f.view.get()));

    // Returning removes the receipt from the review, not just from view.
    shown->returnButton()->click();
    EXPECT_FALSE(f.review().receipt());
    EXPECT_TRUE(f.view->list()->isVisibleTo(f.view.get()));
    EXPECT_EQ(f.review().selected(), QSet<QUuid> { idOf(2) });
    EXPECT_TRUE(f.settled());
}

TEST(DiscogsImportView, DoneWaitsForTheSaveAndClosesAfterIt)
{
    WindowFixture f(checkpoint(smallPreview(), true, false));
    ASSERT_TRUE(f.ok);
    // Ticking an entry starts a save at once. The checks that follow run before the event loop can
    // finish it, which is what keeps the window in its saving state.
    f.view->setEntrySelected(idOf(1), true);
    ASSERT_TRUE(f.review().saving());
    EXPECT_FALSE(f.button(u"discogs-import-done"_s)->isEnabled());
    f.view->reject(); // Escape
    // Closing takes a different route from reject(), and both must be refused while the save is
    // running.
    f.view->close();
    EXPECT_TRUE(f.view->isVisible());
    ASSERT_TRUE(f.settled());
    EXPECT_TRUE(f.button(u"discogs-import-done"_s)->isEnabled());
    f.button(u"discogs-import-done"_s)->click();
    ASSERT_TRUE(spinUntil([&] { return !f.view->isVisible(); }));
    // Leaving by Done counts as accepting the dialog, unlike Escape, which goes through reject().
    EXPECT_EQ(f.view->result(), QDialog::Accepted);
}

TEST(DiscogsImportView, AFailedImportShowsItsOwnFailureAndLeavesAnUnrelatedAlert)
{
    // A chosen collection item whose release is owned meanwhile, not reviewed as a match.
    DiscogsImportCheckpoint saved = checkpoint(smallPreview(), true, false);
    saved.selected = { idOf(1) };
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(5);
    fields.discogsReleaseID = 101;
    WindowFixture f(saved);
    ASSERT_TRUE(f.ok);
    // Added after the window has loaded, so the restored preview knows nothing of this copy and
    // has no match for release 101. Applying must notice it and fail.
    ASSERT_TRUE(seed(f.h, { RecordItem(fields) }));
    const AlertMessage unrelated = AlertMessage::make(u"Backup failed"_s, u"The disk is full."_s);
    // Another change's alert arrives right after the import's own.
    QMetaObject::Connection replace = QObject::connect(&f.model(), &AppModel::changed, [&](AppModel::Member member) {
        // Comparing the title keeps the handler from answering the change that its own setAlert()
        // causes, which would otherwise go on without end.
        if (member == AppModel::Member::alert && f.model().alert() && f.model().alert()->title != unrelated.title)
            f.model().setAlert(unrelated);
    });
    QSignalSpy finished(f.view.get(), &DiscogsImportView::applyFinished);
    f.button(u"discogs-import-apply"_s)->click();
    ASSERT_TRUE(spinUntil([&] { return !finished.isEmpty(); }));
    // The handler must not touch the alert any more while the checks below read it.
    QObject::disconnect(replace);
    QLabel *error = f.find<QLabel>(u"discogs-import-error"_s);
    EXPECT_TRUE(error->isVisibleTo(f.view.get()));
    // By now the model's alert is the unrelated one, so the window has to take its text from the
    // import's own result and not from whatever alert the model holds.
    EXPECT_NE(error->text(), unrelated.message);
    EXPECT_FALSE(error->text().isEmpty());
    EXPECT_EQ(f.review().error(), error->text());
    ASSERT_TRUE(f.model().alert());
    EXPECT_EQ(*f.model().alert(), unrelated);
    EXPECT_FALSE(f.view->applying());
    // Only the copy seeded above: the failed import added nothing.
    EXPECT_EQ(f.model().records().size(), 1);
}

TEST(DiscogsImportView, AnImportShowsItsReceiptAndHandsCollectionCopiesToTheMusicReview)
{
    DiscogsImportCheckpoint saved = checkpoint(smallPreview(), true, false);
    // One collection item and one wantlist item. Both count as added, which makes 2, but only the
    // collection copy goes on to the music review, which makes one entry there.
    saved.selected = { idOf(1), idOf(3) };
    WindowFixture f(saved);
    ASSERT_TRUE(f.ok);
    QSignalSpy finished(f.view.get(), &DiscogsImportView::applyFinished);
    f.button(u"discogs-import-apply"_s)->click();
    // applying() is already true when the click returns. Done stays off until the import is over,
    // so the window can't be closed in the middle of it.
    EXPECT_TRUE(f.view->applying());
    EXPECT_FALSE(f.button(u"discogs-import-done"_s)->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !finished.isEmpty(); }));
    EXPECT_FALSE(f.view->applying());
    ASSERT_TRUE(f.review().receipt());
    EXPECT_TRUE(f.view->receiptView()->isVisibleTo(f.view.get()));
    EXPECT_EQ(f.view->receiptView()->count(u"Added"_s), u"2"_s);
    ASSERT_NE(f.view->musicReviewSheet(), nullptr);
    BulkMusicReview &music = f.model().musicData().musicReview();
    ASSERT_TRUE(music.job());
    ASSERT_EQ(music.job()->entries.size(), 1);
    EXPECT_EQ(music.job()->scope, u"Discogs import"_s);
    // Stops the review job and closes its sheet before the fixture, and with it the model, is torn
    // down.
    music.pause();
    f.view->musicReviewSheet()->close();
    EXPECT_TRUE(f.settled());
}

TEST(DiscogsImportView, AWantlistOnlyImportGivesNoMusicReview)
{
    DiscogsImportCheckpoint saved = checkpoint(smallPreview(), true, false);
    // Only the wantlist item is chosen. The checkpoint still asks for a music review, so its
    // absence below comes from there being no collection copy to review.
    saved.selected = { idOf(3) };
    WindowFixture f(saved);
    ASSERT_TRUE(f.ok);
    QSignalSpy finished(f.view.get(), &DiscogsImportView::applyFinished);
    f.button(u"discogs-import-apply"_s)->click();
    ASSERT_TRUE(spinUntil([&] { return !finished.isEmpty(); }));
    ASSERT_TRUE(f.review().receipt());
    EXPECT_EQ(f.view->musicReviewSheet(), nullptr);
    EXPECT_FALSE(f.model().musicData().musicReview().job());
    EXPECT_TRUE(f.settled());
}

// Imported rows leave the selection, so "Import Selected" is off afterwards;
// an import that changes nothing keeps the receipt of the earlier one.
TEST(DiscogsImportView, ImportedRowsLeaveTheSelectionAndAnEmptyImportKeepsTheEarlierReceipt)
{
    DiscogsImportCheckpoint saved = checkpoint(smallPreview(), true, false);
    saved.selected = { idOf(1), idOf(3) };
    // Keeps the music review sheet out of a test that is about the receipt and the selection.
    saved.reviewMusic = false;
    // Edition details that add nothing, so the imported item may be ticked again.
    saved.identifiers = { { 101, DiscogsEditionIdentifiers {} } };
    WindowFixture f(saved);
    ASSERT_TRUE(f.ok);
    QSignalSpy finished(f.view.get(), &DiscogsImportView::applyFinished);
    f.button(u"discogs-import-apply"_s)->click();
    ASSERT_TRUE(spinUntil([&] { return finished.size() == 1; }));
    ASSERT_TRUE(f.review().receipt());
    // A copy, because the review's own receipt is removed by the return button before the second
    // import runs.
    const DiscogsImportReceipt first = *f.review().receipt();
    EXPECT_EQ(first.added, 2);
    EXPECT_TRUE(f.review().selected().isEmpty());
    ASSERT_TRUE(f.settled());

    f.view->receiptView()->returnButton()->click();
    EXPECT_EQ(f.find<QLabel>(u"discogs-import-selected-count"_s)->text(), u"0 selected"_s);
    EXPECT_FALSE(f.button(u"discogs-import-apply"_s)->isEnabled());
    ASSERT_TRUE(f.settled());

    // The imported copy ticked again: saved unchanged, nothing added.
    f.view->setEntrySelected(idOf(1), true);
    ASSERT_TRUE(f.settled());
    ASSERT_TRUE(f.button(u"discogs-import-apply"_s)->isEnabled());
    f.button(u"discogs-import-apply"_s)->click();
    // The spy counts both imports, so 2 means that the second one has finished; waiting for a
    // non-empty spy would pass at once.
    ASSERT_TRUE(spinUntil([&] { return finished.size() == 2; }));
    ASSERT_TRUE(f.review().receipt());
    // The receipt was dismissed above, yet after an import that changes nothing the earlier one is
    // shown again, with "Added" still at 2 and not 0.
    EXPECT_EQ(*f.review().receipt(), first);
    EXPECT_EQ(f.view->receiptView()->count(u"Added"_s), u"2"_s);
    EXPECT_TRUE(f.review().selected().isEmpty());
    // The wantlist item isn't counted among the records, and the second import made no duplicate
    // of the collection copy, so one record remains.
    EXPECT_EQ(f.model().records().size(), 1);
    EXPECT_TRUE(f.settled());
}

TEST(DiscogsImportView, NewPreviewAsksAndDiscardEmptiesThePreview)
{
    DiscogsImportCheckpoint saved = checkpoint(smallPreview(), false, true);
    saved.failures = { { 101, u"Gone."_s } };
    WindowFixture f(saved);
    ASSERT_TRUE(f.ok);
    // Turned on so that discarding can be seen to reset it. Left on, it would hide the rows of the
    // next preview that didn't fail.
    f.find<QCheckBox>(u"discogs-import-failed-only"_s)->setChecked(true);
    // The click returns while the question is still open, so the box has to be shown without
    // blocking; a nested exec() would stop the test here.
    f.button(u"discogs-import-new-preview"_s)->click();
    QMessageBox *confirmation = f.view->discardConfirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), u"Discard the saved Discogs preview and start again?"_s);
    // Cancel leaves the three entries as they are.
    confirmation->button(QMessageBox::Cancel)->click();
    EXPECT_EQ(f.review().entries().size(), 3);

    f.button(u"discogs-import-new-preview"_s)->click();
    // The window is asked for the confirmation again because this is a second question. Its
    // discard button is found by object name.
    f.view->discardConfirmation()->findChild<QPushButton *>(u"discogs-import-discard"_s)->click();
    // Discarding also has to save the emptied preview, so the wait covers both before the buttons
    // are checked.
    ASSERT_TRUE(spinUntil([&] { return f.review().entries().isEmpty() && !f.review().saving(); }));
    EXPECT_FALSE(f.view->failedOnly());
    EXPECT_EQ(f.downloadButton(), u"Download Preview"_s);
    EXPECT_TRUE(f.find<QCheckBox>(u"discogs-import-collection"_s)->isEnabled());
}

} // namespace
