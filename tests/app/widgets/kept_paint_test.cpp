#include "app/widgets/kept_paint.h"
#include "app/widgets/label_paint_cache.h"
#include "app/widgets/line_edit_frame_style.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommonStyle>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QStyleFactory>
#include <QToolButton>

#include <gtest/gtest.h>

#include <malloc.h>

#include <functional>
#include <memory>

using namespace sleevebox;

namespace {

// Qt's common style, counting the texts it draws.
class CommonTextCountingStyle : public QCommonStyle {
public:
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool enabled,
        const QString &text, QPalette::ColorRole role) const override
    {
        ++texts;
        QCommonStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
    }
    mutable int texts = 0;
};

enum class KeptGround { tinted, grey, gradient };

void paintKeptGround(QWidget &host, KeptGround ground)
{
    QPalette palette = host.palette();
    if (ground == KeptGround::tinted) {
        palette.setColor(QPalette::Window, QColor(214, 96, 40));
    } else if (ground == KeptGround::grey) {
        palette.setColor(QPalette::Window, QColor(128, 128, 128));
    } else {
        QLinearGradient gradient(0, 0, 900, 600);
        gradient.setColorAt(0, QColor(20, 40, 160));
        gradient.setColorAt(0.5, QColor(230, 230, 90));
        gradient.setColorAt(1, QColor(250, 250, 250));
        palette.setBrush(QPalette::Window, gradient);
    }
    host.setPalette(palette);
}

// Every kind of widget that draws a text through the style, in many states.
std::unique_ptr<QWidget> keptTextsOn(KeptGround ground, QStyle *style)
{
    auto host = std::make_unique<QWidget>();
    host->setAutoFillBackground(true);
    paintKeptGround(*host, ground);
    auto *grid = new QGridLayout(host.get());
    QList<QWidget *> widgets;
    const QColor inks[] = { {}, QColor(Qt::black), QColor(0xE6, 0x7E, 0x22), QColor(30, 60, 200) };
    int kind = 0;
    for (const QColor &ink : inks) {
        for (const Qt::Alignment alignment : { Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter),
                 Qt::Alignment(Qt::AlignRight | Qt::AlignTop), Qt::Alignment(Qt::AlignCenter) }) {
            auto *label = new QLabel(QStringLiteral("Owned copies %1 / Ag").arg(kind));
            label->setAlignment(alignment);
            label->setEnabled(kind % 5 != 3);
            label->setWordWrap(kind % 4 == 1);
            if (ink.isValid()) {
                QPalette palette = label->palette();
                palette.setColor(QPalette::WindowText, ink);
                label->setPalette(palette);
            }
            widgets.append(label);
            ++kind;
        }
    }
    auto *rtl = new QLabel(QString::fromUtf8("\u05E2\u05D5\u05EA\u05E7\u05D9\u05DD 12"));
    rtl->setLayoutDirection(Qt::RightToLeft);
    widgets.append(rtl);
    for (int index = 0; index < 6; ++index) {
        auto *button = new QPushButton(index % 2 ? QStringLiteral("&Find") : QStringLiteral("Add copy"));
        button->setDefault(index == 1);
        button->setFlat(index == 4);
        button->setEnabled(index != 2);
        if (index == 5)
            button->setLayoutDirection(Qt::RightToLeft);
        widgets.append(button);
    }
    for (int index = 0; index < 4; ++index) {
        auto *tool = new QToolButton;
        tool->setText(QStringLiteral("Collection %1").arg(index));
        tool->setToolButtonStyle(Qt::ToolButtonTextOnly);
        tool->setAutoRaise(index % 2 == 0);
        tool->setCheckable(true);
        tool->setChecked(index == 1);
        tool->setEnabled(index != 3);
        widgets.append(tool);
    }
    for (const bool editable : { false, true }) {
        auto *combo = new QComboBox;
        combo->addItems({ QStringLiteral("All locations"), QStringLiteral("Attic") });
        combo->setEditable(editable);
        widgets.append(combo);
    }
    auto *check = new QCheckBox(QStringLiteral("Only owned"));
    check->setChecked(true);
    widgets.append(check);
    for (qsizetype index = 0; index < widgets.size(); ++index) {
        widgets.at(index)->setStyle(style);
        grid->addWidget(widgets.at(index), int(index / 5), int(index % 5));
    }
    host->setStyle(style);
    host->resize(host->sizeHint());
    host->show();
    QCoreApplication::processEvents();
    return host;
}

