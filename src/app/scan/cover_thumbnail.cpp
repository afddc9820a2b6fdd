#include "app/scan/cover_thumbnail.h"

#include "app/shell/symbol_icons.h"

#include <QLabel>

using namespace Qt::StringLiterals;

namespace sleevebox {

QWidget *makeCoverThumbnail(const std::optional<QUrl> &url, const std::optional<QByteArray> &localData, int side,
    int placeholderSize, int cornerRadius, QWidget *parent)
{
    Q_UNUSED(url);
    auto *cover = new QLabel(parent);
    cover->setObjectName(u"cover-thumbnail"_s);
    cover->setFixedSize(side, side);
    cover->setAlignment(Qt::AlignCenter);
    cover->setStyleSheet(
        u"QLabel#cover-thumbnail { background: rgba(128, 128, 128, 46); border-radius: %1px; }"_s.arg(cornerRadius));
    // Until the shared cover view is in place every cover shows its placeholder.
    Q_UNUSED(localData);
    const QIcon icon = symbolIcon(u"record.circle");
    if (!icon.isNull())
        cover->setPixmap(icon.pixmap(placeholderSize, placeholderSize));
    return cover;
}

} // namespace sleevebox
