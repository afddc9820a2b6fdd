/*
 * Prints pages painted by the caller through QPrinter, either on a printer chosen in the system
 * dialog or straight into a PDF file. Both ways only set up the QPrinter and then share one page
 * loop, which turns the printer's state into a PrintOutcome. An environment variable decides which
 * of the two the factory makes.
 */
#include "platform/label_printer.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

namespace sleevebox {

namespace {

QString printerText(const char *text)
{
    return QCoreApplication::translate("LabelPrinter", text);
}

PrintOutcome paintPages(QPrinter &printer, int pageCount, const LabelPrinter::PaintPage &paint, const QString &failure)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return PrintOutcome::failed(failure);
    // The painter starts at the top left of the printable area.
    const QRectF page(QPointF(0, 0), printer.pageRect(QPrinter::DevicePixel).size());
    for (int n = 1; n <= pageCount; ++n) {
        // The first page is open once the painter has begun, so three pages need two newPage()
        // calls; one more would leave a blank sheet.
        if (n > 1 && !printer.newPage()) {
            painter.end();
            return PrintOutcome::failed(failure);
        }
        // Keeps a pen, clip or transform set for one page from reaching the next.
        painter.save();
        paint(painter, n, page);
        painter.restore();
    }
    // QPrinter knows of an error only through its state; it carries no text.
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        return PrintOutcome::failed(failure);
    if (printer.printerState() == QPrinter::Aborted)
        return PrintOutcome::cancelled();
    return PrintOutcome::printed();
}

} // namespace

PrintOutcome SystemLabelPrinter::print(const QString &jobName, int pageCount, const PaintPage &paint, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    QPrintDialog dialog(&printer, parent);
    dialog.setMinMax(1, pageCount);
    if (dialog.exec() != QDialog::Accepted)
        return PrintOutcome::cancelled();
    // The dialog can also print to a file; the error text then names that file.
    const QString name = printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
    return paintPages(printer, pageCount, paint,
        printerText("The printer \"%1\" could not print the labels.").arg(name));
}

PrintOutcome PdfLabelPrinter::print(const QString &jobName, int pageCount, const PaintPage &paint, QWidget *)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(m_path);
    return paintPages(printer, pageCount, paint, printerText("Could not write the PDF file \"%1\".").arg(m_path));
}

std::unique_ptr<LabelPrinter> makeLabelPrinter()
{
    // Unset and empty read the same here, and both give the system printer.
    const QString pdf = qEnvironmentVariable("SLEEVEBOX_LABEL_PDF");
    if (!pdf.isEmpty())
        return std::make_unique<PdfLabelPrinter>(pdf);
    return std::make_unique<SystemLabelPrinter>();
}

} // namespace sleevebox
