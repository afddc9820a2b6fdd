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
    : m_writer(std::make_unique<QThreadPool>())
{
    m_writer->setMaxThreadCount(1);
    const QSettings settings(jsonFormat(), QSettings::UserScope, QStringLiteral("ZQ8"), QStringLiteral("Sleevebox"));
    for (const QString &key : settings.allKeys())
        m_values.insert(key, settings.value(key));
}

QSettingsStore::~QSettingsStore()
{
    waitForWrites();
}

void QSettingsStore::waitForWrites()
{
    m_writer->waitForDone();
}

void QSettingsStore::write(const QString &key, const std::optional<QVariant> &value)
{
    m_writer->start([key, value] {
        // Made on the writer's thread, whose events never run: the write is
        // this sync alone, never a later one on the window's thread.
        QSettings settings(jsonFormat(), QSettings::UserScope, QStringLiteral("ZQ8"), QStringLiteral("Sleevebox"));
        if (value)
            settings.setValue(key, *value);
        else
            settings.remove(key);
        settings.sync();
    });
}

bool QSettingsStore::contains(const QString &key) const
{
    return m_values.contains(key);
}

QVariant QSettingsStore::value(const QString &key) const
{
    return m_values.value(key);
}

void QSettingsStore::setValue(const QString &key, const QVariant &value)
{
    m_values.insert(key, value);
    write(key, value);
}

void QSettingsStore::remove(const QString &key)
{
    m_values.remove(key);
    write(key, std::nullopt);
}

QStringList QSettingsStore::keys() const
{
    return m_values.keys();
}

} // namespace sleevebox
