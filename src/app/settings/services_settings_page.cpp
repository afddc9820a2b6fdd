/*
 * Builds the page for the Discogs token, the service addresses and the cloud server, and writes
 * what is entered there to the settings or the secret store. The address rows are generated from
 * one table, whose keys name both the setting and the row's widgets, so later calls find a row by
 * key alone. Addresses and the cloud URI are checked before they are stored, and a refusal is
 * shown beside the fields. The token field is not filled by the constructor: windowAppeared starts
 * an asynchronous read, and a ticket and a typed flag decide whether its answer may still be put
 * in the field.
 */
#include "app/settings/services_settings_page.h"

#include "app/model/app_model.h"
#include "app/settings/settings_rows.h"
#include "app/widgets/inspector_widgets.h"
#include "app/widgets/named.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/source_link.h"
#include "cloud/cloud_server_settings.h"
#include "core/base/product.h"
#include "core/base/settings_store.h"
#include "core/currency/exchange_rate_feed.h"
#include "core/remote/remote_endpoints.h"
#include "core/values/text.h"
#include "updater/update_feed.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

// A null label from sourceLink leaves the column without that row, instead of handing a null
// widget to the layout.
void addServiceLink(QBoxLayout *column, const QString &title, const QString &address, QWidget *parent)
{
    if (QLabel *link = sourceLink(QUrl(address), title, parent))
        column->addWidget(link);
}

} // namespace

// The table behind the address rows, in display order. The list is built anew on each call, so
// callers keep their own copy while they hold iterators or references into it. Only the update
// feed sets the fourth value, which marks it as a document; the others keep the default of false
// and are checked as base addresses.
QList<ServicesSettingsPage::Address> ServicesSettingsPage::addresses()
{
    const RemoteEndpoints defaults = RemoteEndpoints::defaults();
    return {
        { RemoteEndpoints::musicBrainzWebServiceKey, tr("MusicBrainz web service"), defaults.musicBrainzWebService },
        { RemoteEndpoints::musicBrainzWebsiteKey, tr("MusicBrainz website"), defaults.musicBrainzWebsite },
        { RemoteEndpoints::coverArtArchiveKey, tr("Cover Art Archive"), defaults.coverArtArchive },
        { RemoteEndpoints::discogsApiKey, tr("Discogs API"), defaults.discogsApi },
        { RemoteEndpoints::discogsWebsiteKey, tr("Discogs website"), defaults.discogsWebsite },
        { ExchangeRateFeed::addressKey, tr("Exchange rates"), ExchangeRateFeed::defaultAddress() },
        { UpdateFeed::addressKey, tr("Update feed"), Product::updateManifest(), true },
    };
}

// Both the stored setting and typed text pass through here, so a row is judged by the same rule
// when it is shown and when it is committed. An empty result means the address may not be used.
std::optional<QUrl> ServicesSettingsPage::Address::valid(const QVariant &setting) const
{
    return document ? RemoteEndpoints::documentAddress(setting) : RemoteEndpoints::baseAddress(setting);
}

