/*
 * Lists a record's photos as thumbnails with category and caption. The model hands the photo and
 * its selected state to the delegate through roles; the delegate measures and paints the cell.
 * Painting asks thumbnail for the picture, which starts a decode on a worker when none is ready,
 * and landed stores the result and repaints the view that is the delegate's parent. sizeHint and
 * paint share the same constants and fonts and must change together.
 */
#include "app/covers/photo_thumbnails.h"

#include "app/widgets/photo_pixels.h"
#include "core/base/main_thread.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// The face is the image plus padding on both sides: 138 + 2 * 8 = 154.
constexpr int faceWidth = 154;
constexpr int padding = 8;
constexpr int imageWidth = 138;
constexpr int imageHeight = 108;
constexpr int spacing = 5;

QFont captionFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

QFont titleFont(const QFont &base)
{
    QFont font = captionFont(base);
    font.setBold(true);
    return font;
}

} // namespace

void PhotoThumbnailModel::setPhotos(const QList<RecordPhoto> &photos, const std::optional<QUuid> &selected)
{
    // A new selection alone sends dataChanged, which spares the view a reset and the loss of its
    // scroll position.
    if (photos == m_photos) {
        if (selected != m_selected) {
            m_selected = selected;
            // An empty list has no first or last row to name in the signal.
            if (!m_photos.isEmpty())
                Q_EMIT dataChanged(index(0), index(int(m_photos.size()) - 1), { SelectedRole });
        }
        return;
    }
    beginResetModel();
    m_photos = photos;
    m_selected = selected;
    endResetModel();
}

int PhotoThumbnailModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent has no rows below it.
    return parent.isValid() ? 0 : int(m_photos.size());
}

QVariant PhotoThumbnailModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_photos.size())
        return {};
    const RecordPhoto &photo = m_photos.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return toString(photo.category);
    case Qt::AccessibleTextRole:
        return QString(toString(photo.category) + u", "_s + photo.caption + u", photo "_s + QString::number(index.row() + 1));
    case PhotoRole:
        return QVariant::fromValue(photo);
    case SelectedRole:
        // With nothing selected the optional is empty and equals no id.
        return m_selected == photo.id;
    default:
        return {};
    }
}

PhotoThumbnailDelegate::PhotoThumbnailDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , m_decoded(200)
{ }

// Three results: no value while the photo is being decoded, a null image when decoding failed,
// otherwise the picture.
std::optional<QImage> PhotoThumbnailDelegate::thumbnail(const RecordPhoto &photo) const
{
    // Compares the buffer's address and size, not the bytes, to keep painting cheap. The entry
    // holds its own reference to the data, so the address cannot be reused by other bytes while
    // the entry exists.
    if (const Decoded *known = m_decoded.object(photo.id);
        known && known->data.constData() == photo.data.constData() && known->data.size() == photo.data.size())
        return known->image;
    // One decode per id at a time. If the bytes change meanwhile, the old result lands first,
    // fails the comparison above at the next paint and starts a new decode.
    if (m_decoding.contains(photo.id))
        return std::nullopt;
    m_decoding.insert(photo.id);
    // Painting never decodes: a photo that takes long only keeps its frame empty.
    auto *self = const_cast<PhotoThumbnailDelegate *>(this);
    const QByteArray data = photo.data;
    // A failed decode lands as a null image, which clears the running mark and stops the cell from
    // trying again at each paint.
    deliverToMainThread(
        QtConcurrent::run([data] { return PhotoPixels::decode(data, decodedPixels); }), self,
        [self, id = photo.id, data](const QImage &image) { self->landed(id, data, image); },
        [self, id = photo.id, data](const QString &) { self->landed(id, data, QImage()); });
    return std::nullopt;
}

void PhotoThumbnailDelegate::landed(const QUuid &id, const QByteArray &data, const QImage &image)
{
    m_decoding.remove(id);
    m_decoded.insert(id, new Decoded { data, image });
    // The delegate does not know which row shows the id, so the whole viewport is repainted.
    // Without a view as parent the picture appears at the next paint from elsewhere.
    if (auto *view = qobject_cast<QAbstractItemView *>(parent()))
        view->viewport()->update();
}

