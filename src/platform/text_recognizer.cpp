/*
 * Turns the bytes of a photo into plain text with Tesseract. The data is checked by byte count and
 * canvas size, decoded into a bounded grey image, recognized, and joined line by line into one
 * string. Each step hands failures on as TextRecognitionError values, and cancellation is asked
 * for between the costly steps as well as by the engine while it works. A scripted recognizer
 * stands behind the same interface without touching image or engine.
 */
#include "platform/text_recognizer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include "core/covers/cover_image.h"
#include "core/values/text.h"


using namespace Qt::StringLiterals;

namespace sleevebox {

// Only `failed` leaves the switch, so `detail` shows up in that message alone.
QString TextRecognitionError::description() const
{
    switch (kind) {
    case Kind::corruptFile:
        return QCoreApplication::translate("TextRecognizer",
            "The file couldn't be opened because it isn't in the correct format.");
    case Kind::imageTooLarge:
        return QCoreApplication::translate("TextRecognizer",
            "The photo is too large to read its text. Use a photo of at most 12 MB and 4,096 pixels a side.");
    case Kind::tooLarge:
        return QCoreApplication::translate("TextRecognizer", "The file couldn't be opened because it is too large.");
    case Kind::cancelled:
        return QCoreApplication::translate("TextRecognizer", "Text recognition was cancelled.");
    case Kind::failed:
        break;
    }
    return detail.isEmpty() ? QCoreApplication::translate("TextRecognizer", "Text recognition failed.")
                            : QCoreApplication::translate("TextRecognizer", "Text recognition failed: %1").arg(detail);
}

namespace {

const TextRecognitionError corrupt { TextRecognitionError::Kind::corruptFile, {} };
const TextRecognitionError cancelled { TextRecognitionError::Kind::cancelled, {} };
const TextRecognitionError oversized { TextRecognitionError::Kind::imageTooLarge, {} };

} // namespace

// Decoded at a bounded size straight from the data, orientation applied, as
// 8-bit grey (what the engine reads best and the least memory).
std::optional<QImage> TextRecognizer::labelImage(const QByteArray &data, const IsCancelled &isCancelled)
{
    auto image = readLabelImage(data, isCancelled);
    if (!image)
        return std::nullopt;
    // Moves the image out of the result instead of copying the handle.
    return std::move(image).value();
}

// The tests run from cheapest to dearest: byte count, then the canvas, then the pixels. Oversized
// data is thus turned away before any decoding.
Result<QImage, TextRecognitionError> TextRecognizer::readLabelImage(
    const QByteArray &data, const IsCancelled &isCancelled)
{
    // An empty std::function throws when called, so it is tested first; no callback means the
    // reading never stops early.
    const auto stopped = [&] { return isCancelled && isCancelled(); };
    if (data.isEmpty())
        return corrupt;
    // Exactly 12,582,912 bytes (12 × 1024 × 1024) still pass.
    if (data.size() > maximumImageBytes)
        return oversized;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The canvas the decoder allocates is checked, not only the frame the
    // reader reports: a few bytes of GIF can claim a large canvas. Reading
    // needs no more than its pixel size a side, so a larger canvas is refused
    // before any pixel is decoded.
    static_assert(CoverImage::storedImage.side == TextRecognizer::maximumPixelSize);
    switch (CoverImage::checkCanvas(reader, CoverImage::storedImage)) {
    case CoverImage::Canvas::fits:
        break;
    case CoverImage::Canvas::tooLarge:
        return oversized;
    case CoverImage::Canvas::notAnImage:
        return corrupt;
    }
    // Room for the largest canvas the check lets through, at four bytes a pixel.
    reader.setAllocationLimit(int(CoverImage::storedImage.pixels * 4 / (1024 * 1024)) + 1);
    // The decoder can't be interrupted from here, so cancellation is asked for on both sides of
    // it. Asking before the null test lets a cancelled reading report `cancelled` even when
    // decoding failed too.
    if (stopped())
        return cancelled;
    QImage image = reader.read();
    if (stopped())
        return cancelled;
    if (image.isNull())
        return corrupt;
    // Only ever shrinks; a smaller image keeps its size.
    if (std::max(image.width(), image.height()) > TextRecognizer::maximumPixelSize)
        image = image.scaled(TextRecognizer::maximumPixelSize, TextRecognizer::maximumPixelSize, Qt::KeepAspectRatio,
            Qt::SmoothTransformation);
    if (stopped())
        return cancelled;
    // One byte a pixel is what read() promises the engine in SetImage.
    return image.convertToFormat(QImage::Format_Grayscale8);
}

namespace {

// Only trailing line feeds go: "A1 \n\n" becomes "A1 ", with its space kept.
QString lineText(const char *utf8)
{
    QString text = QString::fromUtf8(utf8);
    // The engine ends every line with a line feed; that is layout, not text.
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

} // namespace

// The engine is created, used and ended within one call, so nothing carries over to the next
// reading.
Result<QString, TextRecognitionError> TesseractTextRecognizer::read(const QByteArray &data,
    const IsCancelled &isCancelled)
{
    const auto stopped = [&] { return isCancelled && isCancelled(); };
    if (stopped())
        return cancelled;
    const auto image = readLabelImage(data, isCancelled);
    // Asked before the image's own error is looked at, so a cancel wins over any other failure.
    if (stopped())
        return cancelled;
    if (!image)
        return image.error();

    tesseract::TessBaseAPI engine;
    // No word lists: they would bend codes and catalogue numbers towards words.
    std::vector<std::string> names { "load_system_dawg", "load_freq_dawg", "load_punc_dawg", "load_number_dawg",
        "load_unambig_dawg", "load_bigram_dawg" };
    // Each value belongs to the name at the same index. Tesseract honours these switches only
    // while it loads, so they go into Init rather than into SetVariable afterwards.
    std::vector<std::string> values(names.size(), "0");
    if (engine.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
        return TextRecognitionError { TextRecognitionError::Kind::failed, u"the English recognition data is missing"_s };
    engine.SetPageSegMode(tesseract::PSM_AUTO);
    // Raw pixels carry no resolution, so the engine is told one instead of estimating it.
    engine.SetVariable("user_defined_dpi", "300");
    // One byte a pixel, with the row length given apart from the width: QImage pads rows to four
    // bytes, so a row 1,001 pixels wide takes 1,004 bytes.
    engine.SetImage(image->constBits(), image->width(), image->height(), 1, int(image->bytesPerLine()));

    // The engine polls this while it works, so a stopped reading ends early.
    struct Monitor {
        tesseract::ETEXT_DESC desc;
        const IsCancelled *isCancelled;
    } monitor { {}, &isCancelled };
    // The engine takes a plain function pointer, so the lambda can't capture anything. It gets
    // `cancel_this` back as its first argument and finds the callback through that; `monitor` must
    // therefore live until Recognize returns.
    monitor.desc.cancel = [](void *self, int) {
        const auto *m = static_cast<Monitor *>(self);
        return bool(*m->isCancelled) && (*m->isCancelled)();
    };
    monitor.desc.cancel_this = &monitor;
    if (engine.Recognize(&monitor.desc) != 0) {
        // A nonzero result covers both a stop and a real failure; asking again tells them apart.
        if (stopped())
            return cancelled;
        return TextRecognitionError { TextRecognitionError::Kind::failed, {} };
    }
    // A cancel may also come after the engine's last poll, when recognition has already succeeded.
    if (stopped())
        return cancelled;

    QStringList lines;
    std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
    if (it) {
        do {
            // The text is allocated with new[] for the caller, hence the array form of the
            // pointer.
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            // In a do-while loop `continue` goes to the condition, so Next still moves on.
            if (!text)
                continue;
            const QString line = lineText(text.get());
            // Trimming serves the test only; a kept line is stored with its own spaces.
            if (!line.trimmed().isEmpty())
                lines.append(line);
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    engine.End();
    const QString joined = lines.join(u'\n');
    // A text never has more characters than UTF-16 units, so the characters are counted only when
    // the units exceed the bound. A text of 40,001 units still passes if it holds 40,000
    // characters.
    if (joined.size() > maximumTextLength && Text::characterCount(joined) > maximumTextLength)
        return TextRecognitionError { TextRecognitionError::Kind::tooLarge, {} };
    return joined;
}

// The data holder is made here, so lastData() gives an empty array before the first reading.
FakeTextRecognizer::FakeTextRecognizer(QList<Result<QString, TextRecognitionError>> results)
    : m_results(std::move(results))
    , m_lastData(std::make_shared<QByteArray>())
{ }

Result<QString, TextRecognitionError> FakeTextRecognizer::read(const QByteArray &data, const IsCancelled &isCancelled)
{
    // fetch_add returns the count before this reading. With two results, successive readings get
    // index 0, 1, 1. A cancelled reading counts as well and uses up its place.
    const int index = m_reads.fetch_add(1);
    *m_lastData = data;
    if (isCancelled && isCancelled())
        return cancelled;
    // Without a script each reading succeeds with empty text; this also keeps the index below from
    // becoming -1.
    if (m_results.isEmpty())
        return QString();
    return m_results.at(std::min<qsizetype>(index, m_results.size() - 1));
}

QByteArray FakeTextRecognizer::lastData() const
{
    return *m_lastData;
}

} // namespace sleevebox
