/*
 * Checks the lookup and collection pages of the settings window against the model behind them. The
 * tests work the real controls, by choosing in a menu, typing in the field or clicking a button,
 * and then compare the model's value with what the page shows. Some also change the model
 * directly, to see that the page follows. Saved locations change asynchronously, so those tests
 * wait for the change and let events run before they read the page.
 */
#include "settings_fixture.h"

#include "app/settings/collection_settings_page.h"
#include "app/settings/lookup_settings_page.h"
#include "core/lookup/release_country_preference.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// The explanations are compared word for word, so a new wording on the page has to be made here
// too. Which one appears depends on the preferred country: Denmark, none, or another one such as
// Germany.
const QString kDanish
    = u"Ranks Danish, Scandinavian, German and broader European releases first, without hiding other results."_s;
const QString kNone = u"No country preference is applied, and all provider results remain available."_s;
const QString kOther
    = u"Ranks releases from the selected country and nearby markets first, without hiding other results."_s;

// Starts once with a Danish locale and once with one that has no region. The first stores DK by
// itself, the second stores nothing, and both then go through the same two choices.
TEST(LookupSettings, TheFirstStartFollowsTheLocaleAndAChoiceSwitchesTheExplanation)
{
    struct Case {
        const char *name;
        QLocale locale;
        QString shownValue; // empty: the display name of the stored code
        QString storedAfterStart;
        QString explanation;
    };
    const QLocale danish(QLocale::Danish, QLocale::Denmark);
    const Case cases[] = {
        { "Danish", danish, {}, u"DK"_s, kDanish },
        { "no region", QLocale::c(), u"No preference"_s, QString(), kNone },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFixture f(c.locale);
        LookupSettingsPage *page = f.window->lookupPage();
        EXPECT_EQ(f.model().preferredReleaseCountry(), c.storedAfterStart);
        // The name of a country depends on the locale, so it is computed with the function for it.
        // A row gives a fixed text only where no country is stored.
        const QString shown = c.shownValue.isEmpty()
            ? ReleaseCountryPreference::displayName(c.storedAfterStart, c.locale)
            : c.shownValue;
        EXPECT_EQ(page->releaseCountryMenu()->value(), shown);
        EXPECT_EQ(page->explanation()->text(), c.explanation);

        // The first choice is "No preference"; then every region by name.
        const QStringList titles = choiceTitles(page->releaseCountryMenu());
        ASSERT_FALSE(titles.isEmpty());
        EXPECT_EQ(titles.first(), u"No preference"_s);
        const QString germany = ReleaseCountryPreference::displayName(u"DE"_s, c.locale);
        // Germany is chosen in both cases because it differs from what either start has stored, so
        // model, menu and explanation all have to change.
        ASSERT_TRUE(chooseTitled(page->releaseCountryMenu(), germany));
        EXPECT_EQ(f.model().preferredReleaseCountry(), u"DE"_s);
        EXPECT_EQ(page->releaseCountryMenu()->value(), germany);
        EXPECT_EQ(page->explanation()->text(), kOther);
        ASSERT_TRUE(chooseTitled(page->releaseCountryMenu(), u"No preference"_s));
        EXPECT_EQ(f.model().preferredReleaseCountry(), QString());
        EXPECT_EQ(page->explanation()->text(), kNone);
    }
}

TEST(LookupSettings, CountriesAreOrderedByTheirNameInTheLocale)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    const QStringList codes = LookupSettingsPage::countryCodes(german);
    // "Deutschland" before "Dänemark" would be code order; by name Dänemark
    // (Dä) comes before Deutschland (De), and Österreich sorts with O, not after Z.
    EXPECT_LT(codes.indexOf(u"DK"_s), codes.indexOf(u"DE"_s));
    EXPECT_LT(codes.indexOf(u"AT"_s), codes.indexOf(u"PL"_s));
    // In German the names run Norwegen, Österreich, Polen, so AT must lie between NO and PL. By
    // plain character code the Ö would put it behind all of them.
    EXPECT_GT(codes.indexOf(u"AT"_s), codes.indexOf(u"NO"_s));
}