QImage renderedKept(QWidget &host, QImage::Format format, const QRegion &region = {})
{
    QImage image(host.size(), format);
    image.fill(Qt::black);
    host.render(&image, QPoint(), region);
    return image;
}

// Gives the focus to the window's first push button.
void focusKeptButton(QWidget &host)
{
    QApplication::setActiveWindow(&host);
    host.findChild<QPushButton *>()->setFocus();
    QCoreApplication::processEvents();
}

} // namespace

// Texts come out of their kept pixels bit for bit as the style draws them:
// labels, push and tool buttons and check boxes, enabled or not, focused, of
// any colour, right to left, over tinted, grey and gradient grounds, onto
// images of either format and a pixmap, the first time and from what was kept.
TEST(KeptPaint, DrawsEveryTextBitForBitAsTheStyle)
{
    for (const KeptGround ground : { KeptGround::tinted, KeptGround::grey, KeptGround::gradient }) {
        SCOPED_TRACE(int(ground));
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        LineEditFrameStyle kept;
        const auto expected = keptTextsOn(ground, fusion.get());
        const auto shown = keptTextsOn(ground, &kept);
        for (const QImage::Format format : { QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied }) {
            SCOPED_TRACE(format);
            focusKeptButton(*expected);
            const QImage direct = renderedKept(*expected, format);
            focusKeptButton(*shown);
            for (const char *paint : { "first paint", "from the kept texts" }) {
                SCOPED_TRACE(paint);
                EXPECT_TRUE(renderedKept(*shown, format) == direct);
            }
            // Parts of widgets, the kept texts copied within the clip only.
            const QRegion parts = QRegion(7, 5, 301, 87) + QRegion(140, 60, 500, 31);
            EXPECT_TRUE(renderedKept(*shown, format, parts) == renderedKept(*expected, format, parts));
        }
        focusKeptButton(*expected);
        const QImage direct = expected->grab().toImage();
        focusKeptButton(*shown);
        EXPECT_TRUE(shown->grab().toImage() == direct);
        EXPECT_TRUE(shown->grab().toImage() == direct);
    }
}

// A text drawn again with the same look over the same pixels is copied, not
// drawn; over other pixels (another ground) it is drawn anew.
TEST(KeptPaint, DrawsATextOverTheSamePixelsOnlyTheFirstTime)
{
    auto *counting = new CommonTextCountingStyle;
    LineEditFrameStyle style(counting);
    const auto host = keptTextsOn(KeptGround::tinted, &style);
    const int shown = counting->texts;
    renderedKept(*host, QImage::Format_RGB32);
    const int first = counting->texts;
    EXPECT_GT(first, shown);
    renderedKept(*host, QImage::Format_RGB32);
    host->repaint();
    renderedKept(*host, QImage::Format_RGB32);
    EXPECT_EQ(counting->texts, first);

    paintKeptGround(*host, KeptGround::grey);
    renderedKept(*host, QImage::Format_RGB32);
    EXPECT_EQ(counting->texts, first + (first - shown));
}

namespace {

// One text drawn by the style with the palette in `group`, as a window
// activated or not draws it.
class GroupTextHost : public QWidget {
public:
    QPalette::ColorGroup group = QPalette::Active;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QPalette ink = palette();
        ink.setCurrentColorGroup(group);
        style()->drawItemText(&painter, rect(), Qt::AlignCenter, ink, true, QStringLiteral("Active Records"),
            QPalette::WindowText);
    }
};

