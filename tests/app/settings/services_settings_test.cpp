/*
 * Covers the services page: the token field with its status, and the editable service addresses.
 * Token tests bring the window on screen, since each appearance reads the keyring again, and then
 * compare field, status and store. A fake locked keyring queues later reads until the test answers
 * them, which shows that the window never blocks and that late answers do not overwrite newer
 * text. Address tests type into a row, commit it and check what reached the settings.
 */
#include "settings_fixture.h"

#include "app/settings/services_settings_page.h"
#include "core/currency/exchange_rate_feed.h"
#include "core/remote/remote_endpoints.h"
#include "updater/update_feed.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// Uses the service and account names of the model, so a token written before start-up is found as
// if the user had saved it earlier.
void storeSettingsToken(ModelHarness &h, const QString &token)
{
    h.secrets.write(AppModel::keychainService, AppModel::discogsTokenAccount, token);
}

// The window comes on screen and the keyring's answer arrives.
void appearSettings(SettingsFixture &f)
{
    f.window->show();
    QCoreApplication::processEvents();
}

TEST(ServicesSettings, TheTokenFieldAndStatusFollowTheStoreAndServices)
{
    struct Case {
        const char *name;
        std::optional<QString> stored;
        bool servicesEnabled;
        QString field;
        QString status;
    };
    // In the last row a token is stored but the services are off, so the page shows an empty field
    // and "Not configured", just as if nothing were stored.
    const Case cases[] = {
        { "stored", u"tok-123"_s, true, u"tok-123"_s, u"Configured"_s },
        { "none", std::nullopt, true, QString(), u"Not configured"_s },
        { "services disabled", u"tok-123"_s, false, QString(), u"Not configured"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFixture f(QLocale(QLocale::English, QLocale::UnitedStates), c.servicesEnabled, [&c](ModelHarness &h) {
            if (c.stored)
                storeSettingsToken(h, *c.stored);
        });
        ServicesSettingsPage *page = f.window->servicesPage();
        appearSettings(f);
        EXPECT_EQ(page->tokenField()->text(), c.field);
        // Password mode hides the characters on screen only; text() still returns the real token,
        // which is why the comparison above works.
        EXPECT_EQ(page->tokenField()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(page->status()->text(), c.status);
    }
}

TEST(ServicesSettings, BlanksKeepSaveDisabledAndRemoveAlwaysWorks)
{
    SettingsFixture f(QLocale(QLocale::English, QLocale::UnitedStates), true);
    ServicesSettingsPage *page = f.window->servicesPage();
    appearSettings(f);
    for (const QString &blank : { QString(), u"   "_s, u" \n\t"_s }) {
        page->tokenField()->setText(blank);
        EXPECT_FALSE(page->saveTokenButton()->isEnabled());
    }
    EXPECT_TRUE(page->removeTokenButton()->isEnabled());
    // Nothing is stored at this point, so this also shows that removing a missing token is
    // harmless and leaves the status as it was.
    page->removeTokenButton()->click();
    EXPECT_EQ(page->status()->text(), u"Not configured"_s);

    // The surrounding blanks do not count as content but do not block saving either: "  tok-456  "
    // is stored as "tok-456".
    page->tokenField()->setText(u"  tok-456  "_s);
    ASSERT_TRUE(page->saveTokenButton()->isEnabled());
    page->saveTokenButton()->click();
    EXPECT_EQ(page->status()->text(), u"Configured"_s);
    EXPECT_EQ(f.h.secrets.read(AppModel::keychainService, AppModel::discogsTokenAccount), u"tok-456"_s);
    // The next time the window comes on screen it shows the stored, trimmed token.
    f.window->hide();
    appearSettings(f);
    EXPECT_EQ(page->tokenField()->text(), u"tok-456"_s);

    page->removeTokenButton()->click();
    EXPECT_EQ(page->tokenField()->text(), QString());
    EXPECT_EQ(page->status()->text(), u"Not configured"_s);
    // The entry itself must be gone; an empty token left in the store would still count as one
    // item.
    EXPECT_EQ(f.h.secrets.itemCount(), 0);
}

// A keyring that asks to be unlocked: a synchronous read would hold the
// calling thread for `unlockWait`; a later read answers when the test says.
class LockedKeyring final : public SecretStore {
public:
    std::chrono::milliseconds unlockWait { 2000 };
    // A synchronous read adds its wait to this sum and does not sleep, so the test stays fast. One
    // read adds 2000 ms, far above the 50 ms the tests allow.
    std::chrono::milliseconds heldMainThread { 0 };
    std::optional<QString> token;
    // Reads not yet answered, oldest first. The guarded pointer turns null when the asking object
    // is destroyed, so its answer can be skipped.
    QList<std::pair<QPointer<QObject>, ReadAnswer>> waiting;

    std::optional<QString> read(const QString &, const QString &) override
    {
        heldMainThread += unlockWait;
        return token;
    }
    int write(const QString &, const QString &, const QString &value) override
    {
        token = value;
        return kSuccess;
    }
    int remove(const QString &, const QString &) override
    {
        token.reset();
        return kSuccess;
    }
    void readLater(const QString &, const QString &, QObject *context, ReadAnswer answer) override
    {
        waiting.append({ context, std::move(answer) });
    }
    // The user unlocked the keyring.
    void unlock()
    {
        // The queue is emptied before any answer runs. A read started from within an answer then
        // waits for the next unlock and does not change the list being walked.
        const auto answers = std::exchange(waiting, {});
        for (const auto &[context, answer] : answers) {
            if (context)
                answer(token);
        }
    }
};

struct LockedKeyringFixture {
    PinnedLocale locale { QLocale(QLocale::English, QLocale::UnitedStates) };
    // Declared before the harness, which keeps a pointer to it, so the keyring outlives the model.
    LockedKeyring keyring;
    ModelHarness h;
    FakeFileRevealer revealer;
    std::unique_ptr<SettingsWindow> window;

    LockedKeyringFixture()
    {
        // Token and keyring are both set before the start, so the model's start-up read finds the
        // token and the services count as configured.
        keyring.token = u"tok-789"_s;
        h.keyring = &keyring;
        h.start(true);
        // Start-up has read the keyring once; only the window counts from here.
        keyring.heldMainThread = {};
        window = std::make_unique<SettingsWindow>(*h.model, revealer);
    }
    ~LockedKeyringFixture()
    {
        // The window is built on the model and has to go first.
        window.reset();
        h.model.reset();
    }
};

TEST(ServicesSettings, AKeyringWaitingToBeUnlockedNeverHoldsTheWindow)
{
    LockedKeyringFixture f;
    ServicesSettingsPage *page = f.window->servicesPage();
    f.window->show();
    QCoreApplication::processEvents();
    f.window->showPane(u"Services"_s);
    EXPECT_LE(f.keyring.heldMainThread.count(), 50);
    // The status comes from the model at once; the field waits for the keyring.
    EXPECT_EQ(page->status()->text(), u"Configured"_s);
    EXPECT_EQ(page->tokenField()->text(), QString());
    f.keyring.unlock();
    EXPECT_EQ(page->tokenField()->text(), u"tok-789"_s);

    // Text typed while the keyring waits is kept.
    f.window->hide();
    // Showing again queues a second read while the field still holds "tok-789". The typed text is
    // added at its end, and the answer must not set the field back to "tok-789".
    f.window->show();
    page->tokenField()->setFocus();
    QTest::keyClicks(page->tokenField(), u"typed"_s);
    f.keyring.unlock();
    EXPECT_EQ(page->tokenField()->text(), u"tok-789typed"_s);
    EXPECT_LE(f.keyring.heldMainThread.count(), 50);
}

TEST(ServicesSettings, AnAnswerForAnEarlierAppearanceIsDropped)
{
    LockedKeyringFixture f;
    ServicesSettingsPage *page = f.window->servicesPage();
    f.window->show();
    f.window->hide();
    f.keyring.token = u"newer"_s;
    f.window->show();
    // One read per appearance is waiting. The check also protects first() and last() below, which
    // need a filled list.
    ASSERT_EQ(f.keyring.waiting.size(), 2);
    // Both answers arrive; only the read of the latest appearance fills the field.
    f.keyring.waiting.first().second(u"older"_s);
    EXPECT_EQ(page->tokenField()->text(), QString());
    f.keyring.waiting.last().second(u"newer"_s);
    EXPECT_EQ(page->tokenField()->text(), u"newer"_s);
}

TEST(ServicesSettings, ServiceAddressesAreValidatedBeforeTheyAreStored)
{
    struct Case {
        QString typed;
        std::optional<QString> stored; // none: refused
    };
    // Refused are plain http to a named host, another scheme, a user name and a query. Accepted
    // are https, with a closing slash added where it is missing ("/api" becomes "/api/"), and
    // plain http to the loopback address.
    const Case cases[] = {
        { u"http://example.org/"_s, std::nullopt },
        { u"ftp://mirror.example/"_s, std::nullopt },
        { u"https://user@mirror.example/"_s, std::nullopt },
        { u"https://mirror.example/?q=1"_s, std::nullopt },
        { u"https://mirror.example/"_s, u"https://mirror.example/"_s },
        { u"https://mirror.example/api"_s, u"https://mirror.example/api/"_s },
        { u"http://127.0.0.1:8080/"_s, u"http://127.0.0.1:8080/"_s },
    };
    SettingsFixture f;
    ServicesSettingsPage *page = f.window->servicesPage();
    const QString key = RemoteEndpoints::discogsApiKey;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Clears what the row before stored; otherwise a refused address could appear to have been
        // saved.
        f.model().settings().remove(key);
        page->addressField(key)->setText(c.typed);
        EXPECT_EQ(page->commitAddress(key), c.stored.has_value());
        EXPECT_EQ(page->addressError(key)->isVisibleTo(page), !c.stored.has_value());
        if (c.stored) {
            EXPECT_EQ(f.model().settings().value(key).toString(), *c.stored);
        } else {
            EXPECT_FALSE(f.model().settings().contains(key));
        }
    }
    // The last row left the loopback address stored. Restoring removes the key and does not write
    // the default into it, so the default then comes from the code.
    page->restoreDefaultButton(key)->click();
    EXPECT_FALSE(f.model().settings().contains(key));
    EXPECT_EQ(page->addressField(key)->text(), u"https://api.discogs.com/"_s);
    EXPECT_EQ(RemoteEndpoints::fromSettings(f.model().settings()).discogsApi, QUrl(u"https://api.discogs.com/"_s));
}

TEST(ServicesSettings, EveryServiceAddressAndTheRateFeedHaveARow)
{
    SettingsFixture f;
    ServicesSettingsPage *page = f.window->servicesPage();
    // The rate feed starts with an address of its own, so the check after the loop passes only if
    // the loop reached its row and restored it.
    f.model().settings().setValue(ExchangeRateFeed::addressKey, u"https://rates.example/"_s);
    for (const ServicesSettingsPage::Address &address : ServicesSettingsPage::addresses()) {
        SCOPED_TRACE(address.key.toStdString());
        ASSERT_NE(page->addressField(address.key), nullptr);
        page->restoreDefaultButton(address.key)->click();
        EXPECT_EQ(page->addressField(address.key)->text(), address.defaultAddress.toString());
    }
    EXPECT_EQ(ExchangeRateFeed::address(f.model().settings()), ExchangeRateFeed::defaultAddress());
}

TEST(ServicesSettings, TheUpdateFeedIsADocumentAddress)
{
    SettingsFixture f;
    ServicesSettingsPage *page = f.window->servicesPage();
    const QString key = UpdateFeed::addressKey;
    // This address names a file, so it has to be stored without the closing slash that service
    // addresses receive.
    page->addressField(key)->setText(u"https://mirror.example/sleevebox/latest.json"_s);
    EXPECT_TRUE(page->commitAddress(key));
    EXPECT_EQ(UpdateFeed::address(f.model().settings()), QUrl(u"https://mirror.example/sleevebox/latest.json"_s));
    page->addressField(key)->setText(u"http://mirror.example/latest.json"_s);
    EXPECT_FALSE(page->commitAddress(key));
    // A refused address leaves the earlier one in place; it neither clears nor replaces it.
    EXPECT_EQ(f.model().settings().value(key).toString(), u"https://mirror.example/sleevebox/latest.json"_s);
}

} // namespace
