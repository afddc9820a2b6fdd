#pragma once

#include "core/base/result.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace sleevebox {

// Why reading the text of a photo failed; the description is what the user reads.
struct TextRecognitionError {
    enum class Kind {
        corruptFile, // empty or not an image
        imageTooLarge, // more bytes, pixels or scans than a reading takes
        tooLarge, // the recognized text is longer than the label text may be
        failed, // the recognition engine could not run
        cancelled,
    };
    Kind kind = Kind::failed;
    QString detail {};

    QString description() const;
    friend bool operator==(const TextRecognitionError &, const TextRecognitionError &) = default;
};

// Reads the printed text of one label, matrix or back photo on this computer.
// read() blocks: callers run it off the main thread. Implementations keep no
// state between readings, so one instance may serve one reading at a time.
class TextRecognizer {
public:
    static constexpr qsizetype maximumImageBytes = 12582912;
    static constexpr int maximumPixelSize = 4096;
    static constexpr qsizetype maximumTextLength = 40000;

    using IsCancelled = std::function<bool()>;

    virtual ~TextRecognizer() = default;

    // The photo as the engine reads it: decoded from data of 1 byte to 12 MiB
    // whose canvas is within the covers' bounds, orientation applied, longest
    // side at most 4096 pixels, 8-bit grey; none when the data is out of
    // bounds or not an image, or when the reading was cancelled.
    static std::optional<QImage> labelImage(const QByteArray &data, const IsCancelled &isCancelled = {});
    // The same, saying why there is none: imageTooLarge, corruptFile or cancelled.
    static Result<QImage, TextRecognitionError> readLabelImage(
        const QByteArray &data, const IsCancelled &isCancelled = {});

    // The text lines in reading order, joined by line feeds; empty when nothing
    // readable was found.
    virtual Result<QString, TextRecognitionError> read(const QByteArray &data, const IsCancelled &isCancelled) = 0;
};

// Tesseract's LSTM engine with its English data and no dictionary, so that
// catalogue numbers and runout codes are not "corrected" into words.
class TesseractTextRecognizer final : public TextRecognizer {
public:
    Result<QString, TextRecognitionError> read(const QByteArray &data, const IsCancelled &isCancelled) override;
};

// Answers with scripted results in order (the last one repeats) and counts the
// readings; an optional gate holds a reading until released, so tests can see
// the busy state.
class FakeTextRecognizer final : public TextRecognizer {
public:
    explicit FakeTextRecognizer(QList<Result<QString, TextRecognitionError>> results = {});
    Result<QString, TextRecognitionError> read(const QByteArray &data, const IsCancelled &isCancelled) override;

    int readCount() const { return m_reads.load(); }
    QByteArray lastData() const;

private:
    QList<Result<QString, TextRecognitionError>> m_results;
    std::atomic<int> m_reads { 0 };
    std::shared_ptr<QByteArray> m_lastData;
};

// Makes a fresh recognizer per reading.
using TextRecognizerFactory = std::function<std::unique_ptr<TextRecognizer>()>;

} // namespace sleevebox
