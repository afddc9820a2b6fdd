#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace sleevebox::test {

// The fields that poppler's pdfinfo reports ("Title", "Creator", "Page size",
// "Pages", ...), trimmed; empty when it fails.
QMap<QString, QString> pdfInfo(const QString &path);
// The text of each page as poppler's pdftotext gives it; empty when it fails.
QStringList pdfPageTexts(const QString &path);
// Each embedded image's kind and encoding in page order, as pdfimages lists
// them ("image jpeg", "smask image", ...).
QStringList pdfImageEncodings(const QString &path);

} // namespace sleevebox::test
