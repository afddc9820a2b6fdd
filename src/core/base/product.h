#pragma once

#include <QDir>
#include <QString>
#include <QUrl>

namespace sleevebox {

// Facts about the application itself: support folder, version, preview flag and
// the maker's addresses. All members are computed once and safe from any thread.
namespace Product {

// The user's data location plus "ZQ8 Sleevebox" (or "ZQ8 Sleevebox Preview").
// Not created here; its users create it on first write. Ends in a slash.
QString applicationSupportFolder(bool preview);

const QString &version();
bool isPreview();
const QUrl &website();
const QUrl &help();
const QUrl &feedback();
const QUrl &privacy();
const QUrl &updateManifest();

// "ZQ8 Sleevebox/<version> (<website>)", sent to the outside music services.
const QString &userAgent();

// The version text the build carries; "2.0.1" when the build gave none.
QString versionFromBuild(const QVariant &value);
// The preview flag the build carries; only a real Boolean true counts.
bool previewFromBuild(const QVariant &value);

} // namespace Product

} // namespace sleevebox
