/*
 * Builds the bindings through which the inspector's fields read and write a copy. Each binding
 * gets a target that names the copy to edit, a readAt that looks that copy up again on every call,
 * and an update that hands a change to the model's record editing. Copy bindings take their id
 * from a shared pointer and edit in the background; selection bindings take it from the browse
 * state and edit at once, with the value fields going through editValue. whenBindingsMayChange
 * tells the controls when to read again.
 */
#include "app/inspector/inspector_bindings.h"

#include "app/browser/browse_state.h"
#include "app/inspector/record_editing.h"
#include "app/model/app_model.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

// The connections end when context is destroyed, so refresh may use whatever lives as long as
// context. A null target or model only leaves out its own signals.
void whenBindingsMayChange(
    AppModel *model, const CopyTarget *target, QObject *context, std::function<void()> refresh)
{
    if (target)
        QObject::connect(target, &CopyTarget::moved, context, refresh);
    if (!model)
        return;
    // Other members are ignored, so unrelated changes do not make every field read again. The
    // default currency counts because purchaseCurrency shows it when nothing is selected.
    QObject::connect(model, &AppModel::changed, context, [refresh](AppModel::Member member) {
        // The end of a change, too: a write that failed shows the stored value again.
        if (member == AppModel::Member::records || member == AppModel::Member::defaultPaidCurrency
            || member == AppModel::Member::isPreparingRecordChange)
            refresh();
    });
    // Selection bindings carry no CopyTarget that could announce a move, so a new selection has to
    // be picked up here.
    QObject::connect(&model->browse(), &BrowseState::changed, context, [refresh](BrowseState::Member member) {
        if (member == BrowseState::Member::selectedRecordID)
            refresh();
    });
}

// The id gets a shared pointer of its own, so these bindings stay on this one copy.
InspectorBindings::InspectorBindings(AppModel &model, const QUuid &item)
    : m_model(&model)
    , m_item(std::make_shared<const QUuid>(item))
{ }

// The bindings hold the target's shared id and read through it on each call, which is how they
// follow a move. The target itself is kept as a plain pointer.
InspectorBindings::InspectorBindings(AppModel &model, const CopyTarget &target)
    : m_model(&model)
    , m_item(target.id())
    , m_moves(&target)
{ }

// The edit owns its copies of field and change, since it may run after the caller has returned.
// The value passes through a local because a Field offers only a getter and a setter, while change
// needs something to modify in place.
template <typename T>
AppModel::RecordEdit InspectorBindings::changing(const Field<T> &field, typename FieldBinding<T>::Change change)
{
    return [field, change = std::move(change)](RecordItem &record) {
        T value = field.get(record);
        change(value);
        field.set(record, value);
    };
}

// An empty id never reaches the model; the caller gets no copy and shows its fallback.
std::optional<RecordItem> InspectorBindings::copy(const std::optional<QUuid> &id) const
{
    return id ? m_model->recordEditing().record(*id) : std::nullopt;
}

template <typename T> FieldBinding<T> InspectorBindings::copyBinding(const Field<T> &field, const T &fallback) const
{
    FieldBinding<T> result;
    result.model = m_model;
    result.moves = m_moves;
    // Holds an id even when the lookup finds no copy for it; readAt then gives the fallback.
    result.target = [item = m_item] { return std::optional(*item); };
    // Captures this object by value, so the binding can outlive the InspectorBindings that made
    // it. The model pointer inside must still be valid.
    result.readAt = [this_ = *this, field, fallback](const std::optional<QUuid> &id) {
        const auto record = this_.copy(id);
        return record ? field.get(*record) : fallback;
    };
    AppModel *model = m_model;
    // Writes to the id passed in, not to the current item, so a draft begun on one copy can still
    // be written there after the target has moved on.
    result.update = [model, field](const QUuid &id, typename FieldBinding<T>::Change change) {
        model->recordEditing().editInBackground(id, changing(field, std::move(change)));
    };
    return result;
}

// read is also called without a copy, when nothing is selected or the lookup finds none, so each
// caller decides what its field shows then.
template <typename T>
FieldBinding<T> InspectorBindings::selectionBinding(std::function<T(const std::optional<RecordItem> &)> read,
    std::function<void(const QUuid &, typename FieldBinding<T>::Change)> update) const
{
    FieldBinding<T> result;
    result.model = m_model;
    AppModel *model = m_model;
    result.target = [model] { return model->browse().selectedRecordID(); };
    result.readAt = [this_ = *this, read](const std::optional<QUuid> &id) { return read(this_.copy(id)); };
    result.update = std::move(update);
    return result;
}

FieldBinding<QString> InspectorBindings::country() const
{
    FieldBinding<QString> result = text(
        { [](const RecordItem &r) { return r.country(); }, [](RecordItem &r, const QString &v) { r.setCountry(v); } });
    // The plain reader is kept apart because the new readAt replaces it and calls it. A stored
    // "xe" becomes "XE" for the comparison and shows as "Europe", while "de" comes back as stored,
    // not in capitals. update stays as text() made it.
    const auto plain = result.readAt;
    result.readAt = [plain](const std::optional<QUuid> &id) {
        const QString stored = plain(id);
        const QString code = stored.toUpper();
        if (code == u"XE")
            return u"Europe"_s;
        if (code == u"XW")
            return u"Worldwide"_s;
        return stored;
    };
    return result;
}

template <typename T> FieldBinding<T> InspectorBindings::selectedField(const Field<T> &field) const
{
    AppModel *model = m_model;
    return selectionBinding<T>([field](const std::optional<RecordItem> &r) { return r ? field.get(*r) : T(); },
        [model, field](const QUuid &id, typename FieldBinding<T>::Change change) {
            model->recordEditing().editNow(id, changing(field, std::move(change)));
        });
}