QImage renderedText(GroupTextHost &host, QPalette::ColorGroup group)
{
    host.group = group;
    QImage image(host.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    host.render(&image);
    return image;
}

} // namespace

// A text drawn in the inactive group and then in the active one, of the same
// colours, is copied the second time and comes out as drawn; where the
// inactive group has colours of its own it is drawn anew in them.
TEST(KeptPaint, DrawsATextOfTheSameColoursOnlyOnceAcrossColourGroups)
{
    for (const bool sameColours : { true, false }) {
        SCOPED_TRACE(sameColours);
        auto *counting = new CommonTextCountingStyle;
        LineEditFrameStyle style(counting);
        GroupTextHost host;
        host.setStyle(&style);
        host.resize(160, 24);
        QPalette palette = host.palette();
        palette.setColor(QPalette::All, QPalette::WindowText, QColor(20, 20, 20));
        if (!sameColours)
            palette.setColor(QPalette::Inactive, QPalette::WindowText, QColor(200, 30, 30));
        host.setPalette(palette);
        const QImage inactive = renderedText(host, QPalette::Inactive);
        EXPECT_EQ(counting->texts, 1);
        const QImage active = renderedText(host, QPalette::Active);
        EXPECT_EQ(counting->texts, sameColours ? 1 : 2);
        EXPECT_EQ(active == inactive, sameColours);

        CommonTextCountingStyle direct;
        GroupTextHost plain;
        plain.setStyle(&direct);
        plain.resize(host.size());
        plain.setPalette(palette);
        EXPECT_TRUE(active == renderedText(plain, QPalette::Active));
    }
}

namespace {

// Labels with and without their paint kept, over one ground.
struct KeptLabelsOn {
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    QList<QLabel *> kept;
};

KeptLabelsOn keptLabelsOn(KeptGround ground, QStyle *style, bool keep)
{
    KeptLabelsOn on;
    on.host->setAutoFillBackground(true);
    paintKeptGround(*on.host, ground);
    auto *grid = new QGridLayout(on.host.get());
    const QColor inks[] = { QColor(Qt::black), QColor(110, 110, 110), QColor(0xE6, 0x7E, 0x22) };
    int index = 0;
    for (const QColor &ink : inks) {
        for (const bool bold : { false, true }) {
            auto *label = new QLabel(QStringLiteral("50,000 owned copies %1").arg(index));
            label->setTextFormat(Qt::PlainText);
            label->setStyle(style);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, ink);
            label->setPalette(palette);
            QFont font = label->font();
            font.setBold(bold);
            label->setFont(font);
            grid->addWidget(label, index / 2, index % 2);
            if (keep)
                LabelPaintCache::install(label);
            on.kept.append(label);
            ++index;
        }
    }
    on.host->resize(600, 300);
    on.host->show();
    QCoreApplication::processEvents();
    return on;
}

} // namespace

// A label's kept paint is its paint over the very pixels under it: over grey
// and gradient grounds, black or coloured, it comes out as the label draws
// itself, and over another ground it is drawn anew.
TEST(KeptPaint, KeepsALabelsPaintOverWhatIsUnderIt)
{
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const KeptGround ground : { KeptGround::grey, KeptGround::gradient }) {
        SCOPED_TRACE(int(ground));
        const KeptLabelsOn plain = keptLabelsOn(ground, fusion.get(), false);
        const KeptLabelsOn kept = keptLabelsOn(ground, fusion.get(), true);
        for (const QImage::Format format : { QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied }) {
            SCOPED_TRACE(format);
            const QImage direct = renderedKept(*plain.host, format);
            EXPECT_TRUE(renderedKept(*kept.host, format) == direct);
            EXPECT_TRUE(renderedKept(*kept.host, format) == direct);
        }
        EXPECT_TRUE(kept.host->grab().toImage() == plain.host->grab().toImage());
    }
    const KeptLabelsOn plain = keptLabelsOn(KeptGround::grey, fusion.get(), false);
    const KeptLabelsOn kept = keptLabelsOn(KeptGround::tinted, fusion.get(), true);
    renderedKept(*kept.host, QImage::Format_RGB32);
    paintKeptGround(*kept.host, KeptGround::grey);
    EXPECT_TRUE(renderedKept(*kept.host, QImage::Format_RGB32) == renderedKept(*plain.host, QImage::Format_RGB32));
}

