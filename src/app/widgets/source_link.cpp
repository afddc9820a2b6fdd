/*
 * Turns a stored address into a clickable label. The entry points that take a stored address pass
 * it through the same https check first and return nothing when it fails, so callers must handle a
 * null label or an empty optional. The title is either the caller's or chosen from the address's
 * site.
 */
#include "app/widgets/source_link.h"

#include "app/widgets/plain_label.h"
#include "core/judgement/edition_source_links.h"

#include <QDesktopServices>
#include <QLabel>
#include <QObject>

using namespace Qt::StringLiterals;

namespace sleevebox {

QString sourceLinkTitle(const QUrl &url)
{
    const ProviderSites &sites = ProviderSites::publicSites();
    if (sites.isDiscogsPage(url))
        return QObject::tr("Data provided by Discogs");
    if (sites.isMusicBrainzPage(url))
        return QObject::tr("View on MusicBrainz");
    return QObject::tr("Open saved source");
}

QLabel *sourceLink(const std::optional<QUrl> &stored, QWidget *parent)
{
    const std::optional<QUrl> source = EditionSourceLinks::safeHTTPS(stored);
    if (!source)
        return nullptr;
    return sourceLink(source, sourceLinkTitle(*source), parent);
}

std::optional<QString> sourceLinkText(const std::optional<QUrl> &stored, const QString &title)
{
    const std::optional<QUrl> source = EditionSourceLinks::safeHTTPS(stored);
    if (!source)
        return std::nullopt;
    // Both parts are escaped, so a quote cannot end the href and a title shows as plain text. One
    // arg call fills both places in a single pass; chained calls would take an encoded space, %20,
    // for a place marker.
    return u"<a href=\"%1\">%2</a>"_s.arg(source->toString(QUrl::FullyEncoded).toHtmlEscaped(), title.toHtmlEscaped());
}

QLabel *sourceLink(const std::optional<QUrl> &stored, const QString &title, QWidget *parent)
{
    const std::optional<QUrl> source = EditionSourceLinks::safeHTTPS(stored);
    if (!source)
        return nullptr;
    // Sized from one measure of its document.
    auto *link = new PlainLabel(parent);
    link->setTextFormat(Qt::RichText);
    link->setText(*sourceLinkText(source, title));
    link->setAccessibleName(title);
    // The label only signals a click or key press; opening the page is left to the handler below.
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The vetted address opens, never the text the label happens to hold.
    QObject::connect(link, &QLabel::linkActivated, link, [url = *source] { QDesktopServices::openUrl(url); });
    return link;
}

} // namespace sleevebox
