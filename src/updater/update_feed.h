#pragma once

#include "core/base/result.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace sleevebox {

class Cancellation;
class HttpTransport;
class SettingsStore;

// A newer version the maker's signed feed offers.
struct UpdateInfo {
    QString version; // exactly as the feed writes it; the package must declare it
    QUrl downloadURL;
    QString notes; // "" when the feed has none
    QString sha256; // the package's digest, 64 hexadecimal digits (either case)
    qint64 size = 0; // the package's exact size in bytes

    friend bool operator==(const UpdateInfo &, const UpdateInfo &) = default;
};

// Why a check learned nothing. A feed that offers no newer version is no error.
struct UpdateCheckError {
    enum class Kind { network, status, tooLarge, signature, format };
    Kind kind = Kind::format;
    QString detail; // the transport's words, the status or what is wrong

    // A sentence for the manual check's alert.
    QString message() const;
    friend bool operator==(const UpdateCheckError &, const UpdateCheckError &) = default;
};

// No value: the feed is valid and offers nothing newer.
using UpdateCheckResult = Result<std::optional<UpdateInfo>, UpdateCheckError>;

namespace UpdateFeed {

// A feed is a few hundred bytes; anything near this is not one.
inline constexpr qint64 maximumBytes = 64 * 1024;
// No package may announce more: it is downloaded to disk, never held whole.
inline constexpr qint64 maximumPackageBytes = 512LL * 1024 * 1024;
inline constexpr std::chrono::milliseconds timeout { 10000 };

extern const QString addressKey; // "zq8.sleevebox.updateFeedURL"
extern const QString signingKeyKey; // "zq8.sleevebox.updateSigningKey"

// The maker's Ed25519 public key (Base64); its private half never leaves the maker.
const QString &makerPublicKey();
// The feed address setting (https, or http to this computer); the product's when unset or invalid.
QUrl address(const SettingsStore &settings);
// The key that signs the feed and the packages; the maker's when unset or invalid.
QByteArray signingKey(const SettingsStore &settings);
// Where the detached signature of a feed or package lies: its address plus ".sig".
QUrl signatureAddress(const QUrl &document);

// Whether `candidate` is strictly newer than `current`: dot-separated pieces of
// numeric characters only, compared as integers, missing pieces counting as 0.
bool isNewer(QStringView candidate, QStringView current);

// Reads the bytes of a feed whose signature has been checked.
UpdateCheckResult read(const QByteArray &body, const QString &currentVersion);

// Fetches the feed and its signature, checks the signature over the exact
// bytes with `publicKey` and reads the feed. `done` runs once, on the
// transport's thread, never inside this call.
void check(HttpTransport &transport, const QUrl &feed, const QByteArray &publicKey, const QString &currentVersion,
    const Cancellation &cancel, std::function<void(UpdateCheckResult)> done);

} // namespace UpdateFeed

} // namespace sleevebox