namespace {

// A widget drawing a translucent antialiased shape and a text in its paint,
// through KeptPaints or not, with the painter set up by `setUp`.
class KeptShape : public QWidget {
public:
    KeptShape(bool keep, std::function<void(QPainter &)> setUp)
        : m_keep(keep)
        , m_setUp(std::move(setUp))
    {
        resize(90, 40);
    }
    int draws = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (m_setUp)
            m_setUp(painter);
        const auto draw = [&] {
            ++draws;
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(QColor(40, 90, 200, 90));
            painter.setPen(QPen(QColor(200, 30, 30, 160), 1.5));
            painter.drawRoundedRect(QRectF(2.5, 3.5, 80, 30), 6, 6);
            painter.drawText(QRect(0, 0, 90, 40), Qt::AlignCenter, QStringLiteral("Ag 12"));
        };
        if (m_keep)
            m_kept.paint(&painter, 0, draw);
        else
            draw();
    }

private:
    bool m_keep;
    std::function<void(QPainter &)> m_setUp;
    KeptPaints<int> m_kept { 1024 * 1024, 4, 512 * 1024 };
};

} // namespace

// A drawing is kept where its copy is the drawing bit for bit, and drawn
// every time where it may not be: painted twice over a ground and a
// transparent image, the kept widget looks as the plain one, and draws again
// only where the painter blends, scales, rotates or clips by a path.
TEST(KeptPaint, KeepsOnlyWhatItCopiesBitForBit)
{
    struct Case {
        const char *name;
        std::function<void(QPainter &)> setUp;
        bool kept;
    };
    const QList<Case> cases = {
        { "plain", {}, true },
        { "rectangle clip", [](QPainter &p) { p.setClipRect(QRect(5, 5, 50, 20)); }, true },
        { "moved", [](QPainter &p) { p.translate(3, 2); }, true },
        { "half moved", [](QPainter &p) { p.translate(0.5, 0); }, false },
        { "scaled", [](QPainter &p) { p.scale(1.5, 1.5); }, false },
        { "rotated", [](QPainter &p) { p.rotate(10); }, false },
        { "opacity", [](QPainter &p) { p.setOpacity(0.5); }, false },
        { "multiply", [](QPainter &p) { p.setCompositionMode(QPainter::CompositionMode_Multiply); }, false },
        { "ellipse clip",
            [](QPainter &p) {
                QPainterPath ellipse;
                ellipse.addEllipse(QRectF(4, 4, 70, 30));
                p.setClipPath(ellipse);
            },
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QImage::Format format : { QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied }) {
            SCOPED_TRACE(format);
            for (const QColor &ground : { QColor(Qt::transparent), QColor(128, 128, 128), QColor(214, 96, 40) }) {
                KeptShape plain(false, c.setUp);
                KeptShape kept(true, c.setUp);
                const auto paint = [&](QWidget &widget) {
                    QImage image(widget.size(), format);
                    image.fill(ground);
                    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
                    return image;
                };
                const QImage direct = paint(plain);
                EXPECT_TRUE(paint(kept) == direct);
                EXPECT_TRUE(paint(kept) == direct);
                EXPECT_EQ(kept.draws, c.kept ? 1 : 2);
            }
        }
    }
    // Over a pixmap of twice the pixels, drawn each time.
    KeptShape sharp(true, {});
    QPixmap twice(sharp.size() * 2);
    twice.setDevicePixelRatio(2);
    for (int paint = 0; paint < 2; ++paint)
        sharp.render(&twice);
    EXPECT_EQ(sharp.draws, 2);
}

