#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace sleevebox {

// A file's bytes in memory of our own, whose parts can be handed back to the
// system once they have been used, so decoding a large library never holds its
// whole file beside the decoded library. A released part reads as zeros.
class ReleasableBuffer {
public:
    ReleasableBuffer() = default;
    ~ReleasableBuffer();
    ReleasableBuffer(ReleasableBuffer &&other) noexcept;
    ReleasableBuffer &operator=(ReleasableBuffer &&other) noexcept;
    ReleasableBuffer(const ReleasableBuffer &) = delete;
    ReleasableBuffer &operator=(const ReleasableBuffer &) = delete;

    char *data() { return m_data; }
    qsizetype size() const { return m_size; }
    // Grows the buffer (its bytes are kept); false when there is no memory.
    bool resize(qsizetype size);
    // An empty buffer made `size` bytes long at once, with no memory taken
    // until a page is written, so that it never moves while it is filled.
    bool reserve(qsizetype size);
    // The bytes without a copy; valid while the buffer lives.
    QByteArray bytes() const { return QByteArray::fromRawData(m_data, m_size); }
    // Gives back the whole pages inside `part`; safe from several threads at once.
    void release(QByteArrayView part) const;

private:
    char *m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
};

} // namespace sleevebox
