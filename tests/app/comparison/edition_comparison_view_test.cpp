#include "app/model/app_model_edits_support.h"

#include "app/comparison/edition_comparison_view.h"
#include "app/widgets/cover_view.h"
#include "app/widgets/menu_field.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

LookupCandidate offer(const QString &id, const QString &catalog = u"CS 8163"_s)
{
    LookupCandidate c;
    c.source = LookupSource::discogs;
    c.id = id;
    c.artist = u"Miles Davis"_s;
    c.title = u"Kind of Blue"_s;
    c.label = u"Columbia"_s;
    c.catalogNumber = catalog;
    c.country = u"US"_s;
    c.releaseYear = 1959;
    c.format = MediaFormat::vinyl;
    c.coverArtURL = QUrl(u"https://covers.example/" + id + u".jpg");
    return c;
}

struct Sheet {
    ModelHarness h;
    std::unique_ptr<EditionComparisonView> view;
    QList<QSet<EditionField>> asked;
    std::optional<bool> answer = true;

    Sheet() { h.start(); }
    EditionComparisonView &open(const EditionReviewRequest &request, QWidget *parent = nullptr)
    {
        view = std::make_unique<EditionComparisonView>(
            *h.model, request,
            [this](const LookupCandidate &, const QSet<EditionField> &fields, EditionComparisonView::Answer done) {
                asked.append(fields);
                if (answer)
                    done(*answer);
            },
            parent);
        view->show();
        return *view;
    }
    QString text(const QString &name) const
    {
        auto *label = view->findChild<QLabel *>(name);
        return label ? label->text() : u"<missing "_s + name + u'>';
    }
    QWidget *find(const QString &name) const { return view->findChild<QWidget *>(name); }
};

EditionReviewRequest request(const QList<LookupCandidate> &candidates, std::optional<RecordItem> record = {},
    bool editing = false)
{
    EditionReviewRequest r;
    r.candidates = candidates;
    r.record = std::move(record);
    r.permitsMetadataChanges = editing;
    return r;
}

const QStringList gridKeys { u"catalog-number"_s, u"country"_s, u"year"_s, u"label"_s, u"format"_s, u"artist"_s,
    u"title"_s };

} // namespace

TEST(EditionComparisonView, AnEmptySuggestionListOffersNothingToSelect)
{
    Sheet s;
    EditionComparisonView &view = s.open(request({}));
    EXPECT_FALSE(view.primaryButton()->isEnabled());
    EXPECT_EQ(view.primaryButton()->text(), u"Select Suggestion"_s);
    EXPECT_EQ(s.text(u"edition-suggestion-count"_s), u"0 suggestions"_s);
    EXPECT_EQ(view.selectedPicker()->value(), u"Choose suggestion"_s);
    EXPECT_TRUE(view.selectedPicker()->nativeMenu()->actions().isEmpty());
    EXPECT_EQ(s.text(u"edition-no-second"_s), u"No second suggestion"_s);
    EXPECT_EQ(s.find(u"edition-field-grid"_s), nullptr);
    view.select();
    EXPECT_TRUE(s.asked.isEmpty());
}

TEST(EditionComparisonView, OneSuggestionWithoutASavedCopyComparesWithNothing)
{
    Sheet s;
    s.open(request({ offer(u"discogs:1"_s) }));
    EXPECT_EQ(s.text(u"edition-no-second"_s), u"No second suggestion"_s);
    for (const QString &key : gridKeys) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(s.text(u"edition-left-"_s + key), u"Not provided"_s);
        EXPECT_EQ(s.find(u"edition-evidence-"_s + key)->accessibleName(), u"Incomplete"_s);
    }
    auto *left = s.find(u"edition-source-left"_s);
    QStringList lines;
    for (QLabel *label : left->findChildren<QLabel *>())
        lines.append(label->text());
    EXPECT_TRUE(lines.contains(u"Saved release links"_s));
    EXPECT_TRUE(lines.contains(u"Barcode: Not provided"_s));
    EXPECT_EQ(s.find(u"edition-cover-left"_s)->parentWidget()->findChild<QLabel *>()->text(), u"Reference cover"_s);
}