ServicesSettingsPage::ServicesSettingsPage(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"settings-services"_s);
    auto *page = new QVBoxLayout(this);

    QVBoxLayout *discogs = SettingsRows::addSection(page, tr("Discogs"), this);
    m_status = named(plainLabel(QString(), this), u"discogsStatus"_s, tr("Status"));
    SettingsRows::addLabelledRow(discogs, tr("Status"), m_status);
    m_token = named(new QLineEdit(this), u"discogsToken"_s, tr("Personal access token"));
    m_token->setEchoMode(QLineEdit::Password);
    m_token->setPlaceholderText(tr("Personal access token"));
    discogs->addWidget(m_token);
    auto *buttons = new QHBoxLayout;
    m_save = named(new QPushButton(tr("Save Token"), this), u"saveDiscogsToken"_s, tr("Save Token"));
    m_remove = named(new QPushButton(tr("Remove Token"), this), u"removeDiscogsToken"_s, tr("Remove Token"));
    buttons->addWidget(m_save);
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    discogs->addLayout(buttons);
    SettingsRows::addCaption(discogs,
        tr("MusicBrainz lookup works without a key. A Discogs token enables Discogs matching and automatic marketplace "
           "ranges when pricing data is available."),
        this);
    addServiceLink(
        discogs, tr("Create a Discogs personal access token"), u"https://www.discogs.com/settings/developers"_s, this);
    SettingsRows::addCaption(
        discogs, tr("Data provided by Discogs. Sleevebox is not affiliated with or endorsed by Discogs."), this);
    addServiceLink(discogs, tr("Discogs API terms"),
        u"https://support.discogs.com/hc/en-us/articles/360009334593-API-Terms-of-Use"_s, this);

    QVBoxLayout *music = SettingsRows::addSection(page, tr("Music Data"), this);
    addServiceLink(music, tr("Music metadata provided by MusicBrainz"), u"https://musicbrainz.org/"_s, this);
    addServiceLink(music, tr("Artwork provided by the Cover Art Archive"), u"https://coverartarchive.org/"_s, this);
    SettingsRows::addCaption(music,
        tr("MusicBrainz is a project of the MetaBrainz Foundation. Artwork remains the property of its respective "
           "copyright holders."),
        this);

    addAddressRows(SettingsRows::addSection(page, tr("Service Addresses"), this));
    addCloudServerRows(SettingsRows::addSection(page, tr("Cloud Server"), this));
    page->addStretch(1);

    // textEdited fires for the user's typing but not for setText or clear, so filling the field
    // from a keyring answer does not count as typing. textChanged, connected next, fires for both,
    // which keeps the Save button right in either case.
    connect(m_token, &QLineEdit::textEdited, this, [this] { m_typedSinceRead = true; });
    connect(m_token, &QLineEdit::textChanged, this, &ServicesSettingsPage::refreshButtons);
    connect(m_save, &QPushButton::clicked, this, [this] { m_model.setDiscogsToken(m_token->text()); });
    connect(m_remove, &QPushButton::clicked, this, [this] {
        m_token->clear();
        m_model.setDiscogsToken(QString());
    });
    // The status follows the model's change signal and not the button clicks, so a token set or
    // removed elsewhere shows here too.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::hasDiscogsToken)
            refreshStatus();
    });
    refreshStatus();
    refreshButtons();
}

// Each address takes two grid rows: title, field and button in the first, its error line under the
// field in the second. The first address uses rows 0 and 1, the next 2 and 3, which is why row
// grows by 2. The object names carry the key as a suffix and must match the prefixes used by
// addressField, restoreDefaultButton and addressError.
void ServicesSettingsPage::addAddressRows(QVBoxLayout *column)
{
    auto *grid = new QGridLayout;
    int row = 0;
    for (const Address &address : addresses()) {
        grid->addWidget(plainLabel(address.title, this), row, 0);
        auto *field = named(new QLineEdit(this), u"address-"_s + address.key, address.title);
        field->setPlaceholderText(address.defaultAddress.toString());
        grid->addWidget(field, row, 1);
        auto *restore
            = named(new QPushButton(tr("Restore Default"), this), u"restore-"_s + address.key, tr("Restore Default"));
        grid->addWidget(restore, row, 2);
        QLabel *error = named(failureLine(this), u"addressError-"_s + address.key);
        grid->addWidget(error, row + 1, 1, 1, 2);
        row += 2;
        // Copied because the lambdas outlive the loop and the temporary list that address refers
        // to.
        const QString key = address.key;
        connect(field, &QLineEdit::editingFinished, this, [this, key] { commitAddress(key); });
        connect(restore, &QPushButton::clicked, this, [this, key] { restoreDefault(key); });
        // A missing or unusable stored value shows the default instead. The setting itself is not
        // rewritten here; it changes only through commitAddress or restoreDefault.
        const QVariant stored = m_model.settings().value(key);
        const std::optional<QUrl> valid = address.valid(stored);
        field->setText((valid ? *valid : address.defaultAddress).toString());
    }
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    SettingsRows::addCaption(column,
        tr("The Discogs token is sent only to the Discogs API address. Addresses must use https; plain http is "
           "accepted only for this computer."),
        this);
    SettingsRows::addCaption(column, tr("Changes to these addresses apply the next time Sleevebox starts."), this);
}