namespace {

// How many images were made since `before` was: every image takes the next
// serial number, which its cache key carries.
qint64 imagesMadeSince(const QImage &before)
{
    const QImage now(1, 1, QImage::Format_RGB32);
    return (now.cacheKey() >> 32) - (before.cacheKey() >> 32) - 1;
}

// Spot `spot` of a row of spots of `area`, clipped there as a widget's paint
// is (set before the painter begins): its ground laid by `ground`, then a
// translucent drawing over it, through `kept` or drawn as it is.
void paintSpot(KeptPaints<int> &kept, QImage &onto, const QSize &area, int spot,
    const std::function<void(QPainter &, const QRect &)> &ground, bool keep, int &draws)
{
    const QRect where(QPoint(spot * area.width(), 0), area);
    onto.paintEngine()->setSystemClip(QRegion(where));
    QPainter painter(&onto);
    ground(painter, where);
    const auto draw = [&] {
        ++draws;
        painter.fillRect(where.adjusted(3, 2, -7, -2), QColor(200, 30, 30, 120 + spot * 20));
    };
    if (keep)
        kept.paint(&painter, spot, draw);
    else
        draw();
}

} // namespace

// Keeping a drawing makes no image of its own (its pixels go into memory
// taken once), and drawings kept around that memory, let go of as it comes
// round again, are copied back bit for bit, the ones let go of drawn anew.
TEST(KeptPaint, KeepsDrawingsWithoutMakingImages)
{
    const QSize area(40, 10);
    // Room for three drawings with the pixels under them.
    KeptPaints<int> kept(3 * 2 * area.width() * area.height() * 4, 8, 64 * 1024);
    QImage shown(5 * area.width(), area.height(), QImage::Format_RGB32);
    QImage plain(shown.size(), shown.format());
    for (QImage *image : { &shown, &plain })
        QPainter(image).fillRect(image->rect(), Qt::white);
    int draws = 0;
    // A ground of more than one colour, so the pixels under the drawing are kept too.
    const auto ground = [](QPainter &painter, const QRect &where) {
        painter.fillRect(where, QColor(128, 128, 128));
        painter.fillRect(QRect(where.topLeft(), QSize(2, 1)), QColor(60, 60, 60));
    };
    const auto paint = [&](QImage &onto, int spot, bool keep) { paintSpot(kept, onto, area, spot, ground, keep, draws); };
    const QImage before(1, 1, QImage::Format_RGB32);
    for (const int spot : { 0, 1, 2 })
        paint(shown, spot, true);
    EXPECT_EQ(imagesMadeSince(before), 0);
    for (const int spot : { 0, 1, 2 })
        paint(shown, spot, true);
    EXPECT_EQ(draws, 3);
    // Five in turn with room for three: each lets go of the oldest.
    for (const int spot : { 3, 4, 0, 1, 2, 3, 4 })
        paint(shown, spot, true);
    EXPECT_EQ(draws, 10);
    for (const int spot : { 2, 3, 4 })
        paint(shown, spot, true);
    EXPECT_EQ(draws, 10);
    for (const int spot : { 0, 1, 2, 3, 4 })
        paint(plain, spot, false);
    EXPECT_TRUE(shown == plain);
}

