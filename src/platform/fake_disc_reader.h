#pragma once

#include "platform/disc_reader.h"
#include "platform/fake_gate.h"

#include <QMutex>

#include <atomic>
#include <map>

namespace sleevebox {

// Answers from a table of devices; any other device has noAudio. Counts reads,
// and holds them while its gate is closed.
class FakeDiscReader final : public DiscReader {
public:
    void setDisc(const QString &device, const Result<DiscContents, AudioCDReadError> &answer)
    {
        QMutexLocker lock(&m_mutex);
        m_answers.insert_or_assign(device, answer);
    }
    Result<DiscContents, AudioCDReadError> read(const QString &device) const override
    {
        ++reads;
        return readGate.pass([&]() -> Result<DiscContents, AudioCDReadError> {
            QMutexLocker lock(&m_mutex);
            const auto found = m_answers.find(device);
            if (found == m_answers.end())
                return AudioCDReadError::noAudio;
            return found->second;
        });
    }

    mutable std::atomic<int> reads = 0;
    mutable FakeGate readGate;

private:
    mutable QMutex m_mutex;
    std::map<QString, Result<DiscContents, AudioCDReadError>> m_answers;
};

} // namespace sleevebox
