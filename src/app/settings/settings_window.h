#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QListWidget;
class QStackedWidget;

namespace sleevebox {

class AboutSettingsPage;
class AppModel;
class AudioCDSettingsPage;
class BackupSettingsPage;
class CloudSyncSettingsPage;
class CollectionSettingsPage;
class Confirmer;
class CurrencySettingsPage;
class DesktopSearchSettingsPage;
class FileRevealer;
class LookupSettingsPage;
class RecordsSettingsPage;
class ServicesSettingsPage;

// The Settings window: one non-modal window with a list of panes and one page
// per pane. It keeps no logic of its own: every change goes to the app model.
// "Close", Escape and Ctrl+W close it.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    SettingsWindow(AppModel &model, FileRevealer &revealer, QWidget *parent = nullptr);

    // The panes' titles in order ("Collection", "Lookup", ...).
    QStringList paneTitles() const;
    void showPane(const QString &title);
    QString currentPane() const;

    DesktopSearchSettingsPage *desktopSearchPage() const { return m_desktopSearch; }
    AudioCDSettingsPage *audioCDPage() const { return m_audioCDs; }
    CollectionSettingsPage *collectionPage() const { return m_collection; }
    LookupSettingsPage *lookupPage() const { return m_lookup; }
    ServicesSettingsPage *servicesPage() const { return m_services; }
    CurrencySettingsPage *currencyPage() const { return m_currency; }
    BackupSettingsPage *backupPage() const { return m_backups; }
    RecordsSettingsPage *recordsPage() const { return m_records; }
    // Only while the model holds a cloud sync controller.
    CloudSyncSettingsPage *cloudSyncPage() const { return m_cloudSync; }
    QListWidget *paneList() const { return m_panes; }

    // Opens the artists' sort names as a sheet over the given window.
    void setArtistSortNamesOpener(std::function<void(QWidget *parent)> open);
    // Asks before clearing the collection and connecting cloud sync (message
    // boxes when none). Not owned.
    void setConfirmer(Confirmer *confirmer);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void addPane(const QString &title, const QString &symbol, QWidget *page);

    QListWidget *m_panes = nullptr;
    QStackedWidget *m_stack = nullptr;
    DesktopSearchSettingsPage *m_desktopSearch = nullptr;
    AudioCDSettingsPage *m_audioCDs = nullptr;
    CollectionSettingsPage *m_collection = nullptr;
    LookupSettingsPage *m_lookup = nullptr;
    ServicesSettingsPage *m_services = nullptr;
    CurrencySettingsPage *m_currency = nullptr;
    BackupSettingsPage *m_backups = nullptr;
    RecordsSettingsPage *m_records = nullptr;
    CloudSyncSettingsPage *m_cloudSync = nullptr;
};

} // namespace sleevebox
