#include "core/base/settings_store.h"

#include <QSettings>

namespace sleevebox {

QSettingsStore::QSettingsStore()
    : m_settings(std::make_unique<QSettings>(QStringLiteral("ZQ8"), QStringLiteral("Sleevebox")))
{
}

QSettingsStore::~QSettingsStore() = default;

bool QSettingsStore::contains(const QString &key) const
{
    return m_settings->contains(key);
}

QVariant QSettingsStore::value(const QString &key) const
{
    return m_settings->value(key);
}

void QSettingsStore::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
}

void QSettingsStore::remove(const QString &key)
{
    m_settings->remove(key);
}

QStringList QSettingsStore::keys() const
{
    return m_settings->allKeys();
}

} // namespace sleevebox