// A drawing over a ground of one colour keeps that colour, not the pixels
// under it: twice as many fit the same room, each copied back only over
// that very colour, and drawn anew over another one or over a ground with
// one pixel changed.
TEST(KeptPaint, KeepsAGroundOfOneColourAsThatColour)
{
    const QSize area(40, 10);
    // Room for two drawings with the pixels under them.
    KeptPaints<int> kept(2 * 2 * area.width() * area.height() * 4, 8, 64 * 1024);
    QImage shown(4 * area.width(), area.height(), QImage::Format_ARGB32_Premultiplied);
    QImage plain(shown.size(), shown.format());
    int draws = 0;
    const auto paint = [&](QImage &onto, int spot, const QColor &colour, bool speck, bool keep) {
        const auto ground = [&](QPainter &painter, const QRect &where) {
            painter.fillRect(where, colour);
            if (speck)
                painter.fillRect(QRect(where.bottomRight(), QSize(1, 1)), colour.darker(101));
        };
        paintSpot(kept, onto, area, spot, ground, keep, draws);
    };
    const QColor grey(128, 128, 128);
    for (int round = 0; round < 2; ++round) {
        for (const int spot : { 0, 1, 2, 3 })
            paint(shown, spot, grey, false, true);
    }
    EXPECT_EQ(draws, 4);
    for (const int spot : { 0, 1, 2, 3 })
        paint(plain, spot, grey, false, false);
    EXPECT_TRUE(shown == plain);
    struct Ground {
        const char *name;
        QColor colour;
        bool speck;
    };
    const QList<Ground> others { { "another colour", QColor(129, 128, 128), false },
        { "translucent", QColor(128, 128, 128, 200), false }, { "one pixel changed", grey, true } };
    for (const Ground &other : others) {
        SCOPED_TRACE(other.name);
        draws = 0;
        paint(shown, 1, other.colour, other.speck, true);
        paint(plain, 1, other.colour, other.speck, false);
        EXPECT_EQ(draws, 2);
        EXPECT_TRUE(shown == plain);
        paint(shown, 1, grey, false, true);
        paint(plain, 1, grey, false, false);
        EXPECT_TRUE(shown == plain);
    }
}

// A cache of one drawing (a label's) holds that drawing's pixels, not its
// whole budget, and still copies back only what it drew last.
TEST(KeptPaint, OneKeptDrawingHoldsOnlyItsOwnPixels)
{
    KeptPaints<int> kept(4 * 1024 * 1024, 1, 2 * 1024 * 1024);
    QImage shown(200, 40, QImage::Format_RGB32);
    QImage plain(shown.size(), shown.format());
    for (QImage *image : { &shown, &plain })
        QPainter(image).fillRect(image->rect(), Qt::white);
    int draws = 0;
    const auto paint = [&](QImage &onto, int width, bool keep) {
        const QRect where(0, 0, width, width / 5);
        onto.paintEngine()->setSystemClip(QRegion(where));
        QPainter painter(&onto);
        painter.fillRect(where, QColor(90, 90, 90));
        const auto draw = [&] {
            ++draws;
            painter.fillRect(where.adjusted(1, 1, -2, -1), QColor(width, 200, 40, 140));
        };
        if (keep)
            kept.paint(&painter, width, draw);
        else
            draw();
    };
    const auto heapInUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return qint64(info.uordblks + info.hblkhd);
    };
    const qint64 before = heapInUse();
    paint(shown, 50, true);
    EXPECT_LT(heapInUse() - before, 64 * 1024);
    paint(shown, 50, true);
    EXPECT_EQ(draws, 1);
    for (const int width : { 200, 200, 50, 50 })
        paint(shown, width, true);
    EXPECT_EQ(draws, 3);
    EXPECT_LT(heapInUse() - before, 128 * 1024);
    for (const int width : { 50, 200, 50 })
        paint(plain, width, false);
    EXPECT_TRUE(shown == plain);
}

// Drawings of different sizes going round a buffer that none of them fills
// exactly: what is copied back is always what was drawn there.
TEST(KeptPaint, DrawingsOfManySizesGoRoundTheBufferUnmixed)
{
    const int widths[] = { 40, 25, 55, 10, 70 };
    const int height = 8;
    KeptPaints<int> kept(2 * 130 * height * 4 + 4 * 37, 16, 64 * 1024);
    QImage shown(200, height, QImage::Format_RGB32);
    QImage plain(shown.size(), shown.format());
    // Both start alike: the widest drawing leaves pixels the others never touch.
    shown.fill(Qt::white);
    plain.fill(Qt::white);
    int draws = 0;
    const auto paint = [&](QImage &onto, int spot, bool keep) {
        const QRect where(0, 0, widths[spot], height);
        onto.paintEngine()->setSystemClip(QRegion(where));
        QPainter painter(&onto);
        painter.fillRect(where, QColor(90, 90, 90));
        const auto draw = [&] {
            ++draws;
            painter.fillRect(where.adjusted(1, 1, -2, -1), QColor(30 * spot, 200, 255 - 40 * spot, 140));
        };
        if (keep)
            kept.paint(&painter, spot, draw);
        else
            draw();
    };
    for (int round = 0; round < 40; ++round) {
        const int spot = (round * 3 + round / 5) % 5;
        paint(shown, spot, true);
        paint(plain, spot, false);
        ASSERT_TRUE(shown == plain) << "round " << round;
    }
    EXPECT_LT(draws, 2 * 40);
}

