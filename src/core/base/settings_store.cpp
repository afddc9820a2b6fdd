#include "core/base/settings_store.h"

#include "core/base/json_node_budget.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace sleevebox {

namespace {

// The stored settings keep their types (a Boolean stays a Boolean, a text a
// text), which the plain INI format loses; readers rely on that to tell a
// stored Boolean from a stored text.
bool readJsonSettings(QIODevice &device, QSettings::SettingsMap &map)
{
    // Checked before reading: a file no setting could make is not taken.
    if (device.size() > SettingsFile::maximumBytes)
        return false;
    return SettingsFile::read(device.read(SettingsFile::maximumBytes + 1), map);
}

bool writeJsonSettings(QIODevice &device, const QSettings::SettingsMap &map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return device.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0;
}

QSettings::Format jsonFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJsonSettings,
                                                                      writeJsonSettings, Qt::CaseSensitive);
    return format;
}

} // namespace

bool SettingsFile::read(const QByteArray &bytes, QVariantMap &values)
{
    if (bytes.trimmed().isEmpty())
        return true;
    if (bytes.size() > maximumBytes || !jsonFitsNodeBudget(bytes))
        return false;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        values.insert(it.key(), it.value().toVariant());
    return true;
}

QSettingsStore::QSettingsStore()
    : m_settings(std::make_unique<QSettings>(jsonFormat(), QSettings::UserScope, QStringLiteral("ZQ8"),
                                             QStringLiteral("Sleevebox")))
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
    m_settings->sync();
}

void QSettingsStore::remove(const QString &key)
{
    m_settings->remove(key);
    m_settings->sync();
}

QStringList QSettingsStore::keys() const
{
    return m_settings->allKeys();
}

} // namespace sleevebox