TEST(EditionComparisonView, CaseSpacingAndCountrySpellingsReadAsTheSame)
{
    Sheet s;
    RecordItem saved = makeRecord(1, u"  kind   OF blue "_s, u"MILES davis"_s);
    saved.setCountry(u"uk"_s);
    LookupCandidate c = offer(u"discogs:1"_s);
    c.country = u"GB"_s;
    s.open(request({ c }, saved));
    EXPECT_EQ(s.find(u"edition-evidence-title"_s)->accessibleName(), u"Same metadata"_s);
    EXPECT_EQ(s.find(u"edition-evidence-artist"_s)->accessibleName(), u"Same metadata"_s);
    EXPECT_EQ(s.find(u"edition-evidence-country"_s)->accessibleName(), u"Same metadata"_s);
}

TEST(EditionComparisonView, AnUnsafeSuggestedCoverIsNeverLoadedOnEitherSide)
{
    const QString unsafe[] = { u"http://covers.example/a.jpg"_s, u"https:///a.jpg"_s,
        u"https://user:secret@covers.example/a.jpg"_s };
    for (const QString &link : unsafe) {
        SCOPED_TRACE(link.toStdString());
        Sheet s;
        LookupCandidate right = offer(u"discogs:1"_s);
        right.coverArtURL = QUrl(link);
        LookupCandidate reference = offer(u"discogs:2"_s);
        reference.coverArtURL = QUrl(link);

        // Right side, in an editor for a saved copy.
        EditionComparisonView &editor = s.open(request({ right }, makeRecord(1, u"Blue"_s), true));
        EXPECT_EQ(s.text(u"edition-no-cover-right"_s), u"No cover provided"_s);
        auto *use = editor.findChild<QCheckBox *>(u"edition-use-cover"_s);
        ASSERT_NE(use, nullptr);
        EXPECT_FALSE(use->isEnabled());
        EXPECT_FALSE(editor.findChild<CoverView *>(u"edition-cover-right"_s)->request().url);

        // Left side: a reference suggestion's link is outside input as well.
        EditionComparisonView &reader = s.open(request({ right, reference }));
        EXPECT_EQ(reader.referenceID(), u"discogs:2"_s);
        EXPECT_EQ(s.text(u"edition-no-cover-left"_s), u"No cover provided"_s);
        EXPECT_FALSE(reader.findChild<CoverView *>(u"edition-cover-left"_s)->request().url);
    }
}

TEST(EditionComparisonView, TheSavedCopysOwnCoverLinkIsUsedAsStored)
{
    Sheet s;
    RecordItem saved = makeRecord(1, u"Blue"_s);
    saved.setCoverArtURL(QUrl(u"http://old.example/cover.jpg"_s));
    EditionComparisonView &view = s.open(request({ offer(u"discogs:1"_s) }, saved));
    EXPECT_EQ(view.findChild<CoverView *>(u"edition-cover-left"_s)->request().url,
        QUrl(u"http://old.example/cover.jpg"_s));
    EXPECT_EQ(s.find(u"edition-no-cover-left"_s), nullptr);
}

