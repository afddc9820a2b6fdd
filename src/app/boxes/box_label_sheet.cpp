/*
 * Lays out box labels, three to a page, on one tall sheet and paints them with a QR code, the name
 * and the capacity. The constructor encodes each box's address once, and m_codes stays parallel to
 * m_boxes, so one index serves both. draw() works in sheet points and paints the labels that touch
 * a given area; paintPage() maps one page of the sheet onto a target and calls it. Name sizes are
 * measured with the same layout code that draws them.
 */
#include "app/boxes/box_label_sheet.h"

#include <QCoreApplication>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

namespace sleevebox {

namespace {

constexpr qreal labelHeight = 200;
// Leaves a gap of 10 between labels. Three labels take 2 * 210 + 200 = 620 points of the page
// height.
constexpr qreal labelStep = 210;
constexpr qreal textLeft = 186;
constexpr qreal textWidth = 318;
constexpr qreal nameHeight = 100;

// Sizes are in sheet points; pixel-sized fonts follow the painter's scale.
QFont labelFont(int points, bool bold)
{
    QFont font;
    font.setPixelSize(points);
    font.setBold(bold);
    return font;
}

// Lays the name out in its column: at spaces where it can, and inside a
// word wider than the column rather than past its edge. Design metrics, so
// the lines measured here are the lines the printer draws. Returns the
// height, leading included.
qreal layOutName(QTextLayout &layout)
{
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        // The width has to be set before height() is read, as it is what fills the line with text.
        line.setLineWidth(textWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

} // namespace

BoxLabelSheet::BoxLabelSheet(const QList<SavedBox> &boxes, const QrCodeGenerator &generator)
    : m_boxes(boxes)
{
    m_codes.reserve(boxes.size());
    for (const SavedBox &box : boxes)
        m_codes.append(generator.encode(box.mobileURL().toUtf8()));
    // Rounds up: four boxes give (4 + 2) / 3 = 2 pages. An empty list still gives one page.
    m_pageCount = std::max<int>(1, int((boxes.size() + 2) / 3));
}

QRectF BoxLabelSheet::rectForPage(int page)
{
    return { 0, (page - 1) * pageHeight, pageWidth, pageHeight };
}

QRectF BoxLabelSheet::labelRect(qsizetype index)
{
    // Index 4 is the second label of the second page: 4 / 3 = 1 page down, 4 % 3 = 1 step of 210
    // below its top.
    return { 0, qreal(index / 3) * pageHeight + qreal(index % 3) * labelStep, pageWidth, labelHeight };
}

QRectF BoxLabelSheet::codeRect(qsizetype index)
{
    const QRectF label = labelRect(index);
    return { 16, label.top() + 16, codeSide, codeSide };
}

int BoxLabelSheet::nameFontSize(const QString &name)
{
    for (int size = 22; size >= 13; --size) {
        QTextLayout layout(name, labelFont(size, true));
        if (layOutName(layout) <= nameHeight)
            return size;
    }
    // Size 12 is returned without measuring; a name that is still too tall is cut by the clip in
    // draw().
    return 12;
}

QString BoxLabelSheet::capacityLine(qint64 capacity)
{
    return QCoreApplication::translate("BoxLabelSheet", "Capacity: %1 album copies").arg(capacity);
}

qreal BoxLabelSheet::moduleMillimetres(const QrSymbol &symbol)
{
    // Points to millimetres at 72 points an inch: a module of 4 points is about 1.41 mm.
    return codeSide / symbol.width * 25.4 / 72.0;
}

QStringList BoxLabelSheet::unreadableNames() const
{
    QStringList names;
    for (qsizetype i = 0; i < m_boxes.size(); ++i) {
        const std::optional<QrSymbol> &symbol = m_codes.at(i);
        if (!symbol || moduleMillimetres(*symbol) < minimumModuleMillimetres)
            names.append(m_boxes.at(i).name);
    }
    return names;
}

void BoxLabelSheet::draw(QPainter &painter, const QRectF &dirty) const
{
    painter.fillRect(dirty, Qt::white);
    for (qsizetype i = 0; i < m_boxes.size(); ++i) {
        const QRectF label = labelRect(i);
        if (!label.intersects(dirty))
            continue;
        const SavedBox &box = m_boxes.at(i);
        if (const std::optional<QrSymbol> &symbol = m_codes.at(i)) {
            // Hard-edged modules: no smoothing between dark and light.
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, false);
            const QRectF area = codeRect(i);
            const qreal side = area.width() / symbol->width;
            QPainterPath dark;
            for (int y = 0; y < symbol->width; ++y) {
                for (int x = 0; x < symbol->width; ++x) {
                    if (symbol->isDark(x, y))
                        dark.addRect(area.left() + x * side, area.top() + y * side, side, side);
                }
            }
            // With the winding rule, an area covered by two modules stays dark; the default
            // odd-even rule would leave it light.
            dark.setFillRule(Qt::WindingFill);
            painter.fillPath(dark, Qt::black);
            painter.restore();
        }
        painter.setPen(Qt::black);
        painter.save();
        const QRectF nameRect(textLeft, label.top() + 20, textWidth, nameHeight);
        // Intersecting keeps the page clip in force. The restore() below lifts the name clip,
        // which ends at 120 and would hide the capacity line at 128.
        painter.setClipRect(nameRect, Qt::IntersectClip);
        QTextLayout name(box.name, labelFont(nameFontSize(box.name), true));
        layOutName(name);
        name.draw(&painter, nameRect.topLeft());
        painter.restore();
        painter.setFont(labelFont(14, false));
        painter.drawText(QRectF(textLeft, label.top() + 128, textWidth, 24), Qt::AlignLeft | Qt::AlignTop,
            capacityLine(box.capacity));
        painter.setFont(labelFont(11, false));
        painter.drawText(QRectF(textLeft, label.top() + 160, textWidth, 20), Qt::AlignLeft | Qt::AlignTop,
            QStringLiteral("Sleevebox"));
    }
}

void BoxLabelSheet::paintPage(QPainter &painter, int page, const QRectF &target) const
{
    const QRectF sheet = rectForPage(page);
    const qreal scale = target.width() / pageWidth;
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(scale, scale);
    // Transforms apply last to first: a point 20 below the top of page 2 moves to 20, at a scale
    // of 2 becomes 40, and lands 40 below the target's top.
    painter.translate(0, -sheet.top());
    painter.setClipRect(sheet);
    draw(painter, sheet);
    painter.restore();
}

} // namespace sleevebox
