#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace sleevebox {

// A per-user store of secrets, one item per service and account. Results are
// numeric codes so callers can word failures: 0 is success.
class SecretStore {
public:
    static constexpr int kSuccess = 0;
    static constexpr int kItemNotFound = -25300;
    static constexpr int kAccessDenied = -25293;
    static constexpr int kNotAvailable = -25291;
    static constexpr int kFailed = -25299;

    using ReadAnswer = std::function<void(std::optional<QString>)>;

    virtual ~SecretStore() = default;

    // The stored text, or nothing when there is no item, the store is
    // unavailable or the bytes are not UTF-8.
    virtual std::optional<QString> read(const QString &service, const QString &account) = 0;
    // Updates the item in place, or adds it when missing. Returns a result code.
    virtual int write(const QString &service, const QString &account, const QString &value) = 0;
    // Removing a missing item is fine. Returns a result code.
    virtual int remove(const QString &service, const QString &account) = 0;
    // read() without waiting: `answer` runs later on `context`'s thread, never
    // inside this call, and not at all once `context` is gone. A keyring that
    // asks to be unlocked then never holds up the caller's event loop.
    virtual void readLater(const QString &service, const QString &account, QObject *context, ReadAnswer answer);
};

// The desktop's Secret Service (through QtKeychain). Without one, reads find
// nothing and writes fail; secrets never fall back to a plain file.
class KeychainSecretStore final : public SecretStore {
public:
    std::optional<QString> read(const QString &service, const QString &account) override;
    int write(const QString &service, const QString &account, const QString &value) override;
    int remove(const QString &service, const QString &account) override;
    void readLater(const QString &service, const QString &account, QObject *context, ReadAnswer answer) override;
};

} // namespace sleevebox
