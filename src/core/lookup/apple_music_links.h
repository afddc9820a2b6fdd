#pragma once

#include <QLocale>
#include <QString>
#include <QUrl>

namespace sleevebox {

// The outside music store's web search, where a listener may find a streaming
// edition of a copy's album.
namespace AppleMusicLinks {

// "https://music.apple.com/<region>/search?term=<artist title>": the non-empty
// parts joined by a space; the region lower-cased when it is two letters,
// else "us". Always a link, whatever the texts hold.
QUrl search(const QString &artist, const QString &title, const QString &region);

// The region of the locale ("US" when it names none).
QString region(const QLocale &locale = QLocale());

} // namespace AppleMusicLinks

} // namespace sleevebox
