#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace sleevebox::test {

// Sets the process time zone for one scope, as a user moving between zones
// would, and restores the previous one after.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_old(qgetenv("TZ"))
    {
        set(zone);
    }
    ~ScopedTimeZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

    void set(const char *zone)
    {
        qputenv("TZ", zone);
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

} // namespace sleevebox::test