TEST(EditionComparisonView, TheEditorPrechecksMissingFieldsAndPassesTheChecks)
{
    Sheet s;
    RecordItem saved = makeRecord(1, u"Blue"_s);
    saved.setLabel(QString());
    saved.setCatalogNumber(QString());
    LookupCandidate blankYear = offer(u"discogs:2"_s);
    blankYear.releaseYear = std::nullopt;
    EditionComparisonView &view = s.open(request({ offer(u"discogs:1"_s), blankYear }, saved, true));
    EXPECT_TRUE(view.isEditing());
    EXPECT_EQ(view.primaryButton()->text(), u"Apply Selected Metadata"_s);
    EXPECT_EQ(view.fields(),
        (QSet<EditionField> { EditionField::label, EditionField::catalogNumber, EditionField::year }));
    auto *title = view.findChild<QCheckBox *>(u"edition-evidence-title"_s);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->accessibleName(), u"Apply Title: Kind of Blue, Different"_s);
    title->click();
    EXPECT_TRUE(view.fields().contains(EditionField::title));

    // A blank suggested value cannot be checked; another suggestion drops the checks.
    view.selectedPicker()->choose(1);
    EXPECT_EQ(view.selectedID(), u"discogs:2"_s);
    EXPECT_FALSE(view.fields().contains(EditionField::title));
    EXPECT_FALSE(view.findChild<QCheckBox *>(u"edition-evidence-year"_s)->isEnabled());

    view.findChild<QCheckBox *>(u"edition-evidence-artist"_s)->click();
    view.primaryButton()->click();
    ASSERT_EQ(s.asked.size(), 1);
    EXPECT_EQ(s.asked.first(),
        (QSet<EditionField> { EditionField::label, EditionField::catalogNumber, EditionField::artist }));
    EXPECT_FALSE(view.isVisible());
}

TEST(EditionComparisonView, ARefusedChoiceKeepsTheSheetOpenWithItsFailureLine)
{
    Sheet s;
    s.answer = false;
    EditionComparisonView &view = s.open(request({ offer(u"discogs:1"_s), offer(u"discogs:2"_s) },
        makeRecord(1, u"Blue"_s), true));
    view.primaryButton()->click();
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(view.selectionFailed());
    EXPECT_TRUE(view.failureLabel()->isVisible());
    EXPECT_EQ(view.failureLabel()->text(),
        u"Selection could not be saved. Close this review to check the collection and try again."_s);
    EXPECT_TRUE(view.primaryButton()->isEnabled());
    view.setSelectedID(u"discogs:2"_s);
    EXPECT_FALSE(view.failureLabel()->isVisible());
}

TEST(EditionComparisonView, WhileTheChoiceIsSavedTheSheetCannotBeClosedOrEdited)
{
    Sheet s;
    s.answer = std::nullopt; // never answers
    EditionComparisonView &view = s.open(request({ offer(u"discogs:1"_s) }, makeRecord(1, u"Blue"_s), true));
    view.primaryButton()->click();
    EXPECT_TRUE(view.saving());
    view.reject();
    view.close();
    EXPECT_TRUE(view.isVisible());
    EXPECT_FALSE(view.primaryButton()->isEnabled());
    EXPECT_FALSE(view.cancelButton()->isEnabled());
}

TEST(EditionComparisonView, ReadOnlyModeStillPassesThePrecheckedFields)
{
    Sheet s;
    RecordItem saved = makeRecord(1, u"Blue"_s);
    saved.setLabel(QString());
    saved.setReleaseYear(1959);
    EditionComparisonView &view = s.open(request({ offer(u"discogs:1"_s) }, saved, false));
    EXPECT_FALSE(view.isEditing());
    EXPECT_EQ(view.findChild<QCheckBox *>(u"edition-evidence-label"_s), nullptr);
    view.primaryButton()->click();
    ASSERT_EQ(s.asked.size(), 1);
    EXPECT_EQ(s.asked.first(), QSet<EditionField> { EditionField::label });
}

TEST(EditionComparisonView, ChoosingTheReferenceOnTheRightSwapsTheColumns)
{
    Sheet s;
    EditionComparisonView &view = s.open(request({ offer(u"discogs:1"_s), offer(u"discogs:2"_s, u"CL 1355"_s) }));
    EXPECT_EQ(view.selectedID(), u"discogs:1"_s);
    EXPECT_EQ(view.referenceID(), u"discogs:2"_s);
    EXPECT_EQ(s.text(u"edition-left-catalog-number"_s), u"CL 1355"_s);
    ASSERT_NE(view.referencePicker(), nullptr);
    EXPECT_EQ(view.referencePicker()->nativeMenu()->actions().size(), 1);
    view.selectedPicker()->choose(1);
    EXPECT_EQ(view.selectedID(), u"discogs:2"_s);
    EXPECT_EQ(view.referenceID(), u"discogs:1"_s);
    EXPECT_EQ(s.text(u"edition-left-catalog-number"_s), u"CS 8163"_s);
    EXPECT_EQ(view.selectedPicker()->value(),
        u"Discogs: CL 1355 \u00B7 US \u00B7 1959 \u00B7 discogs:2"_s);
}

