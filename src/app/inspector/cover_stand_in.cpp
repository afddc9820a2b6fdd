/*
 * Shows a copy's own cover in a fixed square label, or a disc symbol in its disabled look when the
 * copy has no cover or its bytes give no image.
 */
#include "app/inspector/cover_stand_in.h"

#include "app/shell/symbol_icons.h"
#include "core/model/record_item.h"

#include "core/covers/cover_image.h"

namespace sleevebox {

CoverStandIn::CoverStandIn(int side, int placeholderSize, QWidget *parent)
    : QLabel(parent)
    , m_side(side)
    , m_placeholderSize(placeholderSize)
{
    setFixedSize(side, side);
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Mid).lighter(150));
    setPalette(palette);
}

void CoverStandIn::showCover(const RecordItem &record)
{
    const std::optional<QByteArray> &data = record.customCoverData();
    // A copy without a cover equals the initial empty m_shown, so without m_first the first call
    // would return here and leave the label blank.
    if (!m_first && data == m_shown)
        return;
    m_first = false;
    m_shown = data;
    QImage image;
    // The bounded decoder: a file claiming a huge canvas is refused unread.
    if (data)
        image = CoverImage::thumbnail(*data, qRound(m_side * devicePixelRatioF())).value_or(QImage());
    m_showsImage = !image.isNull();
    if (m_showsImage) {
        QPixmap pixmap = QPixmap::fromImage(image);
        // With a side of 64 and a ratio of 2, the 128-pixel image is laid out at 64.
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        setPixmap(pixmap);
    } else {
        setPixmap(symbolIcon(u"opticaldisc").pixmap(m_placeholderSize, m_placeholderSize, QIcon::Disabled));
    }
}

} // namespace sleevebox
