// The Discogs personal access token in the user's secret store. The token is
// never logged, shown in an error or kept anywhere else.
#include "app/model/app_model.h"

#include "core/values/text.h"
#include "platform/secret_store.h"

namespace sleevebox {

const QString AppModel::keychainService = QStringLiteral("zq8.sleevebox");
const QString AppModel::discogsTokenAccount = QStringLiteral("cz7.ukhwmnavo.yojbjbzVsnlx");

namespace {
const int kInvalidCodeSignature = -67049;
}

QString AppModel::keychainWriteErrorDescription(const QString &itemName, int status)
{
    if (status == kInvalidCodeSignature)
        return QStringLiteral("Your ") + itemName
            + QStringLiteral(" couldn't be saved because this copy of Sleevebox has an invalid code signature (error ")
            + QString::number(status) + QStringLiteral("). Install a fresh copy in Applications and try again.");
    return QStringLiteral("Your ") + itemName + QStringLiteral(" couldn't be saved to Keychain (error ")
        + QString::number(status) + QStringLiteral("). Check that your keychain is unlocked and try again.");
}

std::optional<QString> AppModel::secRead(const QString &account)
{
    return m_secrets->read(keychainService, account);
}

std::optional<QString> AppModel::secWrite(const QString &value, const QString &account)
{
    const int status = m_secrets->write(keychainService, account, value);
    if (status == SecretStore::kSuccess)
        return std::nullopt;
    return keychainWriteErrorDescription(QStringLiteral("Discogs token"), status);
}

void AppModel::secDelete(const QString &account)
{
    m_secrets->remove(keychainService, account);
}

void AppModel::setDiscogsToken(const QString &token)
{
    const QString trimmed = Text::trimmed(token);
    if (trimmed.isEmpty()) {
        secDelete(discogsTokenAccount);
        m_hasDiscogsToken = false;
        announce(Member::hasDiscogsToken);
        return;
    }
    if (const auto error = secWrite(trimmed, discogsTokenAccount))
        setAlert(AlertMessage::make(tr("Token could not be saved"), *error));
    // A failed write over an older token still leaves a token in place.
    m_hasDiscogsToken = m_servicesEnabled && secRead(discogsTokenAccount).has_value();
    announce(Member::hasDiscogsToken);
}

} // namespace sleevebox
