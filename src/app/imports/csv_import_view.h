#pragma once

#include "core/imports/csv_import_document.h"
#include "core/imports/import_row.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace sleevebox {

class AppModel;
class EmptyStatePanel;
class FullWidthMenu;
class ImportPreviewModel;
class SaveOverlay;

// The window-modal "Import Collection" sheet: choose a CSV file and its
// separator, map its columns to record fields, review every row, import the
// ready ones as one undo step. Reading, parsing and previewing run on
// workers; each carries the generation it was started with and is dropped
// when a newer one began or the sheet closed.
class CSVImportView : public QDialog {
    Q_OBJECT

public:
    // Asks for a file; nothing when the user cancels.
    using OpenPanel = std::function<std::optional<QString>(QWidget *parent)>;

    CSVImportView(AppModel &model, std::optional<CSVImportDocument> document = std::nullopt, QWidget *parent = nullptr);
    ~CSVImportView() override;

    // Opens a sheet over `parent`; deleted when it closes.
    static CSVImportView *present(AppModel &model, QWidget *parent);

    // "Choose CSV…": the panel, then the file is read and parsed.
    void chooseFile();
    // Reads the file at `path` as if the panel had chosen it.
    void readFile(const QString &path);
    // Parses the bytes read with the chosen separator.
    void parse();
    // Computes the rows again, after a short pause that a newer refresh cancels.
    void updatePreview();
    // "Import N Records".
    void startImport();
    // The overlay's "Cancel" while importing.
    void cancelImport();

    void setDelimiter(const QString &delimiter);
    void setMapping(ImportField field, int column);
    void setIncludeDuplicates(bool include);

    void setOpenPanel(OpenPanel panel) { m_openPanel = std::move(panel); }
    void setPreviewDelay(std::chrono::milliseconds delay);

    const std::optional<CSVImportDocument> &document() const { return m_document; }
    const ImportMapping &mapping() const { return m_mapping; }
    const QList<ImportRow> &preview() const { return m_preview; }
    const QString &filename() const { return m_filename; }
    const QString &delimiter() const { return m_delimiter; }
    const std::optional<QString> &error() const { return m_error; }
    bool isPreparing() const { return m_preparing; }
    bool isSaving() const { return m_saving; }
    bool includeDuplicates() const { return m_includeDuplicates; }
    qsizetype countToImport() const;
    qsizetype errorCount() const;

    QPushButton *chooseButton() const { return m_choose; }
    QPushButton *importButton() const { return m_import; }
    FullWidthMenu *separatorMenu() const { return m_separator; }
    FullWidthMenu *mappingMenu(ImportField field) const;
    QTableView *table() const { return m_table; }
    QLabel *countsLabel() const { return m_counts; }
    QLabel *errorLabel() const { return m_errorLine; }

Q_SIGNALS:
    // A preparation (read, parse or preview) applied its outcome.
    void preparationFinished();
    // An import ended, saved or not.
    void importFinished(bool saved);

public Q_SLOTS:
    void reject() override;

protected:
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Cancels the running preparation and returns the new generation token.
    QUuid beginPreparation();
    void setDocument(std::optional<CSVImportDocument> document);
    void setPreview(const QList<ImportRow> &rows);
    void finishImport(bool saved, const std::optional<QString> &message);
    // Ends the preparation of `token` with a background failure's text.
    std::function<void(const QString &)> preparationFailed(const QUuid &token);
    void rebuildMappingMenus();
    void refresh();
    void placeOverlays();

    AppModel &m_model;
    OpenPanel m_openPanel;
    std::optional<QByteArray> m_fileData;
    QString m_filename;
    QString m_delimiter = QStringLiteral(",");
    std::optional<CSVImportDocument> m_document;
    ImportMapping m_mapping;
    QList<ImportRow> m_preview;
    bool m_includeDuplicates = false;
    std::optional<QString> m_error;
    bool m_saving = false;
    bool m_preparing = false;
    QUuid m_generation = QUuid::createUuid();
    std::optional<std::stop_source> m_importStop;

    std::chrono::milliseconds m_previewDelay { 100 };
    // The import's rows are with the pipeline: cancelling stops that change.
    bool m_committing = false;

    QPushButton *m_choose = nullptr;
    QLabel *m_fileLabel = nullptr;
    FullWidthMenu *m_separator = nullptr;
    QStackedWidget *m_stack = nullptr;
    EmptyStatePanel *m_placeholder = nullptr;
    QWidget *m_mappingArea = nullptr;
    QGridLayout *m_mappingGrid = nullptr;
    QList<FullWidthMenu *> m_mappingMenus;
    QTableView *m_table = nullptr;
    ImportPreviewModel *m_previewModel = nullptr;
    QCheckBox *m_duplicates = nullptr;
    QLabel *m_counts = nullptr;
    QWidget *m_countsRow = nullptr;
    QLabel *m_errorLine = nullptr;
    QWidget *m_content = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_import = nullptr;
    SaveOverlay *m_preparingOverlay = nullptr;
    SaveOverlay *m_savingOverlay = nullptr;
};

} // namespace sleevebox