namespace {

// A look whose every value hashes alike, so kept drawings share one hash.
struct SameHash {
    int value = 0;
    bool operator==(const SameHash &) const = default;
    friend size_t qHash(const SameHash &, size_t seed) noexcept { return seed; }
};

} // namespace

// Drawings clipped only as they are drawn, over a paint's clip of one
// rectangle and of several: each is kept and copied back bit for bit, the
// painter's clip left as it was; many of one hash, let go of oldest first,
// each copy back is its own drawing's.
TEST(KeptPaint, DrawingsClippedAsTheyDrawAreCopiedBackAsDrawn)
{
    const QSize cell(30, 12);
    KeptPaints<SameHash> kept(6 * 2 * cell.width() * cell.height() * 4, 6, 64 * 1024);
    QImage shown(8 * cell.width(), cell.height(), QImage::Format_RGB32);
    QImage plain(shown.size(), shown.format());
    shown.fill(Qt::white);
    plain.fill(Qt::white);
    int draws = 0;
    const auto paint = [&](QImage &onto, int spot, const QRegion &system, bool keep, int look = -1) {
        const QRect where(QPoint(spot * cell.width(), 0), cell);
        if (look < 0)
            look = spot;
        onto.paintEngine()->setSystemClip(system);
        QPainter painter(&onto);
        painter.fillRect(where, QColor(120, 120, 120));
        const auto draw = [&] {
            ++draws;
            EXPECT_EQ(painter.clipBoundingRect(), QRectF(where));
            // Past the cell on either side: the clip keeps it inside.
            painter.fillRect(where.adjusted(-5, 2, 5, -2), QColor(20 * look, 180, 250 - 25 * look, 150));
        };
        if (keep) {
            kept.paintClipped(&painter, where, { look }, draw);
            EXPECT_FALSE(painter.hasClipping());
        } else {
            painter.save();
            painter.setClipRect(where);
            draw();
            painter.restore();
        }
    };
    const QRegion whole(shown.rect());
    // Two rectangles: a cell cut by the clip's gap is drawn, never kept.
    const QRegion split = QRegion(0, 0, 95, cell.height()) + QRegion(100, 0, shown.width() - 100, cell.height());
    for (const QRegion &system : { whole, split }) {
        for (int round = 0; round < 4; ++round) {
            for (int spot = 0; spot < 8; ++spot) {
                paint(shown, spot, system, true);
                paint(plain, spot, system, false);
                ASSERT_TRUE(shown == plain) << "round " << round << " spot " << spot;
            }
        }
    }
    draws = 0;
    // Room for six: the last six kept (the cut cell never was) are copied.
    for (const int spot : { 1, 2, 4, 5, 6, 7 })
        paint(shown, spot, whole, true);
    EXPECT_EQ(draws, 0);
    paint(shown, 3, whole, true);
    EXPECT_EQ(draws, 1);
    for (int spot = 1; spot < 8; ++spot)
        paint(plain, spot, whole, false);
    EXPECT_TRUE(shown == plain);
    // Six looks in one place, one hash: each comes back as its own, drawn once.
    int lookDraws = 0;
    for (int round = 0; round < 3; ++round) {
        for (int look = 0; look < 6; ++look) {
            const int before = draws;
            paint(shown, 0, whole, true, look);
            lookDraws += draws - before;
            paint(plain, 0, whole, false, look);
            ASSERT_TRUE(shown == plain) << "round " << round << " look " << look;
        }
    }
    EXPECT_EQ(lookDraws, 6);
}
