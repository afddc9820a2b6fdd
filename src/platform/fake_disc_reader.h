#pragma once

#include "platform/disc_reader.h"

#include <QMutex>

#include <atomic>
#include <map>

namespace sleevebox {

// Answers from a table of devices; any other device has noAudio. Counts reads.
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
        QMutexLocker lock(&m_mutex);
        const auto found = m_answers.find(device);
        if (found == m_answers.end())
            return AudioCDReadError::noAudio;
        return found->second;
    }

    mutable std::atomic<int> reads = 0;

private:
    mutable QMutex m_mutex;
    std::map<QString, Result<DiscContents, AudioCDReadError>> m_answers;
};

} // namespace sleevebox
