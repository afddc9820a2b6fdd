#pragma once

#include <QLocale>

namespace sleevebox::test {

// Sets the default ("current") locale for the lifetime of the object.
class PinnedLocale {
public:
    explicit PinnedLocale(const QLocale &locale)
        : m_previous(QLocale())
    {
        QLocale::setDefault(locale);
    }
    ~PinnedLocale() { QLocale::setDefault(m_previous); }
    PinnedLocale(const PinnedLocale &) = delete;
    PinnedLocale &operator=(const PinnedLocale &) = delete;

private:
    QLocale m_previous;
};

} // namespace sleevebox::test
