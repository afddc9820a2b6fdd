/*
 * Decides whether a signed JSON feed offers a version newer than the current one. The settings
 * choose the feed address and the signing key, with built-in values behind them. check() fetches
 * the feed, then its detached signature, and passes the body to read() only once the signature
 * matches those exact bytes. read() validates the fields and lets isNewer() choose between a
 * filled and an empty result. Failures travel as UpdateCheckError values, which message() turns
 * into sentences.
 */
#include "updater/update_feed.h"

#include "core/base/json_node_budget.h"
#include "core/base/product.h"
#include "core/base/settings_store.h"
#include "core/remote/http_transport.h"
#include "core/remote/remote_endpoints.h"
#include "platform/update_signature.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <cmath>
#include <limits>

namespace sleevebox {

using namespace Qt::StringLiterals;

QString UpdateCheckError::message() const
{
    switch (kind) {
    case Kind::network:
        // The detail may already be a full sentence, so a full stop is added only when it lacks
        // one.
        return u"The update feed could not be reached: "_s + detail + (detail.endsWith(u'.') ? u""_s : u"."_s);
    case Kind::status:
        return u"The update feed answered with HTTP status "_s + detail + u'.';
    case Kind::tooLarge:
        return u"The update feed was larger than 64 KiB."_s;
    case Kind::signature:
        return u"The update feed was not signed by ZQ8 Digital."_s;
    case Kind::format:
        // Leaves the switch for the return below it, which serves as the format sentence.
        break;
    }
    return u"The update feed could not be read: "_s + detail + u'.';
}

namespace UpdateFeed {

const QString addressKey = u"zq8.sleevebox.updateFeedURL"_s;
const QString signingKeyKey = u"zq8.sleevebox.updateSigningKey"_s;

const QString &makerPublicKey()
{
    static const QString key = u"Jq9ARiqe9ZPBCWUsjkQlQTlSGmHdKPcqnFskKgf+CTg="_s;
    return key;
}

QUrl address(const SettingsStore &settings)
{
    return RemoteEndpoints::documentAddress(settings.value(addressKey)).value_or(Product::updateManifest());
}

QByteArray signingKey(const SettingsStore &settings)
{
    if (auto key = UpdateSignature::publicKeyFromBase64(settings.value(signingKeyKey)))
        return *key;
    // The result is dereferenced without a check, so the built-in key must always decode to a
    // valid public key.
    return *UpdateSignature::publicKeyFromBase64(makerPublicKey());
}

QUrl signatureAddress(const QUrl &document)
{
    QUrl url = document;
    // Only the path changes, so a query stays behind it: "/feed.json?x=1" becomes
    // "/feed.json.sig?x=1".
    url.setPath(document.path() + u".sig"_s);
    return url;
}

namespace {

// The integer pieces of a version, or nothing when a piece is empty or holds
// a character that is not numeric. Numeric pieces that are not plain 64-bit
// decimal numbers (other scripts' digits, overlong) are dropped.
std::optional<QList<qint64>> versionPieces(QStringView version)
{
    QList<qint64> pieces;
    for (QStringView piece : version.split(u'.')) {
        // Catches "1..2" and a trailing dot; the whole version then counts as unreadable.
        if (piece.isEmpty())
            return std::nullopt;
        bool ascii = true;
        // Walks code points rather than UTF-16 units, so a numeric character stored as a surrogate
        // pair is classified as one character. "1.2-beta" fails here at the "-".
        for (const char32_t point : piece.toUcs4()) {
            if (!QChar::isNumber(point))
                return std::nullopt;
            ascii = ascii && point >= U'0' && point <= U'9';
        }
        if (!ascii)
            continue;
        qint64 value = 0;
        bool fits = true;
        for (const QChar digit : piece) {
            const int d = digit.unicode() - u'0';
            // Tests before multiplying, because signed overflow is undefined. With value
            // 922337203685477580, a next digit 7 gives exactly the 64-bit maximum and passes,
            // while 8 lowers the bound to 922337203685477579 and the piece is dropped.
            if (value > (std::numeric_limits<qint64>::max() - d) / 10) {
                fits = false;
                break;
            }
            value = value * 10 + d;
        }
        if (fits)
            pieces.append(value);
    }
    return pieces;
}

std::optional<QString> text(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

bool isDigest(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

UpdateCheckError formatError(const QString &detail)
{
    return UpdateCheckError { UpdateCheckError::Kind::format, detail };
}

// The failure of a request that brought no usable body.
std::optional<UpdateCheckError> requestFailure(const HttpOutcome &outcome)
{
    if (const auto *failure = std::get_if<HttpLoadingError>(&outcome)) {
        // The body outgrew the limit set in request(), which gets its own kind because the
        // transport's message is not needed for it.
        if (failure->code == HttpLoadingError::Code::responseTooLarge)
            return UpdateCheckError { UpdateCheckError::Kind::tooLarge, {} };
        return UpdateCheckError { UpdateCheckError::Kind::network, failure->message };
    }
    const auto &response = std::get<HttpResponse>(outcome);
    // The status is optional, and an empty one also compares unequal to 200, so a response without
    // a status fails here and is reported as "none".
    if (response.status != 200)
        return UpdateCheckError { UpdateCheckError::Kind::status,
            response.status ? QString::number(*response.status) : u"none"_s };
    return std::nullopt;
}

HttpRequest request(const QUrl &url, qint64 bodyLimit)
{
    HttpRequest request;
    request.url = url;
    request.timeout = timeout;
    request.bodyLimit = bodyLimit;
    // Every check asks the server afresh.
    request.setHeader("Cache-Control", "no-cache");
    request.setHeader("User-Agent", Product::userAgent().toUtf8());
    return request;
}

} // namespace

bool isNewer(QStringView candidate, QStringView current)
{
    const auto offered = versionPieces(candidate);
    const auto running = versionPieces(current);
    // An unreadable version on either side yields no update rather than an error.
    if (!offered || !running)
        return false;
    // The first differing piece decides. "1.10" beats "1.9" because 10 > 9 as integers, and "1.2"
    // against "1.2.0" runs out of differences and is not newer.
    for (qsizetype i = 0; i < std::max(offered->size(), running->size()); ++i) {
        const qint64 a = offered->value(i, 0);
        const qint64 b = running->value(i, 0);
        if (a != b)
            return a > b;
    }
    return false;
}

UpdateCheckResult read(const QByteArray &body, const QString &currentVersion)
{
    if (body.size() > maximumBytes)
        return UpdateCheckError { UpdateCheckError::Kind::tooLarge, {} };
    // Runs before the parser, so a small body packed with values is refused before a document is
    // built from it.
    if (!jsonFitsNodeBudget(body))
        return formatError(u"it holds too many values"_s);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return formatError(u"it is not a JSON object"_s);
    const QJsonObject feed = document.object();

    const std::optional<QString> version = text(feed, u"version"_s);
    if (!version)
        return formatError(u"\"version\" is missing or not a text"_s);
    const std::optional<QString> link = text(feed, u"url"_s);
    // A missing link becomes an empty QUrl, which is invalid and so fails the same test as a
    // malformed one.
    const QUrl url = link ? QUrl(*link, QUrl::StrictMode) : QUrl();
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
        return formatError(u"\"url\" is not an https address with a host"_s);
    const std::optional<QString> sha256 = text(feed, u"sha256"_s);
    if (!sha256 || !isDigest(*sha256))
        return formatError(u"\"sha256\" is missing or not 64 hexadecimal digits"_s);
    const QJsonValue size = feed.value(u"size"_s);
    // The default of -1 makes a non-number fail the range test too. The floor comparison refuses
    // fractions such as 1.5, and the upper bound is far below 2^53, so the later cast to qint64 is
    // exact.
    const double bytes = size.toDouble(-1);
    if (!size.isDouble() || bytes < 1 || bytes > double(maximumPackageBytes) || std::floor(bytes) != bytes)
        return formatError(u"\"size\" is missing or not a whole number of bytes up to 512 MiB"_s);

    // Comes after the field checks, so a malformed feed is an error even when its version is old.
    if (!isNewer(*version, currentVersion))
        return std::optional<UpdateInfo>();
    return std::optional(
        UpdateInfo { *version, url, text(feed, u"notes"_s).value_or(QString()), *sha256, qint64(bytes) });
}

void check(HttpTransport &transport, const QUrl &feed, const QByteArray &publicKey, const QString &currentVersion,
    const Cancellation &cancel, std::function<void(UpdateCheckResult)> done)
{
    // The callback holds the transport by reference for the second request, so the transport must
    // outlive the first one. The other values are copied or moved in, since check() may have
    // returned by then.
    transport.send(request(feed, maximumBytes), cancel,
        [&transport, feed, publicKey, currentVersion, cancel, done = std::move(done)](HttpOutcome outcome) mutable {
            if (auto failure = requestFailure(outcome)) {
                done(*failure);
                return;
            }
            // Kept byte for byte, because the signature covers the raw body and not the parsed
            // JSON.
            QByteArray body = std::get<HttpResponse>(std::move(outcome)).body;
            // One byte more than a signature, so a longer one is told apart from a cut one.
            transport.send(request(signatureAddress(feed), UpdateSignature::signatureBytes + 1), cancel,
                [body = std::move(body), publicKey, currentVersion, done = std::move(done)](HttpOutcome outcome) {
                    std::optional<UpdateCheckError> failure = requestFailure(outcome);
                    // A missing or overlong signature is no signature.
                    if (failure && failure->kind != UpdateCheckError::Kind::network)
                        failure = UpdateCheckError { UpdateCheckError::Kind::signature, {} };
                    if (failure) {
                        done(*failure);
                        return;
                    }
                    if (!UpdateSignature::verify(body, std::get<HttpResponse>(outcome).body, publicKey)) {
                        done(UpdateCheckError { UpdateCheckError::Kind::signature, {} });
                        return;
                    }
                    // The feed's content is first parsed here, after verification, so unsigned
                    // data cannot influence the result beyond causing an error.
                    done(read(body, currentVersion));
                });
        });
}

} // namespace UpdateFeed

} // namespace sleevebox