void ServicesSettingsPage::addCloudServerRows(QVBoxLayout *column)
{
    auto *grid = new QGridLayout;
    grid->addWidget(plainLabel(tr("Server URI"), this), 0, 0);
    m_cloudUri = named(new QLineEdit(this), u"cloudServerUri"_s, tr("Server URI"));
    m_cloudUri->setPlaceholderText(u"postgresql://user@host/database"_s);
    // The stored URI is shown as it is, without a check; saveCloudServer checks it when it is
    // saved again. The password is not read back, so its field starts empty.
    m_cloudUri->setText(m_model.settings().value(CloudServerSettings::uriKey.toString()).toString());
    grid->addWidget(m_cloudUri, 0, 1);
    grid->addWidget(plainLabel(tr("Password"), this), 1, 0);
    m_cloudPassword = named(new QLineEdit(this), u"cloudServerPassword"_s, tr("Password"));
    m_cloudPassword->setEchoMode(QLineEdit::Password);
    grid->addWidget(m_cloudPassword, 1, 1);
    m_cloudProblem = named(failureLine(this), u"cloudServerProblem"_s);
    grid->addWidget(m_cloudProblem, 2, 1);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    auto *buttons = new QHBoxLayout;
    m_cloudSave = named(new QPushButton(tr("Save"), this), u"saveCloudServer"_s, tr("Save"));
    m_cloudRemove = named(new QPushButton(tr("Remove"), this), u"removeCloudServer"_s, tr("Remove"));
    buttons->addWidget(m_cloudSave);
    buttons->addWidget(m_cloudRemove);
    buttons->addStretch(1);
    column->addLayout(buttons);
    SettingsRows::addCaption(column,
        tr("A server on another computer is reached only with sslmode=verify-full. The password is kept in the "
           "keyring. Changes apply the next time Sleevebox starts."),
        this);
    connect(m_cloudSave, &QPushButton::clicked, this, [this] { saveCloudServer(); });
    // Return in either field saves, as the button would.
    connect(m_cloudUri, &QLineEdit::returnPressed, this, [this] { saveCloudServer(); });
    connect(m_cloudPassword, &QLineEdit::returnPressed, this, [this] { saveCloudServer(); });
    connect(m_cloudRemove, &QPushButton::clicked, this, [this] { removeCloudServer(); });
}

// Stores in an order that keeps a failure from leaving half a change: the URI is checked first,
// then the password is written, and the URI setting is touched only when both have succeeded.
// Either failure shows its reason, returns false and leaves the typed text in place for
// correction.
bool ServicesSettingsPage::saveCloudServer()
{
    const CloudServerSettings::Checked checked = CloudServerSettings::check(m_cloudUri->text());
    if (!checked.uri) {
        m_cloudProblem->setText(checked.problem);
        m_cloudProblem->show();
        return false;
    }
    // A blank password field means "no new password", so a URI can be changed without typing the
    // password again.
    const bool withPassword = !Text::isBlank(m_cloudPassword->text());
    if (withPassword) {
        if (const std::optional<QString> error = m_model.secWrite(m_cloudPassword->text(),
                CloudServerSettings::passwordAccount.toString(), tr("cloud server password"))) {
            m_cloudProblem->setText(*error);
            m_cloudProblem->show();
            return false;
        }
    }
    // The URI that check returned is stored and shown, not the raw text, so the field and the
    // setting agree after a save.
    m_model.settings().setValue(CloudServerSettings::uriKey.toString(), *checked.uri);
    m_cloudUri->setText(*checked.uri);
    m_cloudPassword->clear();
    // A server saved without a password leaves the stored one, if any, as it was.
    if (withPassword)
        m_cloudPassword->setPlaceholderText(tr("Saved"));
    m_cloudProblem->hide();
    return true;
}

