#include "app/shell/record_details_window.h"

#include "app/model/app_model.h"
#include "core/model/artist_name_preference.h"
#include "core/model/record_item.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QLabel>
#include <QStackedLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

QLabel *valueLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

RecordDetailsWindow::RecordDetailsWindow(AppModel &model, const QUuid &recordID, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_model(model)
    , m_recordID(recordID)
{
    setObjectName(u"system-record"_s);
    setWindowTitle(tr("Record Details"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(720, 480);
    resize(900, 720);

    m_pages = new QStackedLayout(this);
    m_details = new QWidget(this);
    auto *form = new QFormLayout(m_details);
    m_title = valueLabel(u"record-details-title"_s, m_details);
    QFont big = m_title->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    m_title->setFont(big);
    m_artist = valueLabel(u"record-details-artist"_s, m_details);
    m_format = valueLabel(u"record-details-format"_s, m_details);
    m_barcode = valueLabel(u"record-details-barcode"_s, m_details);
    m_location = valueLabel(u"record-details-location"_s, m_details);
    form->addRow(m_title);
    form->addRow(tr("Artist"), m_artist);
    form->addRow(tr("Format"), m_format);
    form->addRow(tr("Barcode"), m_barcode);
    form->addRow(tr("Location"), m_location);
    m_missing = new QLabel(tr("This copy is no longer in the collection."), this);
    m_missing->setObjectName(u"record-details-missing"_s);
    m_missing->setTextFormat(Qt::PlainText);
    m_missing->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_missing->setMargin(20);
    m_pages->addWidget(m_details);
    m_pages->addWidget(m_missing);

    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records)
            refresh();
    });
    refresh();
}

void RecordDetailsWindow::refresh()
{
    const QList<RecordItem> &records = m_model.records();
    const auto found = std::find_if(
        records.cbegin(), records.cend(), [this](const RecordItem &record) { return record.id() == m_recordID; });
    if (found == records.cend()) {
        m_pages->setCurrentWidget(m_missing);
        return;
    }
    m_title->setText(found->title());
    m_artist->setText(ArtistNamePreference::effectiveArtistName(*found));
    m_format->setText(toString(found->format()));
    m_barcode->setText(found->barcodeNormalized());
    m_location->setText(found->location());
    m_pages->setCurrentWidget(m_details);
}

void RecordDetailsWindow::closeEvent(QCloseEvent *event)
{
    Q_EMIT closing(event);
    if (event->isAccepted())
        QWidget::closeEvent(event);
}

} // namespace sleevebox
