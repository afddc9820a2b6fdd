#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class QLabel;
class QWidget;

namespace sleevebox {

// The link to a stored copy's source page. A stored address may come from any
// source (a restore, an import), so only a safe https address with a host is
// linked, and only a provider's own site is named after the provider; any
// other host reads "Open saved source". Nothing for an unsafe address.
QLabel *sourceLink(const std::optional<QUrl> &stored, QWidget *parent);

// The same rule with the caller's title ("Open source", "Linked release", ...).
QLabel *sourceLink(const std::optional<QUrl> &stored, const QString &title, QWidget *parent);
// The rich text such a link shows for a stored address: nothing for an unsafe one.
std::optional<QString> sourceLinkText(const std::optional<QUrl> &stored, const QString &title);
// "Data provided by Discogs", "View on MusicBrainz" or "Open saved source".
QString sourceLinkTitle(const QUrl &url);

} // namespace sleevebox
