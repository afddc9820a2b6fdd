#pragma once

#include "core/editing/record_edit_draft.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace sleevebox {

class AppModel;
class Confirmer;

// The details form of the record workspace: edits one copy as a whole through
// a draft and saves every change at once as "Edit Record Details". It refuses
// to save when the stored copy no longer matches the copy it was opened from,
// and follows the stored copy silently while it holds no edits.
class RecordEditForm : public QWidget {
    Q_OBJECT

public:
    // (dirty, busy) for the host; not called when the form first shows.
    using StateChange = std::function<void(bool, bool)>;

    RecordEditForm(AppModel &model, const RecordItem &record, StateChange onStateChange, QWidget *parent = nullptr);
    ~RecordEditForm() override;

    // Who confirms discarding edits; a message box when none is set. Not owned.
    void setConfirmer(Confirmer *confirmer);

    const RecordEditDraft &draft() const { return m_draft; }
    bool isDirty() const;
    bool isSaving() const { return m_saving; }
    // The line the bottom bar shows, empty when none.
    QString bottomMessage() const;

    // The Save Changes and Reload Saved Record buttons.
    void save();
    void reloadSaved();

private:
    struct TextField;
    struct MenuBinding;

    std::optional<RecordItem> current() const;
    std::optional<QString> validation() const;
    bool baselineCurrent() const;

    QLineEdit *field(QVBoxLayout *column, const QString &title, std::function<QString(const RecordEditDraft &)> get,
        std::function<void(RecordEditDraft &, const QString &)> set);
    QComboBox *menu(QVBoxLayout *column, const QString &title, std::function<QStringList()> titles,
        std::function<int(const RecordEditDraft &)> current, std::function<void(RecordEditDraft &, int)> choose);
    QComboBox *currencyMenu(QVBoxLayout *column, const QString &title,
        std::function<QString(const RecordEditDraft &)> get,
        std::function<void(RecordEditDraft &, const QString &)> set);

    void edit(const std::function<void(RecordEditDraft &)> &change);
    void draftChanged();
    void showDraft();
    void showStored();
    void updateBar();
    void setSaving(bool saving);
    void reload();
    void storedCopyChanged();

    AppModel &m_model;
    RecordItem m_original;
    RecordEditDraft m_draft;
    bool m_saving = false;
    std::optional<QString> m_error;
    StateChange m_onStateChange;
    Confirmer *m_confirmer = nullptr;
    std::unique_ptr<Confirmer> m_messageBoxConfirmer;
    std::optional<RecordItem> m_lastCurrent;
    bool m_showing = false;

    QList<TextField> m_fields;
    QList<MenuBinding> m_menus;
    QWidget *m_columns = nullptr;
    QCheckBox *m_manualSortName = nullptr;
    QWidget *m_sortNameRow = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QWidget *m_stored = nullptr; // inscriptions and linked releases, from the stored copy
    QVBoxLayout *m_storedLayout = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_savingRow = nullptr;
    QPushButton *m_cancelSave = nullptr;
    QPushButton *m_reload = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace sleevebox
