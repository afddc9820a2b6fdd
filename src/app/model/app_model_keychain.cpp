// The Discogs personal access token in the user's secret store. The token is
// never logged, shown in an error or kept anywhere else.
#include "app/model/app_model.h"

#include "core/remote/discogs_token_provider.h"
#include "core/values/text.h"
#include "platform/secret_store.h"

namespace sleevebox {

// Reads, writes and deletes all pass this service name, and the account tells items apart.
// Changing either value would leave an already stored token unfound.
const QString AppModel::keychainService = QStringLiteral("zq8.sleevebox");
const QString AppModel::discogsTokenAccount = QStringLiteral("cz7.ukhwmnavo.yojbjbzVsnlx");

namespace {
const int kInvalidCodeSignature = -67049;
}

// Built from the item's name and the status alone, so the secret's value cannot reach the alert.
// Status -67049 advises a fresh install; any other failure advises unlocking the keyring.
QString AppModel::keychainWriteErrorDescription(const QString &itemName, int status)
{
    if (status == kInvalidCodeSignature)
        return QStringLiteral("Your ") + itemName
            + QStringLiteral(" couldn't be saved because the installed copy of Sleevebox could not be verified (error ")
            + QString::number(status) + QStringLiteral("). Install a fresh copy of Sleevebox and try again.");
    return QStringLiteral("Your ") + itemName + QStringLiteral(" couldn't be saved to the keyring (error ")
        + QString::number(status) + QStringLiteral("). Check that your keyring is unlocked and try again.");
}

std::optional<QString> AppModel::secRead(const QString &account)
{
    return m_secrets->read(keychainService, account);
}

// Same lookup as secRead, but the result arrives through the callback instead of the return value.
void AppModel::secReadLater(
    const QString &account, QObject *context, std::function<void(std::optional<QString>)> answer)
{
    m_secrets->readLater(keychainService, account, context, std::move(answer));
}

// An empty result means success and a text means failure, so the caller shows an alert when there
// is a value.
std::optional<QString> AppModel::secWrite(const QString &value, const QString &account, const QString &itemName)
{
    const int status = m_secrets->write(keychainService, account, value);
    if (status == SecretStore::kSuccess)
        return std::nullopt;
    return keychainWriteErrorDescription(itemName, status);
}

void AppModel::secDelete(const QString &account)
{
    m_secrets->remove(keychainService, account);
}

void AppModel::setDiscogsToken(const QString &token)
{
    const QString trimmed = Text::trimmed(token);
    // Trimming comes first, so a token of spaces alone also counts as empty and removes the stored
    // one.
    if (trimmed.isEmpty()) {
        secDelete(discogsTokenAccount);
        m_hasDiscogsToken = false;
        announce(Member::hasDiscogsToken);
        return;
    }
    // A refused token never reaches secWrite, so an older stored token stays as it was.
    if (!DiscogsTokenProvider::isSendable(trimmed)) {
        // Stored, it would reach every Discogs request as extra header lines.
        setAlert(AlertMessage::make(tr("Token could not be saved"),
            tr("Your Discogs token couldn't be saved because it contains a line break or another control "
               "character. Paste the token again without it.")));
    } else if (const auto error = secWrite(trimmed, discogsTokenAccount, QStringLiteral("Discogs token"))) {
        setAlert(AlertMessage::make(tr("Token could not be saved"), *error));
    }
    // A failed write over an older token still leaves a token in place.
    m_hasDiscogsToken = m_servicesEnabled && secRead(discogsTokenAccount).has_value();
    // Announced after a refusal or failed write too, since the flag was just read again. With
    // services disabled it is false without a read.
    announce(Member::hasDiscogsToken);
}

} // namespace sleevebox
