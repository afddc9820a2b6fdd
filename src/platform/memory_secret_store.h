/*
 * Keeps secrets in a hash table keyed by service and account together, and lets a test make writes
 * fail and check the counts.
 */
#pragma once

#include "platform/secret_store.h"

#include <QHash>
#include <QPair>

namespace sleevebox {

// Secrets in memory, for tests: can be told to refuse writes with a code.
class MemorySecretStore final : public SecretStore {
public:
    std::optional<QString> read(const QString &service, const QString &account) override
    {
        // Counted before the lookup, so misses count too.
        ++m_reads;
        const auto it = m_items.constFind({service, account});
        if (it == m_items.cend())
            return std::nullopt;
        return *it;
    }

    int write(const QString &service, const QString &account, const QString &value) override
    {
        // A refused write leaves an earlier value in place.
        if (m_failWritesWith != kSuccess)
            return m_failWritesWith;
        m_items.insert({service, account}, value);
        return kSuccess;
    }

    int remove(const QString &service, const QString &account) override
    {
        // Succeeds for an absent item too, and the write failure code does not apply.
        m_items.remove({service, account});
        return kSuccess;
    }

    // Stays in force until set back to kSuccess.
    void failWritesWith(int code) { m_failWritesWith = code; }
    qsizetype itemCount() const { return m_items.size(); }
    int readCount() const { return m_reads; }

private:
    QHash<QPair<QString, QString>, QString> m_items;
    int m_failWritesWith = kSuccess;
    int m_reads = 0;
};

} // namespace sleevebox