QSize PhotoThumbnailDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const RecordPhoto photo = index.data(PhotoThumbnailModel::PhotoRole).value<RecordPhoto>();
    const QFontMetrics caption(captionFont(option.font));
    // With a title height of 14 and no caption, the cell is 8 + 108 + 5 + 14 + 8 = 143 high; a
    // two-line caption with 12 per line adds 5 + 24 and makes it 172.
    int height = padding + imageHeight + spacing + QFontMetrics(titleFont(option.font)).height();
    if (!photo.caption.isEmpty()) {
        const QRect text = caption.boundingRect(QRect(0, 0, imageWidth, 2 * caption.lineSpacing()),
            Qt::TextWordWrap, photo.caption);
        // boundingRect can grow past the rectangle it is given, so a long caption is capped at two
        // lines here.
        height += spacing + std::min(text.height(), 2 * caption.lineSpacing());
    }
    return { faceWidth, height + padding };
}

void PhotoThumbnailDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const RecordPhoto photo = index.data(PhotoThumbnailModel::PhotoRole).value<RecordPhoto>();
    const bool selected = index.data(PhotoThumbnailModel::SelectedRole).toBool();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Centres the face in a wider cell: 200 wide leaves 23 on the left.
    const QRect face(option.rect.left() + (option.rect.width() - faceWidth) / 2, option.rect.top(), faceWidth,
        option.rect.height());
    if (selected) {
        QPainterPath shape;
        // The half-pixel inset puts the one-pixel outline on whole pixels and keeps it inside the
        // face.
        shape.addRoundedRect(QRectF(face).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        QColor fill = option.palette.color(QPalette::Highlight);
        fill.setAlphaF(0.15f);
        painter->fillPath(shape, fill);
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 1));
        painter->drawPath(shape);
    }
    const QRect frame(face.left() + padding, face.top() + padding, imageWidth, imageHeight);
    const std::optional<QImage> decoded = thumbnail(photo);
    const QImage image = decoded.value_or(QImage());
    // A second save, so that the clip to the frame ends before the title and caption are drawn
    // below it.
    painter->save();
    painter->setClipRect(frame);
    if (!decoded) {
        // Still decoding: the empty frame holds its place.
    } else if (image.isNull()) {
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        painter->drawText(frame, Qt::AlignCenter | Qt::TextWordWrap, tr("Image unavailable"));
    } else {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // A 1000 by 500 image becomes 138 by 69 and sits 19 below the frame's top. Smaller images
        // are enlarged to fit.
        const QSize fitted = image.size().scaled(frame.size(), Qt::KeepAspectRatio);
        painter->drawImage(QRect(frame.left() + (frame.width() - fitted.width()) / 2,
                               frame.top() + (frame.height() - fitted.height()) / 2, fitted.width(), fitted.height()),
            image);
    }
    painter->restore();

    // QRect::bottom() is the last row inside the frame, hence the extra 1.
    int y = frame.bottom() + 1 + spacing;
    const QFont title = titleFont(option.font);
    painter->setFont(title);
    painter->setPen(option.palette.color(QPalette::WindowText));
    const QFontMetrics titleMetrics(title);
    painter->drawText(QRect(frame.left(), y, imageWidth, titleMetrics.height()), Qt::AlignLeft | Qt::TextSingleLine,
        titleMetrics.elidedText(toString(photo.category), Qt::ElideRight, imageWidth));
    y += titleMetrics.height();
    if (!photo.caption.isEmpty()) {
        const QFont caption = captionFont(option.font);
        const QFontMetrics metrics(caption);
        painter->setFont(caption);
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        // The rectangle is two lines high and drawText clips to it, so further lines do not show.
        painter->drawText(QRect(frame.left(), y + spacing, imageWidth, 2 * metrics.lineSpacing()),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, photo.caption);
    }
    painter->restore();
}

} // namespace sleevebox
