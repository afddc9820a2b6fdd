#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace sleevebox {

// One running program per desktop session: a later process hands its link (or,
// started without one, the wish to see the program) to the program already
// running and ends before it opens the library, so two processes never load
// and rewrite the same library.
class InstanceHandover : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary, // this process runs the program and receives later links
        handedOver, // another process took the link or was asked to show itself: this one ends
        alone, // no session bus, or the running one did not answer: run as before
    };
    using QObject::QObject;

    // The link a process was started with ("sleevebox %u"): its first argument
    // after the program that is not an option; empty without one.
    static QString linkArgument(const QStringList &arguments);

    // What a process was started to do: open a link, show one copy
    // ("--show-record <id>", from the desktop's search) or show Play Next
    // ("--play-next", the desktop entry's action).
    struct StartRequest {
        QString link;
        QString recordID;
        bool showPlayNext = false;

        static StartRequest fromArguments(const QStringList &arguments);
    };

    // Claims the program's place; when another process holds it, hands it
    // `link`, or without one asks it to bring its window forward.
    virtual Role claim(const QString &link) = 0;

Q_SIGNALS:
    // A link a later process handed over, while primary.
    void linkReceived(const QString &link);
    // A later process was started without a link, while primary.
    void activationRequested();
};

// The session D-Bus: the well-known name "app.zq8.Sleevebox" with the methods
// OpenLink(s) and Activate() on "/app/zq8/Sleevebox".
class DBusInstanceHandover final : public InstanceHandover {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.zq8.Sleevebox.Links")
public:
    static const QString serviceName;
    static const QString objectPath;
    // The running program's automation object beside it.
    static const QString automationPath; // "/app/zq8/Sleevebox/Automation"
    static const QString automationInterface; // "app.zq8.Sleevebox.Automation1"

    explicit DBusInstanceHandover(QObject *parent = nullptr);
    ~DBusInstanceHandover() override;
    Role claim(const QString &link) override;
    // claim(), handing a copy to show or Play Next to the running program's
    // automation object instead of a link.
    Role claim(const StartRequest &request);

public Q_SLOTS:
    Q_SCRIPTABLE void OpenLink(const QString &link);
    Q_SCRIPTABLE void Activate();

private:
    bool m_registered = false;
};

// Where no handover is possible (no session bus, a program on another bus, one
// that does not answer), an exclusive lock (flock) on a file in the support
// folder keeps a second process off the library. Held until the object goes;
// the descriptor is closed on exec, so no program started from here keeps it.
class InstanceLock {
public:
    enum class State {
        held, // this process holds the lock
        busy, // another process holds it
        failed, // the file could not be made or locked (see errorText)
    };

    // The lock file's name in the support folder.
    static const QString fileName; // ".sleevebox.lock"

    explicit InstanceLock(const QString &supportFolder);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Takes the lock without waiting; taking it again while held is a no-op.
    State acquire();
    QString path() const { return m_path; }
    QString errorText() const { return m_error; }

private:
    QString m_folder;
    QString m_path;
    QString m_error;
    int m_descriptor = -1;
};

} // namespace sleevebox