// Tests both directions: a click has to reach the model, and a change made in the model has to
// reach the check box.
TEST(LookupSettings, TheToggleWritesTheSetting)
{
    SettingsFixture f;
    QCheckBox *toggle = f.window->lookupPage()->autoAddToggle();
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    EXPECT_FALSE(f.model().autoAddSingleMatch());
    f.model().setAutoAddSingleMatch(true);
    EXPECT_TRUE(toggle->isChecked());
}

// Adds a location through the field, as typed, and waits for the change.
void typeAndAdd(SettingsFixture &f, const QString &text, bool pressReturn = false)
{
    CollectionSettingsPage *page = f.window->collectionPage();
    page->newLocationField()->setText(text);
    // Return reaches the field whatever the state of the button, whereas click() on a disabled
    // button does nothing. Blank text can therefore be sent to the model only by the key.
    if (pressReturn)
        QTest::keyClick(page->newLocationField(), Qt::Key_Return);
    else
        page->addLocationButton()->click();
    // Also called when nothing was added, so the wait has to return without a change. The events
    // run after it let the page catch up with the model.
    f.h.waitForChange();
    QCoreApplication::processEvents();
}

TEST(CollectionSettings, ANameEqualToASavedOneAddsNothingAndKeepsTheField)
{
    SettingsFixture f;
    CollectionSettingsPage *page = f.window->collectionPage();
    // The blanks around the name are dropped before it is saved. The field is cleared, which tells
    // the user that the name was taken.
    typeAndAdd(f, u"  Cellar "_s);
    EXPECT_EQ(f.model().locationOptions(), QStringList { u"Cellar"_s });
    EXPECT_EQ(page->newLocationField()->text(), QString());

    // Names count as equal regardless of case, accents and outer blanks. The field keeps exactly
    // what was typed, so "  CELLAR  " stays with its blanks and can be corrected.
    for (const QString &same : { u"cellar"_s, u"Céllar"_s, u"  CELLAR  "_s }) {
        SCOPED_TRACE(same.toStdString());
        typeAndAdd(f, same);
        EXPECT_EQ(f.model().locationOptions(), QStringList { u"Cellar"_s });
        EXPECT_EQ(page->newLocationField()->text(), same);
    }
    // Blanks keep "plus" disabled; Return still asks the model, which adds nothing.
    page->newLocationField()->setText(u"   "_s);
    EXPECT_FALSE(page->addLocationButton()->isEnabled());
    typeAndAdd(f, u"   "_s, true);
    EXPECT_EQ(page->newLocationField()->text(), u"   "_s);
    EXPECT_EQ(f.model().locationOptions(), QStringList { u"Cellar"_s });

    // A new name shows that Return does add when there is something to add, so the blank case
    // above failed because of its text and not because of the key.
    typeAndAdd(f, u"Office"_s, true);
    EXPECT_EQ(f.model().locationOptions(), (QStringList { u"Cellar"_s, u"Office"_s }));
    EXPECT_EQ(page->newLocationField()->text(), QString());
}

// With Cellar as default and Office beside it, removing Cellar must hand the default to Office in
// the model, the list and the menu alike.
TEST(CollectionSettings, RemovingTheDefaultMovesTheMark)
{
    SettingsFixture f;
    CollectionSettingsPage *page = f.window->collectionPage();
    typeAndAdd(f, u"Cellar"_s);
    typeAndAdd(f, u"Office"_s);
    ASSERT_TRUE(chooseTitled(page->defaultLocationMenu(), u"Cellar"_s));
    EXPECT_EQ(page->listedLocations(), (QStringList { u"Cellar (Default)"_s, u"Office"_s }));

    // The button is looked up by the bare name, although the row itself reads "Cellar (Default)".
    QToolButton *trash = page->removeButton(u"Cellar"_s);
    ASSERT_NE(trash, nullptr);
    EXPECT_EQ(trash->toolTip(), u"Remove Cellar"_s);
    trash->click();
    f.h.waitForChange();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.model().defaultLocation(), u"Office"_s);
    EXPECT_EQ(page->listedLocations(), QStringList { u"Office (Default)"_s });
    EXPECT_EQ(page->defaultLocationMenu()->value(), u"Office"_s);

    // Choosing None takes the mark away but leaves the location in the list.
    ASSERT_TRUE(chooseTitled(page->defaultLocationMenu(), u"None"_s));
    EXPECT_EQ(page->defaultLocationMenu()->value(), u"None"_s);
    EXPECT_EQ(page->listedLocations(), QStringList { u"Office"_s });
}

