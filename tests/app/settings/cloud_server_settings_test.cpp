#include "settings_fixture.h"

#include "app/settings/services_settings_page.h"
#include "cloud/cloud_server_settings.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

TEST(CloudServerSettings, OnlyLocalServersGoWithoutVerifiedEncryption)
{
    struct Case {
        QString typed;
        std::optional<QString> stored;
    };
    const Case cases[] = {
        { u"postgresql:///library?host=/run/postgresql"_s, u"postgresql:///library?host=/run/postgresql"_s },
        { u"  postgresql://localhost/library  "_s, u"postgresql://localhost/library"_s },
        { u"postgresql://127.0.0.1:5433/library"_s, u"postgresql://127.0.0.1:5433/library"_s },
        { u"postgresql://me@db.example.net/library"_s,
            u"postgresql://me@db.example.net/library?sslmode=verify-full"_s },
        { u"postgresql://db.example.net/library?connect_timeout=5"_s,
            u"postgresql://db.example.net/library?connect_timeout=5&sslmode=verify-full"_s },
        { u"host=db.example.net dbname=library"_s, u"host=db.example.net dbname=library sslmode=verify-full"_s },
        { u"postgresql://db.example.net/library?sslmode=verify-full"_s,
            u"postgresql://db.example.net/library?sslmode=verify-full"_s },
        { u"postgresql://db.example.net/library?sslmode=require"_s, std::nullopt },
        { u"postgresql://db.example.net/library?sslmode=disable"_s, std::nullopt },
        { u"postgresql://localhost,db.example.net/library?sslmode=prefer"_s, std::nullopt },
        { u"postgresql://me:secret@localhost/library"_s, std::nullopt },
        { u"host=localhost password=secret"_s, std::nullopt },
        { u"postgresql://[broken"_s, std::nullopt },
        { u"   "_s, std::nullopt },
    };
    for (const Case &c : cases) {
        const CloudServerSettings::Checked checked = CloudServerSettings::check(c.typed, QProcessEnvironment());
        EXPECT_EQ(checked.uri, c.stored) << c.typed.toStdString();
        EXPECT_EQ(checked.problem.isEmpty(), c.stored.has_value()) << c.typed.toStdString();
        EXPECT_FALSE(checked.problem.contains(u"secret"_s));
    }
}

// What the URI leaves out comes from the environment or a service file, so
// the rule reads the environment, and a service counts as another computer.
TEST(CloudServerSettings, HostsFromTheEnvironmentAndServicesAreChecked)
{
    struct Case {
        QString typed;
        QStringList environment;
        std::optional<QString> stored;
    };
    const Case cases[] = {
        { u"postgresql:///library"_s, {}, u"postgresql:///library"_s },
        { u"postgresql:///library"_s, { u"PGHOST=/run/postgresql"_s }, u"postgresql:///library"_s },
        { u"postgresql:///library"_s, { u"PGHOST=db.example.net"_s },
            u"postgresql:///library?sslmode=verify-full"_s },
        { u"dbname=library"_s, { u"PGHOST=localhost,db.example.net"_s },
            u"dbname=library sslmode=verify-full"_s },
        // The URI's own host wins over PGHOST, but PGHOSTADDR still applies.
        { u"postgresql://localhost/library"_s, { u"PGHOST=db.example.net"_s }, u"postgresql://localhost/library"_s },
        { u"postgresql://localhost/library"_s, { u"PGHOSTADDR=192.0.2.7"_s },
            u"postgresql://localhost/library?sslmode=verify-full"_s },
        { u"postgresql:///library?service=remote"_s, {},
            u"postgresql:///library?service=remote&sslmode=verify-full"_s },
        { u"postgresql:///library?service=remote&sslmode=verify-full"_s, {},
            u"postgresql:///library?service=remote&sslmode=verify-full"_s },
        { u"postgresql:///library?service=remote&sslmode=disable"_s, {}, std::nullopt },
        { u"postgresql://localhost/library?sslmode=prefer"_s, { u"PGSERVICE=remote"_s }, std::nullopt },
        { u"postgresql://localhost/library"_s, { u"PGSERVICE=remote"_s },
            u"postgresql://localhost/library?sslmode=verify-full"_s },
        // PGSSLMODE never weakens what the rule adds.
        { u"postgresql:///library"_s, { u"PGHOST=db.example.net"_s, u"PGSSLMODE=disable"_s },
            u"postgresql:///library?sslmode=verify-full"_s },
    };
    for (const Case &c : cases) {
        QProcessEnvironment environment;
        for (const QString &variable : c.environment)
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        const CloudServerSettings::Checked checked = CloudServerSettings::check(c.typed, environment);
        EXPECT_EQ(checked.uri, c.stored) << c.typed.toStdString() << ' ' << c.environment.join(u' ').toStdString();
        EXPECT_EQ(checked.problem.isEmpty(), c.stored.has_value()) << c.typed.toStdString();
    }
}

