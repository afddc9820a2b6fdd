#pragma once

#include "app/covers/cover_request.h"
#include "core/remote/cancellation.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <functional>

namespace sleevebox {

class AppModel;
class CoverArtCache;
class RecordItem;

// How a cover sits in its frame. The backdrop, a faint fill of the palette's
// mid colour, shows behind the placeholder and any transparent part of the
// image; 0 leaves the frame clear.
struct CoverFrameStyle {
    int placeholderSize = 28;
    qreal cornerRadius = 0;
    qreal backdropOpacity = 0;
};

// The one view that shows a cover anywhere in the application. Given a
// provider address and, for a copy, its own cover bytes, it loads the image
// through the shared cover cache (decoded off the main thread at no more than
// 800 pixels) and fills its frame with it, keeping the aspect ratio and
// cropping the overflow. Until an image is ready, or when none loads, it shows
// the placeholder symbol.
class CoverView : public QWidget {
    Q_OBJECT

public:
    explicit CoverView(AppModel &model, QWidget *parent = nullptr);
    explicit CoverView(CoverArtCache &cache, QWidget *parent = nullptr);
    ~CoverView() override;

    // A square view of `side` pixels in `style`, loading `request` at once.
    static CoverView *square(
        AppModel &model, const CoverRequest &request, int side, const CoverFrameStyle &style, QWidget *parent);

    // A new request clears the image and loads again; an equal one does nothing.
    void setRequest(const CoverRequest &request);
    void setRecord(const RecordItem &record, bool allowNetwork = true);
    const CoverRequest &request() const { return m_request; }

    // Point size of the placeholder symbol (callers use 18 to 88).
    void setPlaceholderSize(int points);
    int placeholderSize() const { return m_style.placeholderSize; }
    // Rounds the corners of the drawn cover; 0 draws it square.
    void setCornerRadius(qreal radius);
    void setFrameStyle(const CoverFrameStyle &style);

    // The loaded cover; null while loading or when none could be shown.
    const QImage &image() const { return m_image; }
    bool isLoading() const { return m_loading; }

    QSize sizeHint() const override { return { 88, 88 }; }

Q_SIGNALS:
    // The load of the current request ended, with or without an image.
    void loaded();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void load();

    CoverArtCache &m_cache;
    CoverRequest m_request;
    Cancellation m_cancel;
    QImage m_image;
    QPixmap m_filled;
    bool m_loading = false;
    bool m_hasRequest = false;
    CoverFrameStyle m_style;
};

// Loads one cover image through the cache and hands it to `done` on the main
// thread (a null image when none can be shown). Nothing is called once
// `receiver` is gone.
void loadCoverImage(CoverArtCache &cache, const CoverRequest &request, QObject *receiver,
    std::function<void(const QImage &)> done);

// Draws the placeholder: the record symbol of `symbolSize` points in the
// middle of `rect`, in the secondary style.
void paintCoverPlaceholder(QPainter &painter, const QRect &rect, int symbolSize);

// Draws one cover frame as every view and painted cell shows it: the backdrop,
// then `filled` (the cover already filling the frame) or, when it is null,
// the placeholder, all clipped to the frame's rounded shape.
void paintCoverFrame(QPainter &painter, const QRect &rect, const QPixmap &filled, const CoverFrameStyle &style,
    const QPalette &palette);

// `image` scaled to fill `size` (aspect kept, the overflow cropped evenly).
QImage coverFilling(const QImage &image, const QSize &size);

} // namespace sleevebox