TEST(CollectionSettings, ADefaultThatIsNoSavedOptionIsStillOffered)
{
    SettingsFixture f;
    // No location was saved, so the menu has to add this name from the default itself. Otherwise
    // it could not show the value that is in force.
    f.model().setDefaultLocation(u"Attic"_s);
    const QStringList titles = choiceTitles(f.window->collectionPage()->defaultLocationMenu());
    EXPECT_EQ(titles.first(), u"None"_s);
    EXPECT_TRUE(titles.contains(u"Attic"_s));
}

TEST(CollectionSettings, WhileAChangeIsPreparedPlusAndTrashAreDisabled)
{
    SettingsFixture f;
    CollectionSettingsPage *page = f.window->collectionPage();
    typeAndAdd(f, u"Cellar"_s);
    // The field needs a name that is not blank, since blanks alone would disable the button and
    // hide the effect tested here.
    page->newLocationField()->setText(u"Office"_s);
    ASSERT_TRUE(page->addLocationButton()->isEnabled());
    ASSERT_TRUE(page->removeButton(u"Cellar"_s)->isEnabled());

    // Hands the model its own document back, so the library stays the same while the preparing
    // state is real. The checks follow directly, before any event can finish it.
    f.model().prepareRecordChange(f.model().libraryDocument(), u"Edit"_s, false, [](bool) {});
    ASSERT_TRUE(f.model().isPreparingRecordChange());
    EXPECT_FALSE(page->addLocationButton()->isEnabled());
    EXPECT_FALSE(page->removeButton(u"Cellar"_s)->isEnabled());
    f.h.waitForChange();
    EXPECT_TRUE(page->addLocationButton()->isEnabled());
    EXPECT_TRUE(page->removeButton(u"Cellar"_s)->isEnabled());
}

// Every saved change publishes the options again: rows showing the same
// options and default stay, other ones are built anew.
TEST(CollectionSettings, ASavedChangeKeepsTheRowsUnlessTheOptionsDiffer)
{
    SettingsFixture f;
    CollectionSettingsPage *page = f.window->collectionPage();
    typeAndAdd(f, u"Cellar"_s);
    // Held weakly, so the test can tell a row that stayed from one that was deleted and built
    // again with the same text.
    const QPointer<QToolButton> trash = page->removeButton(u"Cellar"_s);
    ASSERT_NE(trash, nullptr);

    ASSERT_TRUE(seed(f.h, { makeRecord(1, u"Kind of Blue"_s) }));
    // Objects given to deleteLater go only when this event is delivered. Sending it now makes sure
    // a replaced row would really be gone before the pointer is compared.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page->removeButton(u"Cellar"_s), trash.data());

    // The option is the same, but its row now has to read "Cellar (Default)", so the old button
    // must be replaced.
    ASSERT_TRUE(chooseTitled(page->defaultLocationMenu(), u"Cellar"_s));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(trash.isNull());
    EXPECT_EQ(page->listedLocations(), QStringList { u"Cellar (Default)"_s });
}

TEST(CollectionSettings, ArtistSortNamesOpenThroughTheHookOverTheWindow)
{
    SettingsFixture f;
    QPushButton *button = f.window->collectionPage()->artistSortNamesButton();
    // Without an opener a click would have nothing to call, so the button stays disabled until one
    // is set.
    EXPECT_FALSE(button->isEnabled());
    QWidget *openedOver = nullptr;
    f.window->setArtistSortNamesOpener([&](QWidget *parent) { openedOver = parent; });
    ASSERT_TRUE(button->isEnabled());
    button->click();
    // The hook gets the settings window as parent, not the page or the button, so that what it
    // opens stands over the whole window.
    EXPECT_EQ(openedOver, f.window.get());
}

} // namespace