FieldBinding<std::optional<qint64>> InspectorBindings::integer(const Field<std::optional<qint64>> &field) const
{
    return selectedField(field);
}

FieldBinding<std::optional<Decimal>> InspectorBindings::decimal(const Field<std::optional<Decimal>> &field) const
{
    return selectedField(field);
}

// The pointer to member picks the amount for both directions, for example &PriceRange::low. The
// edit works on the PriceRange inside the record, so change gets the member by reference and needs
// no setter.
FieldBinding<std::optional<Decimal>> InspectorBindings::valueDecimal(std::optional<Decimal> PriceRange::*member) const
{
    using T = std::optional<Decimal>;
    AppModel *model = m_model;
    return selectionBinding<T>([member](const std::optional<RecordItem> &r) { return r ? r->value().*member : T(); },
        [model, member](const QUuid &id, FieldBinding<T>::Change change) {
            model->recordEditing().editValue(id, [member, change](PriceRange &value) { change(value.*member); });
        });
}

FieldBinding<QString> InspectorBindings::valueCurrency() const
{
    AppModel *model = m_model;
    return selectionBinding<QString>(
        [](const std::optional<RecordItem> &r) { return r ? r->value().currency : u"EUR"_s; },
        [model](const QUuid &id, FieldBinding<QString>::Change change) {
            model->recordEditing().editValue(id, [change](PriceRange &value) { change(value.currency); });
        });
}

FieldBinding<QString> InspectorBindings::purchaseCurrency() const
{
    AppModel *model = m_model;
    return selectionBinding<QString>(
        [model](const std::optional<RecordItem> &r) {
            return r ? r->effectivePurchaseCurrency() : model->defaultPaidCurrency();
        },
        [model](const QUuid &id, FieldBinding<QString>::Change change) {
            model->recordEditing().editNow(id, [change](RecordItem &record) {
                // change starts from the currency the field shows. Whatever it leaves is then
                // stored as the purchase currency, even if it is the same.
                QString currency = record.effectivePurchaseCurrency();
                change(currency);
                record.setPurchaseCurrency(currency);
            });
        });
}

namespace RecordFields {

// Name and accessors are separate parameters because they can differ: barcode reads and writes
// barcodeNormalized.
#define SLEEVEBOX_RECORD_FIELD(Type, name, getter, setter)                                                             \
    InspectorBindings::Field<Type> name()                                                                              \
    {                                                                                                                  \
        return { [](const RecordItem &r) -> Type { return r.getter(); },                                               \
            [](RecordItem &r, const Type &v) { r.setter(v); } };                                                       \
    }

SLEEVEBOX_RECORD_FIELD(QString, artist, artist, setArtist)
SLEEVEBOX_RECORD_FIELD(QString, title, title, setTitle)
SLEEVEBOX_RECORD_FIELD(QString, barcode, barcodeNormalized, setBarcodeNormalized)
SLEEVEBOX_RECORD_FIELD(QString, label, label, setLabel)
SLEEVEBOX_RECORD_FIELD(QString, catalogNumber, catalogNumber, setCatalogNumber)
SLEEVEBOX_RECORD_FIELD(QString, matrixRunout, matrixRunout, setMatrixRunout)
SLEEVEBOX_RECORD_FIELD(QString, editionNotes, editionNotes, setEditionNotes)
SLEEVEBOX_RECORD_FIELD(QString, vinylColor, vinylColor, setVinylColor)
SLEEVEBOX_RECORD_FIELD(QString, location, location, setLocation)
SLEEVEBOX_RECORD_FIELD(QString, notes, notes, setNotes)
SLEEVEBOX_RECORD_FIELD(QStringList, tags, tags, setTags)
SLEEVEBOX_RECORD_FIELD(MediaFormat, format, format, setFormat)
SLEEVEBOX_RECORD_FIELD(MediaCondition, condition, condition, setCondition)
SLEEVEBOX_RECORD_FIELD(MediaCondition, sleeveCondition, sleeveCondition, setSleeveCondition)
SLEEVEBOX_RECORD_FIELD(RecordStorageStatus, storageStatus, storageStatus, setStorageStatus)
SLEEVEBOX_RECORD_FIELD(std::optional<qint64>, releaseYear, releaseYear, setReleaseYear)
SLEEVEBOX_RECORD_FIELD(std::optional<qint64>, recordCount, recordCount, setRecordCount)
SLEEVEBOX_RECORD_FIELD(std::optional<Decimal>, purchasePrice, purchasePrice, setPurchasePrice)

#undef SLEEVEBOX_RECORD_FIELD

} // namespace RecordFields

// The copy family's fields of other types used by the inspector's menus.
template FieldBinding<MediaFormat> InspectorBindings::copyBinding(
    const Field<MediaFormat> &, const MediaFormat &) const;
// binding() in the header calls copyBinding, whose body is only in this file. A type used
// elsewhere therefore needs a line here, or the linker finds no definition.
template FieldBinding<MediaCondition> InspectorBindings::copyBinding(
    const Field<MediaCondition> &, const MediaCondition &) const;
template FieldBinding<RecordStorageStatus> InspectorBindings::copyBinding(
    const Field<RecordStorageStatus> &, const RecordStorageStatus &) const;
template FieldBinding<QString> InspectorBindings::copyBinding(const Field<QString> &, const QString &) const;
template FieldBinding<QStringList> InspectorBindings::copyBinding(
    const Field<QStringList> &, const QStringList &) const;

} // namespace sleevebox
