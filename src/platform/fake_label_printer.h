#pragma once

#include "platform/label_printer.h"

#include <QImage>
#include <QList>
#include <QPainter>

#include <optional>

namespace sleevebox {

// Paints each page into an image of the given size, or answers as told.
class FakeLabelPrinter final : public LabelPrinter {
public:
    std::optional<PrintOutcome> answer; // instead of painting
    QSize pageSize { 1040, 1300 };
    QList<QImage> pages;
    int jobs = 0;

    PrintOutcome print(const QString &, int pageCount, const PaintPage &paint, QWidget *) override
    {
        ++jobs;
        if (answer)
            return *answer;
        pages.clear();
        for (int n = 1; n <= pageCount; ++n) {
            QImage image(pageSize, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            paint(painter, n, QRectF(QPointF(0, 0), QSizeF(pageSize)));
            painter.end();
            pages.append(image);
        }
        return PrintOutcome::printed();
    }
};

} // namespace sleevebox
