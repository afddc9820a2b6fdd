#pragma once

#include "core/model/record_photo.h"

#include <QAbstractListModel>
#include <QCache>
#include <QImage>
#include <QSet>
#include <QStyledItemDelegate>
#include <QUuid>

#include <optional>

namespace sleevebox {

// The gallery's photos, in stored order, for the thumbnail column.
class PhotoThumbnailModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { PhotoRole = Qt::UserRole + 1, SelectedRole };

    using QAbstractListModel::QAbstractListModel;

    void setPhotos(const QList<RecordPhoto> &photos, const std::optional<QUuid> &selected);
    const QList<RecordPhoto> &photos() const { return m_photos; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<RecordPhoto> m_photos;
    std::optional<QUuid> m_selected;
};

// Draws one thumbnail: the photo (at most 300 pixels, decoded once per image)
// in a 138 x 108 frame, the category in bold and up to two caption lines,
// highlighted when selected.
class PhotoThumbnailDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int decodedPixels = 300;

    explicit PhotoThumbnailDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    // The decoded thumbnail (null when refused), or nothing while a worker
    // decodes it; the view is repainted when it lands.
    std::optional<QImage> thumbnail(const RecordPhoto &photo) const;
    void landed(const QUuid &id, const QByteArray &data, const QImage &image);

    struct Decoded {
        QByteArray data; // kept so identical bytes are recognised by address
        QImage image;
    };
    mutable QCache<QUuid, Decoded> m_decoded;
    mutable QSet<QUuid> m_decoding;
};

} // namespace sleevebox

Q_DECLARE_METATYPE(sleevebox::RecordPhoto)
