/*
 * Builds the application's fixed facts on first use: each accessor without a parameter keeps its
 * result in a function-local static, which C++ initialises once even when threads arrive together.
 * The addresses are joined from the host names below, and the user agent draws on both the version
 * and the website address.
 */
#include "core/base/product.h"

#include <QStandardPaths>
#include <QUrlQuery>
#include <QVariant>

#ifndef SLEEVEBOX_VERSION
#define SLEEVEBOX_VERSION ""
#endif

namespace sleevebox::Product {

namespace {
const auto kWebsiteHost = QStringLiteral("www.zq8.app");
const auto kFeedbackHost = QStringLiteral("feedback.zq8.app");
const auto kProductIdentifier = QStringLiteral("sleevebox");
} // namespace

QString applicationSupportFolder(bool preview)
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without this fallback an empty location would put the folder directly under the file
    // system's root.
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString name = preview ? QStringLiteral("ZQ8 Sleevebox Preview") : QStringLiteral("ZQ8 Sleevebox");
    // cleanPath() drops a closing slash, so the promised one is added after it.
    return QDir::cleanPath(base + QLatin1Char('/') + name) + QLatin1Char('/');
}

QString versionFromBuild(const QVariant &value)
{
    // Only text counts: a number would convert to text too, but falls through to the default.
    if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
        return value.toString();
    return QStringLiteral("2.0.1");
}

bool previewFromBuild(const QVariant &value)
{
    // The type is tested first because toBool() also turns the number 1 into true.
    return value.typeId() == QMetaType::Bool && value.toBool();
}

const QString &version()
{
    static const QString value = versionFromBuild(QVariant(QStringLiteral(SLEEVEBOX_VERSION)));
    return value;
}

bool isPreview()
{
#ifdef SLEEVEBOX_PREVIEW
    static const bool value = previewFromBuild(QVariant(true));
#else
    static const bool value = previewFromBuild(QVariant(false));
#endif
    return value;
}

const QUrl &website()
{
    static const QUrl url(QStringLiteral("https://") + kWebsiteHost + QStringLiteral("/sleevebox/"));
    return url;
}

const QUrl &help()
{
    // Resolving relies on the website path's closing slash: without it, "help/" would replace the
    // last segment instead of following it.
    static const QUrl url = website().resolved(QUrl(QStringLiteral("help/")));
    return url;
}

const QUrl &feedback()
{
    static const QUrl url = [] {
        QUrl u(QStringLiteral("https://") + kFeedbackHost + QStringLiteral("/"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("app"), kProductIdentifier);
        u.setQuery(query);
        return u;
    }();
    return url;
}

const QUrl &privacy()
{
    static const QUrl url(QStringLiteral("https://") + kWebsiteHost + QStringLiteral("/sleevebox/privacy/"));
    return url;
}

const QUrl &updateManifest()
{
    static const QUrl url(QStringLiteral("https://") + kWebsiteHost + QStringLiteral("/sleevebox/latest.json"));
    return url;
}

const QString &userAgent()
{
    static const QString value = QStringLiteral("ZQ8 Sleevebox/") + version() + QStringLiteral(" (")
        + website().toString() + QLatin1Char(')');
    return value;
}

} // namespace sleevebox::Product
