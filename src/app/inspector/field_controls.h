#pragma once

#include "app/inspector/commit_field.h"
#include "app/inspector/field_binding.h"
#include "core/values/decimal.h"

#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace sleevebox {

// The one-line fields: a line edit titled for accessibility.
class LineCommitField : public CommitField {
    Q_OBJECT

public:
    QLineEdit *editor() const { return m_edit; }

protected:
    LineCommitField(const QString &title, const QString &placeholder, QWidget *parent);
    QString editorText() const override;
    void setEditorText(const QString &text) override;

private:
    QLineEdit *m_edit;
};

// A line of text written as typed (the inspector's text fields).
class TextCommitField : public LineCommitField {
    Q_OBJECT

public:
    TextCommitField(const QString &title, FieldBinding<QString> binding, QWidget *parent = nullptr);
    ~TextCommitField() override;

protected:
    std::optional<QUuid> target() const override { return m_binding.target(); }
    QString storedText(const std::optional<QUuid> &id) const override { return m_binding.readAt(id); }
    std::optional<QString> write(const QUuid &id, const QString &draft) override;

    FieldBinding<QString> m_binding;
};

// A whole number ("Edition year", "Records"); an empty field stores none.
class IntField : public LineCommitField {
    Q_OBJECT

public:
    IntField(const QString &title, FieldBinding<std::optional<qint64>> binding, QWidget *parent = nullptr);
    ~IntField() override;

protected:
    std::optional<QUuid> target() const override { return m_binding.target(); }
    QString storedText(const std::optional<QUuid> &id) const override;
    std::optional<QString> write(const QUuid &id, const QString &draft) override;

private:
    FieldBinding<std::optional<qint64>> m_binding;
};

// An amount in a currency shown beside it; with a currency binding the currency
// is a menu of the common codes (the money field), else a fixed text.
class DecimalField : public LineCommitField {
    Q_OBJECT

public:
    DecimalField(const QString &title, FieldBinding<std::optional<Decimal>> binding, const QString &currency,
        QWidget *parent = nullptr);
    DecimalField(const QString &title, FieldBinding<std::optional<Decimal>> binding, FieldBinding<QString> currency,
        QWidget *parent = nullptr);
    ~DecimalField() override;
    QComboBox *currencyMenu() const { return m_menu; }
    void setCurrencyText(const QString &currency);

protected:
    std::optional<QUuid> target() const override { return m_binding.target(); }
    QString storedText(const std::optional<QUuid> &id) const override;
    std::optional<QString> write(const QUuid &id, const QString &draft) override;

private:
    void showCurrency();

    FieldBinding<std::optional<Decimal>> m_binding;
    std::optional<FieldBinding<QString>> m_currency;
    QLabel *m_currencyText = nullptr;
    QComboBox *m_menu = nullptr;
};

// A currency code typed as text (the recorded value's currency).
class CurrencyField : public TextCommitField {
    Q_OBJECT

public:
    CurrencyField(const QString &title, FieldBinding<QString> binding, QWidget *parent = nullptr);
    // Commits while its own reading of the draft is still in place.
    ~CurrencyField() override;

protected:
    std::optional<QString> write(const QUuid &id, const QString &draft) override;
};

// Several lines of notes; written when the editor loses the focus or on Ctrl+Return.
class NotesEditor : public CommitField {
    Q_OBJECT

public:
    NotesEditor(const QString &title, FieldBinding<QString> binding, QWidget *parent = nullptr);
    ~NotesEditor() override;
    QPlainTextEdit *editor() const { return m_edit; }

protected:
    QString editorText() const override;
    void setEditorText(const QString &text) override;
    std::optional<QUuid> target() const override { return m_binding.target(); }
    QString storedText(const std::optional<QUuid> &id) const override { return m_binding.readAt(id); }
    std::optional<QString> write(const QUuid &id, const QString &draft) override;
    bool commitsOnReturn(const QKeyEvent *event) const override;

private:
    FieldBinding<QString> m_binding;
    QPlainTextEdit *m_edit;
};

} // namespace sleevebox
