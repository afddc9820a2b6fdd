#pragma once

#include "core/library/saved_box.h"
#include "platform/qr_code.h"

#include <QList>
#include <QRectF>
#include <QStringList>

#include <optional>

class QPainter;

namespace sleevebox {

// The printed labels of saved boxes, three to a 520 × 650 point page: a QR
// code of the box's mobile link, its name, its capacity and the product name.
// The codes are made once, when the sheet is made, so every page reuses them.
class BoxLabelSheet {
public:
    static constexpr qreal pageWidth = 520;
    static constexpr qreal pageHeight = 650;
    static constexpr qreal codeSide = 150;
    // Below this a phone camera cannot be relied on to read a module.
    static constexpr qreal minimumModuleMillimetres = 0.5;

    BoxLabelSheet(const QList<SavedBox> &boxes, const QrCodeGenerator &generator);

    int pageCount() const { return m_pageCount; }
    const QList<SavedBox> &boxes() const { return m_boxes; }
    const std::optional<QrSymbol> &code(qsizetype index) const { return m_codes.at(index); }

    // Page n (1-based) and label i (0-based over all boxes) in sheet points.
    static QRectF rectForPage(int page);
    static QRectF labelRect(qsizetype index);
    static QRectF codeRect(qsizetype index);
    // The largest bold size from 22 down to 13 points at which the name fits
    // 100 points high in 318 wide, broken at spaces or, where a word is wider
    // than the column, inside it; 12 when none does.
    static int nameFontSize(const QString &name);
    static QString capacityLine(qint64 capacity);

    // The boxes whose label would carry no code, or one too fine to scan.
    QStringList unreadableNames() const;
    static qreal moduleMillimetres(const QrSymbol &symbol);

    // Paints the labels meeting `dirty`, in sheet points.
    void draw(QPainter &painter, const QRectF &dirty) const;
    // Paints page n scaled to the width of `target` (the printer's page).
    void paintPage(QPainter &painter, int page, const QRectF &target) const;

private:
    QList<SavedBox> m_boxes;
    QList<std::optional<QrSymbol>> m_codes;
    int m_pageCount = 1;
};

} // namespace sleevebox