TEST(CloudServerSettings, TheServicesPaneStoresTheServerAndItsPasswordApart)
{
    SettingsFixture f(QLocale(QLocale::English, QLocale::UnitedStates), true);
    ServicesSettingsPage *page = f.window->servicesPage();
    f.window->show();
    EXPECT_EQ(page->cloudPasswordField()->echoMode(), QLineEdit::Password);

    // A weaker mode to another computer is refused and nothing is stored.
    page->cloudServerField()->setText(u"postgresql://db.example.net/library?sslmode=require"_s);
    page->cloudPasswordField()->setText(u"pw-1"_s);
    page->saveCloudServerButton()->click();
    EXPECT_FALSE(page->cloudServerProblem()->isHidden());
    EXPECT_FALSE(f.h.settings.contains(CloudServerSettings::uriKey.toString()));
    EXPECT_EQ(f.h.secrets.itemCount(), 0);

    // Saving the server alone claims no stored password.
    page->cloudServerField()->setText(u"postgresql:///library?host=/run/postgresql"_s);
    page->cloudPasswordField()->clear();
    page->saveCloudServerButton()->click();
    EXPECT_TRUE(page->cloudServerProblem()->isHidden());
    EXPECT_TRUE(page->cloudPasswordField()->placeholderText().isEmpty());
    EXPECT_EQ(f.h.secrets.itemCount(), 0);

    page->cloudServerField()->setText(u"postgresql://me@db.example.net/library"_s);
    page->cloudPasswordField()->setText(u"pw-1"_s);
    page->saveCloudServerButton()->click();
    EXPECT_TRUE(page->cloudServerProblem()->isHidden());
    EXPECT_EQ(page->cloudPasswordField()->placeholderText(), u"Saved"_s);
    EXPECT_EQ(f.h.settings.value(CloudServerSettings::uriKey.toString()).toString(),
        u"postgresql://me@db.example.net/library?sslmode=verify-full"_s);
    EXPECT_EQ(f.h.secrets.read(AppModel::keychainService, CloudServerSettings::passwordAccount.toString()), u"pw-1"_s);
    EXPECT_TRUE(page->cloudPasswordField()->text().isEmpty());

    page->removeCloudServerButton()->click();
    EXPECT_FALSE(f.h.settings.contains(CloudServerSettings::uriKey.toString()));
    EXPECT_EQ(f.h.secrets.itemCount(), 0);
    EXPECT_TRUE(page->cloudServerField()->text().isEmpty());
}

TEST(CloudServerSettings, AKeyringThatRefusesThePasswordSaysSoAndStoresNoServer)
{
    SettingsFixture f(QLocale(QLocale::English, QLocale::UnitedStates), true);
    ServicesSettingsPage *page = f.window->servicesPage();
    f.window->show();
    f.h.secrets.failWritesWith(-25299);

    page->cloudServerField()->setText(u"postgresql://me@db.example.net/library"_s);
    page->cloudPasswordField()->setText(u"pw-1"_s);
    // Return in the password field saves as the button does.
    QTest::keyClick(page->cloudPasswordField(), Qt::Key_Return);
    EXPECT_FALSE(page->cloudServerProblem()->isHidden());
    EXPECT_TRUE(page->cloudServerProblem()->text().startsWith(u"Your cloud server password couldn't be saved"_s))
        << qPrintable(page->cloudServerProblem()->text());
    EXPECT_FALSE(page->cloudServerProblem()->text().contains(u"pw-1"_s));
    EXPECT_FALSE(f.h.settings.contains(CloudServerSettings::uriKey.toString()));
    // What was typed stays, to try again.
    EXPECT_EQ(page->cloudPasswordField()->text(), u"pw-1"_s);
}

} // namespace
