#pragma once

#include "app/inspector/field_binding.h"
#include "core/model/record_item.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace sleevebox {

class AppModel;

// The two binding families of the record inspector. Copy bindings follow the
// copy the inspector shows (by id) and write through the change pipeline; the
// selection bindings follow the selected copy and save at once. Bindings keep
// no state: every read looks the copy up in the model's list.
class InspectorBindings {
public:
    template <typename T> struct Field {
        std::function<T(const RecordItem &)> get;
        std::function<void(RecordItem &, const T &)> set;
    };

    InspectorBindings(AppModel &model, const QUuid &item);
    // Copy bindings that follow `target` when it moves to another copy.
    InspectorBindings(AppModel &model, const CopyTarget &target);

    // Copy family.
    template <typename T> FieldBinding<T> binding(const Field<T> &field, const T &fallback) const
    {
        return copyBinding<T>(field, fallback);
    }
    FieldBinding<QString> text(const Field<QString> &field) const { return binding(field, QString()); }
    // Shows "XE" as "Europe" and "XW" as "Worldwide"; writes the text as committed.
    FieldBinding<QString> country() const;

    // Selection family.
    FieldBinding<std::optional<qint64>> integer(const Field<std::optional<qint64>> &field) const;
    FieldBinding<std::optional<Decimal>> decimal(const Field<std::optional<Decimal>> &field) const;
    FieldBinding<std::optional<Decimal>> valueDecimal(std::optional<Decimal> PriceRange::*member) const;
    // "EUR" without a selection; a write marks the value as the user's own.
    FieldBinding<QString> valueCurrency() const;
    // The effective purchase currency; the default paid currency without a selection.
    FieldBinding<QString> purchaseCurrency() const;

private:
    template <typename T> FieldBinding<T> copyBinding(const Field<T> &field, const T &fallback) const;
    template <typename T> FieldBinding<T> selectedField(const Field<T> &field) const;
    // The edit of a copy that applies `change` to the field as stored then.
    template <typename T>
    static std::function<void(RecordItem &)> changing(const Field<T> &field, typename FieldBinding<T>::Change change);
    std::optional<RecordItem> copy(const std::optional<QUuid> &id) const;
    template <typename T>
    FieldBinding<T> selectionBinding(std::function<T(const std::optional<RecordItem> &)> read,
        std::function<void(const QUuid &, typename FieldBinding<T>::Change)> update) const;

    AppModel *m_model;
    std::shared_ptr<const QUuid> m_item;
    const CopyTarget *m_moves = nullptr;
};

// The fields of a copy that the inspector's controls edit.
namespace RecordFields {
InspectorBindings::Field<QString> artist();
InspectorBindings::Field<QString> title();
InspectorBindings::Field<QString> barcode(); // the normalised barcode
InspectorBindings::Field<QString> label();
InspectorBindings::Field<QString> catalogNumber();
InspectorBindings::Field<QString> matrixRunout();
InspectorBindings::Field<QString> editionNotes();
InspectorBindings::Field<QString> vinylColor();
InspectorBindings::Field<QString> location();
InspectorBindings::Field<QString> notes();
InspectorBindings::Field<QStringList> tags();
InspectorBindings::Field<MediaFormat> format();
InspectorBindings::Field<MediaCondition> condition();
InspectorBindings::Field<MediaCondition> sleeveCondition();
InspectorBindings::Field<RecordStorageStatus> storageStatus();
InspectorBindings::Field<std::optional<qint64>> releaseYear();
InspectorBindings::Field<std::optional<qint64>> recordCount();
InspectorBindings::Field<std::optional<Decimal>> purchasePrice();
} // namespace RecordFields

} // namespace sleevebox
