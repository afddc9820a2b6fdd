/*
 * Confirms barcodes by counting identical reads that follow each other closely. The continuous
 * gate wraps the single one: it holds back the code it delivered last and handles frames without a
 * code itself, so the inner gate sees just the reads that may build a series.
 */
#include "core/capture/barcode_detection_gate.h"

#include "core/values/text.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace sleevebox {

namespace {

double nonNegative(double seconds)
{
    // std::max() would hand a NaN first argument back, and each later comparison with it would be
    // false.
    return std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0);
}

} // namespace

BarcodeDetectionGate::BarcodeDetectionGate(int requiredHits, double maximumInterval)
    : m_requiredHits(std::max(requiredHits, 1))
    , m_maximumInterval(nonNegative(maximumInterval))
{ }

bool BarcodeDetectionGate::isWellFormed(QStringView code)
{
    // Characters are user-perceived ones; each must start with a numeric scalar.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, code.data(), int(code.size()));
    qsizetype count = 0;
    qsizetype start = 0;
    // The finder gives -1 past the end, which ends the loop; an empty code leaves the count at 0
    // and is refused.
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const char32_t first = QStringView(code.mid(start, end - start)).toUcs4().value(0);
        if (!Text::isNumeric(first))
            return false;
        ++count;
        start = end;
        if (count > 14)
            return false;
    }
    return count == 8 || count == 12 || count == 13 || count == 14;
}

std::optional<QString> BarcodeDetectionGate::observe(const QString &value, double at)
{
    const QString code = Text::trimmed(value);
    if (!isWellFormed(code)) {
        reset();
        return std::nullopt;
    }
    // The limit itself still counts: with a maximum of 1.0, reads at 5.0 and 6.0 are one series,
    // while a read at 6.5 after one at 5.0 begins a new one.
    if (m_lastSeen && code == m_lastValue && at - *m_lastSeen <= m_maximumInterval) {
        ++m_hitCount;
    } else {
        m_lastValue = code;
        m_hitCount = 1;
    }
    m_lastSeen = at;
    if (m_hitCount < m_requiredHits)
        return std::nullopt;
    reset();
    return code;
}

void BarcodeDetectionGate::reset()
{
    m_lastValue.clear();
    m_lastSeen.reset();
    m_hitCount = 0;
}

ContinuousBarcodeDetectionGate::ContinuousBarcodeDetectionGate(
    int requiredHits, double maximumInterval, double rearmInterval)
    : m_detectionGate(requiredHits, maximumInterval)
    , m_rearmInterval(nonNegative(rearmInterval))
{ }

std::optional<QString> ContinuousBarcodeDetectionGate::observe(const std::optional<QString> &value, double at)
{
    if (!value) {
        // A shorter gap changes nothing, so a few missed frames neither release the delivered code
        // nor clear a series under way.
        if (m_lastSeen && at - *m_lastSeen >= m_rearmInterval) {
            m_lastDelivered.clear();
            m_lastSeen.reset();
            m_detectionGate.reset();
        }
        return std::nullopt;
    }
    const QString code = Text::trimmed(*value);
    // Any read moves this time on, even a malformed one, so rearming needs a view without any
    // code.
    m_lastSeen = at;
    // The code just delivered stays ignored while it is in view; its reads
    // must not start a new series either.
    if (!m_lastDelivered.isEmpty() && code == m_lastDelivered) {
        m_detectionGate.reset();
        return std::nullopt;
    }
    std::optional<QString> confirmed = m_detectionGate.observe(code, at);
    // Just one code is held back: once B is delivered after A, a full series of A is delivered
    // again.
    if (confirmed)
        m_lastDelivered = *confirmed;
    return confirmed;
}

void ContinuousBarcodeDetectionGate::reset()
{
    m_detectionGate.reset();
    m_lastDelivered.clear();
    m_lastSeen.reset();
}

} // namespace sleevebox
