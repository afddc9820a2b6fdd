#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace sleevebox {

class AppModel;

// The "Services" pane: "Discogs" (status, token field, save and remove),
// "Music Data", the base addresses of the outside services and the "Cloud
// Server" (its URI and password), which take effect at the next start.
class ServicesSettingsPage : public QWidget {
    Q_OBJECT

public:
    // One service address the project keeps as a setting.
    struct Address {
        QString key;
        QString title;
        QUrl defaultAddress;
        // The address of one document (a feed), kept as typed: no "/" added.
        bool document = false;

        std::optional<QUrl> valid(const QVariant &setting) const;
    };
    static QList<Address> addresses();

    explicit ServicesSettingsPage(AppModel &model, QWidget *parent = nullptr);

    QLabel *status() const { return m_status; }
    QLineEdit *tokenField() const { return m_token; }
    QPushButton *saveTokenButton() const { return m_save; }
    QPushButton *removeTokenButton() const { return m_remove; }
    QLineEdit *addressField(const QString &key) const;
    QPushButton *restoreDefaultButton(const QString &key) const;
    QLabel *addressError(const QString &key) const;

    // The window came on screen: the status at once, the stored token when
    // the keyring answers (unless the field was typed in meanwhile).
    void windowAppeared();
    // Stores a valid address typed into the key's field; false (and the
    // setting untouched) for one the services would refuse.
    bool commitAddress(const QString &key);
    void restoreDefault(const QString &key);

    QLineEdit *cloudServerField() const { return m_cloudUri; }
    QLineEdit *cloudPasswordField() const { return m_cloudPassword; }
    QPushButton *saveCloudServerButton() const { return m_cloudSave; }
    QPushButton *removeCloudServerButton() const { return m_cloudRemove; }
    QLabel *cloudServerProblem() const { return m_cloudProblem; }
    // Stores a usable URI and a typed password; false (nothing stored) with
    // the reason shown for a URI that may not be used.
    bool saveCloudServer();
    void removeCloudServer();

private:
    void refreshStatus();
    void refreshButtons();
    void addAddressRows(QVBoxLayout *column);
    void addCloudServerRows(QVBoxLayout *column);

    AppModel &m_model;
    QLabel *m_status = nullptr;
    QLineEdit *m_token = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_remove = nullptr;
    // Each keyring read carries its ticket; an answer to an older one is dropped.
    quint64 m_readTicket = 0;
    bool m_typedSinceRead = false;
    QLineEdit *m_cloudUri = nullptr;
    QLineEdit *m_cloudPassword = nullptr;
    QPushButton *m_cloudSave = nullptr;
    QPushButton *m_cloudRemove = nullptr;
    QLabel *m_cloudProblem = nullptr;
};

} // namespace sleevebox
