#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace sleevebox {

// One running program per desktop session: a process started with a link
// hands the link to the program already running and ends before it opens the
// library, so two processes never load and rewrite the same library.
class InstanceHandover : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary, // this process runs the program and receives later links
        handedOver, // another process took the link: this one ends
        alone, // no session bus, or the running one did not answer: run as before
    };
    using QObject::QObject;

    // The link a process was started with ("sleevebox %u"): its first argument
    // after the program that is not an option; empty without one.
    static QString linkArgument(const QStringList &arguments);

    // Claims the program's place; when another process holds it, hands it
    // `link` (nothing is handed over without one).
    virtual Role claim(const QString &link) = 0;

Q_SIGNALS:
    // A link a later process handed over, while primary.
    void linkReceived(const QString &link);
};

// The session D-Bus: the well-known name "app.zq8.Sleevebox" with the method
// OpenLink(s) on "/app/zq8/Sleevebox".
class DBusInstanceHandover final : public InstanceHandover {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.zq8.Sleevebox.Links")
public:
    static const QString serviceName;
    static const QString objectPath;

    explicit DBusInstanceHandover(QObject *parent = nullptr);
    ~DBusInstanceHandover() override;
    Role claim(const QString &link) override;

public Q_SLOTS:
    Q_SCRIPTABLE void OpenLink(const QString &link);

private:
    bool m_registered = false;
};

} // namespace sleevebox
