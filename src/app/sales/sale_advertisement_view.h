#pragma once

#include "core/currency/sale_advertisement.h"
#include "core/sales/sale_ad_templates.h"

#include <QDialog>
#include <QFutureWatcher>

#include <functional>
#include <optional>
#include <stop_token>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace sleevebox {

class AppModel;
struct SaleAdExportError;

// The sheet that turns copies for sale into advertisement text and an
// advertisement folder: saved templates (settings of this computer), the
// photo choice, a plain-text preview, the clipboard and the export folder
// written in the background. It never changes the library.
class SaleAdvertisementView : public QDialog {
    Q_OBJECT

public:
    static const QString templatesKey; // "sleevebox.sale-ad-templates.v1"

    // Asks for the folder to export into; nothing when cancelled.
    using FolderChooser = std::function<std::optional<QString>()>;
    // Shows a finished folder in the file manager.
    using Reveal = std::function<void(const QString &folder)>;

    SaleAdvertisementView(AppModel &model, const SaleAdvertisement &advertisement, QWidget *parent = nullptr);
    ~SaleAdvertisementView() override;

    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    void setReveal(Reveal reveal) { m_reveal = std::move(reveal); }

    const SaleAdTemplate &workingTemplate() const { return m_template; }
    const SaleAdTemplates &templates() const { return m_templates; }
    const SaleAdPhotoChoice &photos() const { return m_photos; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &status() const { return m_status; }
    bool isExporting() const { return m_exporting; }
    // The orange line: why copying and exporting are blocked, if they are.
    std::optional<QString> problem() const;

    void loadTemplates();
    void chooseTemplate(const std::optional<SaleAdTemplate> &savedOrNew);
    void saveTemplate(bool removing);
    void setPhotoChosen(const QUuid &recordID, const QUuid &photoID, bool chosen);
    void copyText();
    void exportFolder();

protected:
    void reject() override;

private:
    void buildTextPage(QWidget *page);
    void buildPhotosPage(QWidget *page);
    void refresh();
    void refreshFields();
    void setError(const std::optional<QString> &error);
    void setStatus(const std::optional<QString> &status);
    void finishExport(const std::optional<SaleAdExportError> &failure, const QString &prepared,
        const QString &destination);
    QByteArray storedBytes() const;

    AppModel &m_model;
    SaleAdvertisement m_advertisement;
    QByteArray m_loadedData;
    SaleAdTemplates m_templates;
    SaleAdTemplate m_template;
    SaleAdPhotoChoice m_photos;
    std::optional<QString> m_error;
    std::optional<QString> m_status;
    bool m_templateError = false;
    bool m_exporting = false;
    FolderChooser m_chooseFolder;
    Reveal m_reveal;
    std::stop_source m_stop;
    QFutureWatcher<std::optional<SaleAdExportError>> *m_watcher = nullptr;

    QToolButton *m_templatesMenu = nullptr;
    QLineEdit *m_name = nullptr;
    QPushButton *m_saveTemplate = nullptr;
    QPushButton *m_deleteTemplate = nullptr;
    QPushButton *m_photosTab = nullptr;
    QList<QPushButton *> m_tabs;
    QStackedWidget *m_pages = nullptr;
    QComboBox *m_language = nullptr;
    QPlainTextEdit *m_introduction = nullptr;
    QLineEdit *m_pickup = nullptr;
    QPlainTextEdit *m_closing = nullptr;
    QCheckBox *m_includeCondition = nullptr;
    QCheckBox *m_includeEdition = nullptr;
    QCheckBox *m_includeNotes = nullptr;
    QList<std::tuple<QUuid, QUuid, QCheckBox *>> m_photoBoxes;
    QLabel *m_preview = nullptr;
    QLabel *m_problemLine = nullptr;
    QLabel *m_errorLine = nullptr;
    QLabel *m_statusLine = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_done = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_export = nullptr;
    bool m_updatingFields = false;
};

} // namespace sleevebox
