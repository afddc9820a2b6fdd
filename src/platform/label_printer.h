#pragma once

#include <QRectF>
#include <QString>

#include <functional>
#include <memory>

class QPainter;
class QWidget;

namespace sleevebox {

// How a print job ended. A cancelled job is no failure and has no text.
struct PrintOutcome {
    enum class Kind { printed, cancelled, failed };
    Kind kind = Kind::printed;
    QString error; // for `failed`: what the printer reported

    static PrintOutcome printed() { return { Kind::printed, {} }; }
    static PrintOutcome cancelled() { return { Kind::cancelled, {} }; }
    static PrintOutcome failed(const QString &error) { return { Kind::failed, error }; }
};

// Prints pages that the caller paints. The painter's page rectangle is given
// in the painter's coordinates; the caller scales its content into it.
class LabelPrinter {
public:
    using PaintPage = std::function<void(QPainter &painter, int page, const QRectF &pageRect)>; // page 1-based

    virtual ~LabelPrinter() = default;
    // Blocks until the job is handed over, cancelled or failed.
    virtual PrintOutcome print(const QString &jobName, int pageCount, const PaintPage &paint, QWidget *parent) = 0;
};

// The system's print dialog and printers (CUPS).
class SystemLabelPrinter final : public LabelPrinter {
public:
    PrintOutcome print(const QString &jobName, int pageCount, const PaintPage &paint, QWidget *parent) override;
};

// Writes the pages to a PDF file without asking: the test printer.
class PdfLabelPrinter final : public LabelPrinter {
public:
    explicit PdfLabelPrinter(QString path)
        : m_path(std::move(path))
    { }
    PrintOutcome print(const QString &jobName, int pageCount, const PaintPage &paint, QWidget *parent) override;
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

// The PDF test printer when SLEEVEBOX_LABEL_PDF names a file, else the system's.
std::unique_ptr<LabelPrinter> makeLabelPrinter();

} // namespace sleevebox
