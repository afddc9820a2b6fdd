#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariant>

#include <memory>
#include <optional>

namespace sleevebox {

// Persisted user settings ("user defaults"). Keys are used exactly as named.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual bool contains(const QString &key) const = 0;
    // An invalid QVariant when the key is absent.
    virtual QVariant value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    virtual QStringList keys() const = 0;

    QVariant value(const QString &key, const QVariant &fallback) const
    {
        return contains(key) ? value(key) : fallback;
    }
};

// The settings file: one JSON object, so stored values keep their types.
namespace SettingsFile {
// The largest settings file read: far above what the settings hold.
inline constexpr qsizetype maximumBytes = 8 * 1024 * 1024;
// The values of a settings file's bytes; false (and `values` untouched) when
// the bytes are not a settings file. Blank bytes are an empty file.
bool read(const QByteArray &bytes, QVariantMap &values);
} // namespace SettingsFile

// The real store: QSettings under organisation "ZQ8", application "Sleevebox".
// The values are read once and kept in memory; each change is written and
// synced to disk on one worker, in order, so a slow disk never holds the
// window. Going away waits for the writes still to do.
class QSettingsStore final : public SettingsStore {
public:
    QSettingsStore();
    ~QSettingsStore() override;

    using SettingsStore::value;
    bool contains(const QString &key) const override;
    QVariant value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    QStringList keys() const override;

    // Waits for the writes still to do (tests).
    void waitForWrites();

private:
    // Changes the file on the writer's thread: a null value removes the key.
    void write(const QString &key, const std::optional<QVariant> &value);

    QMap<QString, QVariant> m_values;
    std::unique_ptr<QThreadPool> m_writer;
};

// Settings kept in memory only; tests use it so they never touch the user's.
class MemorySettingsStore final : public SettingsStore {
public:
    using SettingsStore::value;
    bool contains(const QString &key) const override { return m_values.contains(key); }
    QVariant value(const QString &key) const override { return m_values.value(key); }
    void setValue(const QString &key, const QVariant &value) override { m_values.insert(key, value); }
    void remove(const QString &key) override { m_values.remove(key); }
    QStringList keys() const override { return m_values.keys(); }

private:
    QHash<QString, QVariant> m_values;
};

} // namespace sleevebox
