// What a user types into the edit form and the inspector's fields: whole
// numbers, amounts, currency codes and tag lists, read by the controls' parsers
// and by the edit draft. Fields of the input are separated by 0x1F.
#include "core/editing/field_text.h"
#include "core/editing/record_edit_draft.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

using namespace sleevebox;

namespace {

const RecordItem &target()
{
    static const RecordItem record = [] {
        RecordItem::Init init;
        init.title = QStringLiteral("Kind of Blue");
        init.artist = QStringLiteral("Miles Davis");
        init.tags = { QStringLiteral("jazz") };
        init.value.currency = QStringLiteral("EUR");
        return RecordItem(init);
    }();
    return record;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)FieldText::wholeNumber(text);
    if (const auto amount = FieldText::amount(text); amount.value)
        (void)FieldText::amountText(amount.value);
    (void)FieldText::currencyCode(text);

    const QStringList fields = text.split(QChar(0x1F));
    RecordEditDraft draft(target());
    QString *texts[] = { &draft.year, &draft.count, &draft.paid, &draft.low, &draft.median, &draft.high, &draft.tags };
    for (qsizetype i = 0; i < fields.size() && i < qsizetype(std::size(texts)); ++i)
        *texts[i] = fields.at(i);
    if (fields.size() > 7)
        draft.record.setTitle(fields.at(7));
    if (fields.size() > 8)
        draft.record.setPurchaseCurrency(fields.at(8));
    const auto applied = draft.applying(target());
    if (applied)
        (void)RecordEditDraft::hasCurrentBaseline(target(), *applied);
    return 0;
}