// Drops the URI and the password together, and resets the placeholder so that it no longer says
// "Saved" for a password that was removed.
void ServicesSettingsPage::removeCloudServer()
{
    m_model.settings().remove(CloudServerSettings::uriKey.toString());
    m_model.secDelete(CloudServerSettings::passwordAccount.toString());
    m_cloudUri->clear();
    m_cloudPassword->clear();
    m_cloudPassword->setPlaceholderText(QString());
    m_cloudProblem->hide();
}

// Looks the field up by the object name given in addAddressRows; the result is null for a key
// without a row. The same holds for the two lookups below.
QLineEdit *ServicesSettingsPage::addressField(const QString &key) const
{
    return findChild<QLineEdit *>(u"address-"_s + key);
}

QPushButton *ServicesSettingsPage::restoreDefaultButton(const QString &key) const
{
    return findChild<QPushButton *>(u"restore-"_s + key);
}

QLabel *ServicesSettingsPage::addressError(const QString &key) const
{
    return findChild<QLabel *>(u"addressError-"_s + key);
}

// Runs when editing of a field finishes, through Return or loss of focus, and can be called
// directly with a key. An unknown key returns false before anything is read or stored. Surrounding
// blanks are trimmed before the check, and the field is then set to the stored form, which may
// differ from what was typed. On refusal the typed text stays, so it can be corrected.
bool ServicesSettingsPage::commitAddress(const QString &key)
{
    QLineEdit *field = addressField(key);
    QLabel *error = addressError(key);
    const QList<Address> known = addresses();
    const auto address = std::find_if(known.begin(), known.end(), [&key](const Address &a) { return a.key == key; });
    if (!field || !error || address == known.end())
        return false;
    const std::optional<QUrl> valid = address->valid(QVariant(Text::trimmed(field->text())));
    // Set on both outcomes, so an error from an earlier attempt disappears once the address is
    // accepted.
    error->setVisible(!valid);
    if (!valid) {
        error->setText(tr("Enter an https address with a host, without query or user name; plain http only for "
                          "this computer."));
        return false;
    }
    m_model.settings().setValue(key, valid->toString());
    field->setText(valid->toString());
    return true;
}

// Removes the setting instead of storing the default's text, so the row follows whatever default
// addresses() supplies later. An unknown key matches no entry and changes nothing.
void ServicesSettingsPage::restoreDefault(const QString &key)
{
    for (const Address &address : addresses()) {
        if (address.key != key)
            continue;
        m_model.settings().remove(key);
        addressField(key)->setText(address.defaultAddress.toString());
        addressError(key)->hide();
    }
}

// Each call starts a new round: it takes the next ticket and forgets earlier typing. If the window
// is shown twice before the first answer, the tickets are 1 and 2; the answer carrying 1 no longer
// equals m_readTicket and is dropped, and only the second may fill the field.
void ServicesSettingsPage::windowAppeared()
{
    refreshStatus();
    const quint64 ticket = ++m_readTicket;
    m_typedSinceRead = false;
    // Without services nothing is read and the field is emptied. The ticket was already advanced
    // above, so an answer still under way from an earlier call cannot fill it again.
    if (!m_model.servicesEnabled()) {
        m_token->clear();
        return;
    }
    // The answer may come after the page is destroyed, so the callback tests this guarded pointer
    // before it touches any member.
    QPointer<ServicesSettingsPage> self(this);
    m_model.secReadLater(AppModel::discogsTokenAccount, this, [self, ticket](std::optional<QString> token) {
        if (!self || ticket != self->m_readTicket || self->m_typedSinceRead)
            return;
        // No stored token empties the field. The change also reaches refreshButtons through
        // textChanged, which enables or disables Save to match.
        self->m_token->setText(token.value_or(QString()));
    });
}

void ServicesSettingsPage::refreshStatus()
{
    m_status->setText(m_model.hasDiscogsToken() ? tr("Configured") : tr("Not configured"));
}

// Only a blank field blocks saving; the token's form is not checked here.
void ServicesSettingsPage::refreshButtons()
{
    m_save->setEnabled(!Text::isBlank(m_token->text()));
}

} // namespace sleevebox
