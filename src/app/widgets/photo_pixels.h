#pragma once

#include <QByteArray>
#include <QImage>
#include <QScrollArea>
#include <QWidget>

namespace sleevebox {

// One stored photo drawn from its bytes, decoded upright at no more than
// `maximumPixels` on its longest side and scaled to fit the widget with its
// aspect ratio kept. Bytes that are not an image, or that the checked reader
// refuses, show "Image unavailable".
class PhotoPixels : public QWidget {
    Q_OBJECT

public:
    explicit PhotoPixels(QWidget *parent = nullptr);

    // Decoded on the thread pool, never on the main thread: a grid of many
    // photos opens without waiting for them. Nothing is drawn until the image
    // arrives; a later call wins over an earlier one still decoding.
    void setPhotoInBackground(const QByteArray &data, int maximumPixels);
    // The same at the size shown: fitted into `box` (in the widget's pixels,
    // at the screen's pixel ratio), so painting it scales nothing.
    void setPhotoInBackground(const QByteArray &data, const QSize &box);
    bool isDecoding() const { return m_decoding; }
    const QImage &image() const { return m_image; }
    // The rectangle the photo is drawn in.
    QRect photoRect() const;

    // The decoded image through the checked reader with the stored image's
    // limits, or a null one when the bytes do not decode or are refused.
    static QImage decode(const QByteArray &data, int maximumPixels);
    static QImage decode(const QByteArray &data, const QSize &box);

Q_SIGNALS:
    // A background decode landed.
    void decoded();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void start(const QByteArray &data, const QSize &box, qreal ratio);

    QByteArray m_data;
    QSize m_box;
    QImage m_image;
    bool m_decoding = false;
    quint64 m_ticket = 0;
};

// The selected photo enlarged by a zoom factor inside a view that pans in
// both directions: at 1.0 the photo fits, at larger factors the frame grows
// by the factor and the photo stays centred in it.
class PhotoZoom : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int decodedPixels = 4096;

    explicit PhotoZoom(QWidget *parent = nullptr);

    void setPhoto(const QByteArray &data);
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    PhotoPixels *pixels() const { return m_pixels; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutContent();

    PhotoPixels *m_pixels;
    double m_zoom = 1.0;
};

} // namespace sleevebox
