#include "core/store/releasable_buffer.h"

#include <algorithm>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace sleevebox {

namespace {

qsizetype pageSize()
{
    static const qsizetype size = qsizetype(::sysconf(_SC_PAGESIZE));
    return size;
}

char *mapped(qsizetype capacity, int flags = 0)
{
    void *memory
        = ::mmap(nullptr, size_t(capacity), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    // Small pages only: a large page needs a free 2 MiB run, and on a virtual
    // machine those are the runs handed back to the host, so each one filled
    // cost the host's fault on top; the file's read took twice as long.
    return static_cast<char *>(memory);
}

} // namespace

ReleasableBuffer::~ReleasableBuffer()
{
    if (m_data)
        ::munmap(m_data, size_t(m_capacity));
}

ReleasableBuffer::ReleasableBuffer(ReleasableBuffer &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_capacity(std::exchange(other.m_capacity, 0))
{ }

ReleasableBuffer &ReleasableBuffer::operator=(ReleasableBuffer &&other) noexcept
{
    if (this != &other) {
        if (m_data)
            ::munmap(m_data, size_t(m_capacity));
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

// Mapped by hand rather than allocated: only a mapping of our own can give
// pages back in the middle.
bool ReleasableBuffer::resize(qsizetype size)
{
    if (size <= m_capacity && m_data) {
        m_size = size;
        return true;
    }
    if (size <= 0) {
        m_size = 0;
        return true;
    }
    const qsizetype capacity = std::max(size, m_capacity * 2);
    void *memory = m_data ? ::mremap(m_data, size_t(m_capacity), size_t(capacity), MREMAP_MAYMOVE) : mapped(capacity);
    if (memory == MAP_FAILED || !memory)
        return false;
    m_data = static_cast<char *>(memory);
    m_capacity = capacity;
    m_size = size;
    return true;
}

bool ReleasableBuffer::reserve(qsizetype size)
{
    if (m_data || size <= 0)
        return false;
    m_data = mapped(size, MAP_NORESERVE);
    if (!m_data)
        return false;
    m_capacity = size;
    m_size = size;
    return true;
}

void ReleasableBuffer::release(QByteArrayView part) const
{
    if (!m_data || part.isEmpty() || part.data() < m_data || part.data() + part.size() > m_data + m_size)
        return;
    const qsizetype page = pageSize();
    const qsizetype from = ((part.data() - m_data) + page - 1) / page * page;
    const qsizetype to = (part.data() + part.size() - m_data) / page * page;
    if (to > from)
        ::madvise(m_data + from, size_t(to - from), MADV_DONTNEED);
}

} // namespace sleevebox