TEST(EditionComparisonView, AnUnknownRequestedSuggestionOpensOnTheFirst)
{
    Sheet s;
    EditionReviewRequest r = request({ offer(u"discogs:1"_s), offer(u"discogs:2"_s) });
    r.selectedID = u"discogs:9"_s;
    EXPECT_EQ(s.open(r).selectedID(), u"discogs:1"_s);
}

TEST(EditionComparisonView, TheEditorWarnsBeforeMusicDataOfTheOldReleaseIsRemoved)
{
    Sheet s;
    RecordItem saved = makeRecord(1, u"Blue"_s);
    MusicMetadata music;
    music.setGenres({ u"Jazz"_s });
    music.setSource(LookupSource::discogs);
    music.setSourceReleaseID(u"5"_s);
    saved.setDiscogsReleaseID(5);
    saved.setMusic(music);
    LookupCandidate same = offer(u"discogs:5"_s);
    same.discogsReleaseID = 5;
    LookupCandidate other = offer(u"discogs:6"_s);
    other.discogsReleaseID = 6;
    EditionComparisonView &view = s.open(request({ same, other }, saved, true));
    EXPECT_FALSE(view.musicNote()->isVisible());
    view.setSelectedID(u"discogs:6"_s);
    EXPECT_TRUE(view.musicNote()->isVisible());
}

// Long values wrap, and their rows take the height of every line.
TEST(EditionComparisonView, AValueOfThreeLinesShowsWholeInASmallWindow)
{
    QWidget window; // outlives the sheets it holds
    window.resize(1366, 768);
    window.show();
    // Opened, as the release search does, over a smaller sheet of the window.
    QDialog search(&window);
    search.resize(680, 620);
    search.show();
    Sheet s;
    RecordItem saved = makeRecord(1, u"Kind of Blue"_s,
        u"The Tidewater Ensemble with the Northern Lights Chamber Orchestra and the Harbour Street Choir"_s);
    LookupCandidate c = offer(u"discogs:1"_s);
    c.country = u"GB"_s;
    EditionComparisonView &view = s.open(request({ c }, saved, true), &search);
    EXPECT_LT(view.minimumHeight(), view.maximumHeight()) << "the sheet can be resized";
    EXPECT_LE(view.width(), window.width());
    EXPECT_LE(view.height(), window.height());
    EXPECT_GT(view.height(), search.height()) << "as tall as the window allows";
    QCoreApplication::processEvents();

    auto *scroll = view.findChild<QScrollArea *>(u"edition-comparison-scroll"_s);
    ASSERT_NE(scroll, nullptr);
    for (const QString &name : { u"edition-left-artist"_s, u"edition-right-country"_s }) {
        SCOPED_TRACE(name.toStdString());
        auto *value = view.findChild<QLabel *>(name);
        ASSERT_NE(value, nullptr);
        scroll->ensureWidgetVisible(value, 0, 0);
        QCoreApplication::processEvents();
        const int needed = value->heightForWidth(value->width());
        EXPECT_GE(value->height(), needed) << "every wrapped line of " << value->text().toStdString();
        const QRect shown(value->mapTo(scroll->viewport(), QPoint(0, 0)), value->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown));
    }
    auto *artist = view.findChild<QLabel *>(u"edition-left-artist"_s);
    EXPECT_GE(artist->height(), 3 * artist->fontMetrics().lineSpacing()) << "the value wraps to three lines";
    // Every row of the grid fits the sheet's opening size at once.
    EXPECT_GE(scroll->viewport()->height(), view.findChild<QWidget *>(u"edition-field-grid"_s)->height());
}
