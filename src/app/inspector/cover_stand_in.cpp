#include "app/inspector/cover_stand_in.h"

#include "app/shell/symbol_icons.h"
#include "core/model/record_item.h"

#include <QBuffer>
#include <QImageReader>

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
    if (!m_first && data == m_shown)
        return;
    m_first = false;
    m_shown = data;
    QImage image;
    if (data) {
        QBuffer buffer;
        buffer.setData(*data);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        // Only as many pixels as are shown are decoded.
        if (size.isValid())
            reader.setScaledSize(size.scaled(QSize(m_side, m_side) * devicePixelRatioF(), Qt::KeepAspectRatio));
        image = reader.read();
    }
    m_showsImage = !image.isNull();
    if (m_showsImage) {
        QPixmap pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        setPixmap(pixmap);
    } else {
        setPixmap(symbolIcon(u"opticaldisc").pixmap(m_placeholderSize, m_placeholderSize, QIcon::Disabled));
    }
}

} // namespace sleevebox
