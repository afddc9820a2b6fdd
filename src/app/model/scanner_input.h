#pragma once

#include <QObject>
#include <QString>

namespace sleevebox {

// The text of every scanner field; the fields bind it both ways.
class ScannerInput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QString &text() const { return m_text; }
    void setText(const QString &text)
    {
        m_text = text;
        Q_EMIT textChanged(m_text);
    }

Q_SIGNALS:
    void textChanged(const QString &text);

private:
    QString m_text;
};

} // namespace sleevebox
