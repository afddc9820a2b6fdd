#pragma once

#include "app/comparison/comparison_actions.h"
#include "core/judgement/edition_field.h"
#include "core/lookup/lookup_candidate.h"
#include "core/model/record_item.h"

#include <QDialog>
#include <QHash>
#include <QSet>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace sleevebox {

class AppModel;
class FullWidthMenu;
class SaveOverlay;

// The edition comparison sheet: a chosen suggestion beside the saved copy (or
// a second suggestion), field by field, with covers and source details. With
// a saved copy that may be changed it is an editor whose checked fields the
// selection action writes; otherwise its button only hands the suggestion
// over. The sheet never changes the library itself.
class EditionComparisonView : public QDialog {
    Q_OBJECT

public:
    // Answers whether the choice was taken; may answer before it returns.
    using Answer = std::function<void(bool)>;
    using OnSelect = std::function<void(const LookupCandidate &, const QSet<EditionField> &, Answer)>;

    EditionComparisonView(AppModel &model, const EditionReviewRequest &request, OnSelect onSelect,
        QWidget *parent = nullptr);

    const EditionReviewRequest &request() const { return m_request; }
    const QString &selectedID() const { return m_selectedID; }
    const QString &referenceID() const { return m_referenceID; }
    const QSet<EditionField> &fields() const { return m_fields; }
    bool selectionFailed() const { return m_selectionFailed; }
    bool saving() const { return m_saving; }
    bool isEditing() const;

    std::optional<LookupCandidate> selected() const;
    std::optional<LookupCandidate> referenceCandidate() const;
    // The copy in the left column: the saved one, the reference suggestion's,
    // or an empty placeholder.
    const RecordItem &reference() const { return m_reference; }

    void setSelectedID(const QString &id);
    void setReferenceID(const QString &id);
    void setFieldChecked(EditionField field, bool on);
    // The primary button.
    void select();

    // "Source: catalogue · country · year · id" of a picker option.
    static QString optionLabel(const LookupCandidate &candidate);

    FullWidthMenu *selectedPicker() const { return m_selectedPicker; }
    FullWidthMenu *referencePicker() const { return m_referencePicker; }
    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *failureLabel() const { return m_failure; }
    QLabel *musicNote() const { return m_musicNote; }
    QWidget *leftHead() const { return m_leftHead; }
    QWidget *comparisonContent() const { return m_scrollContent; }

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void selectionChanged();
    void rebuildPickers();
    void rebuildComparison();
    void refreshState();
    void prechecks();
    RecordItem candidateRecord(const LookupCandidate &candidate) const;
    QWidget *coverComparison(QWidget *parent);
    QWidget *fieldGrid(const RecordItem &suggestion, QWidget *parent);
    QWidget *sourceDetails(
        const RecordItem &record, const std::optional<LookupCandidate> &candidate, QWidget *parent) const;

    AppModel &m_model;
    EditionReviewRequest m_request;
    OnSelect m_onSelect;
    QString m_selectedID;
    QString m_referenceID;
    QSet<EditionField> m_fields;
    bool m_selectionFailed = false;
    bool m_saving = false;
    RecordItem m_reference;

    QWidget *m_content = nullptr;
    QWidget *m_leftHead = nullptr;
    FullWidthMenu *m_selectedPicker = nullptr;
    FullWidthMenu *m_referencePicker = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_scrollContent = nullptr;
    QLabel *m_editNote = nullptr;
    QLabel *m_musicNote = nullptr;
    QLabel *m_failure = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_primary = nullptr;
    SaveOverlay *m_overlay = nullptr;
    QHash<EditionField, QCheckBox *> m_checks;
};

} // namespace sleevebox
