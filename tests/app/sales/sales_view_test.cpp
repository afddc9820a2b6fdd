/*
 * Drives the sales workspace, its editor, the net proceeds panel and the advertisement sheet
 * against a real model, mostly by finding child widgets by object name and clicking or filling
 * them. ViewFixture puts a view and a scripted confirmer on top of the saved library. A click that
 * changes the library is answered later, so the tests wait for the change before they look at the
 * view or the records again. Object names and visible texts are part of what is checked, so
 * renaming either breaks tests here.
 */
#include "sales_fixture.h"

#include "app/currency/currency_conversion.h"
#include "app/sales/sale_advertisement_view.h"
#include "app/sales/sales_editor.h"
#include "app/sales/sales_net_proceeds.h"
#include "app/sales/sales_view.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// A missing label gives an empty string, so a comparison with real text fails instead of crashing.
// It also means that an absent label and an empty one look the same; tests that care use findChild
// directly.
QString labelText(QWidget *root, const QString &name)
{
    auto *label = root->findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

// Keeps the order of the records, so comparing the result checks the sorting as well as the
// content.
QList<QUuid> ids(const QList<RecordItem> &records)
{
    QList<QUuid> result;
    for (const RecordItem &record : records)
        result.append(record.id());
    return result;
}

// Answers every confirmation the same way and counts the questions.
struct Answer final : Confirmer {
    bool answer = true;
    int asked = 0;
    bool confirm(const Request &) override
    {
        ++asked;
        return answer;
    }
};

// The view belongs to the derived part, so it is destroyed before the harness and the model in the
// base, to which it refers.
struct ViewFixture : SalesFixture {
    std::unique_ptr<SalesView> view;
    Answer answer;
    ViewFixture(const QList<RecordItem> &records, const QList<SoldRecord> &sales = {},
        const QList<RecordLoan> &loans = {})
        : SalesFixture(records, sales, loans)
    {
        view = std::make_unique<SalesView>(model());
        // The view gets the address of the member, so a test can change the reply between two
        // clicks and read the number of questions afterwards.
        view->setConfirmer(&answer);
        view->resize(1200, 800);
    }
    // Looks the editor up anew on each call and gives null while none is open.
    SalesEditor *editor() const { return view->findChild<SalesEditor *>(); }
};

} // namespace

TEST(SalesView, StartsOnTheForSaleListAndSwitchesLists)
{
    ViewFixture f({ listedRecord(1, u"Kind of Blue"_s, u"Miles Davis"_s, listing(40)),
                      listedRecord(2, u"A Love Supreme"_s, u"John Coltrane"_s, listing(30, u"Web shop"_s)),
                      makeRecord(3, u"Not listed"_s) },
        { saleOf(makeRecord(4, u"Sold one"_s), 25, 2) });
    ASSERT_TRUE(f.ok);
    SalesView &view = *f.view;
    // Attached before the searches and the list switch, so that it can watch the model signals
    // they cause.
    QAbstractItemModelTester tester(view.findChild<QListView *>(u"sales-list"_s)->model());
    EXPECT_FALSE(view.sold());
    EXPECT_EQ(ids(view.items()), QList<QUuid>({ samples::uuid(2), samples::uuid(1) })); // by artist
    // Copy 3 has neither a listing nor the tag, so only two of the three records are counted.
    EXPECT_EQ(view.findChild<QPushButton *>(u"sales-status-for-sale"_s)->text(), u"For Sale (2)"_s);
    EXPECT_EQ(view.findChild<QPushButton *>(u"sales-status-sold"_s)->text(), u"Sold (1)"_s);
    EXPECT_EQ(labelText(&view, u"sales-detail-placeholder"_s), u"Select a copy"_s);

    // Search finds a listing by its channel, ignoring case; the counts ignore it.
    view.setSearch(u"web SHOP"_s);
    EXPECT_EQ(ids(view.items()), QList<QUuid>({ samples::uuid(2) }));
    EXPECT_EQ(view.shownLine(), u"1 shown listed copy"_s);
    EXPECT_EQ(view.findChild<QPushButton *>(u"sales-status-for-sale"_s)->text(), u"For Sale (2)"_s);
    view.setSelectedID(samples::uuid(2));
    EXPECT_EQ(labelText(&view, u"sales-detail-title"_s), u"A Love Supreme"_s);
    // The selected copy drops out of the results here. The detail falls back to the placeholder,
    // but the selection itself is kept, which is why the title returns below once the search is
    // cleared.
    view.setSearch(u"nothing"_s);
    EXPECT_EQ(labelText(&view, u"sales-placeholder"_s), u"No matches"_s);
    EXPECT_EQ(labelText(&view, u"sales-detail-placeholder"_s), u"Select a copy"_s);
    EXPECT_FALSE(view.findChild<QToolButton *>(u"sales-export-menu"_s)->isEnabled());
    view.setSearch({});
    EXPECT_EQ(labelText(&view, u"sales-detail-title"_s), u"A Love Supreme"_s);

    // Switching lists clears the selection.
    view.setSold(true);
    EXPECT_FALSE(view.selectedID());
    EXPECT_EQ(ids(view.items()), QList<QUuid>({ samples::uuid(4) }));
    EXPECT_EQ(labelText(&view, u"net-proceeds-count"_s), u"Net proceeds \u00B7 1 shown sale"_s);
}

TEST(SalesView, EmptyListsSayWhy)
{
    ViewFixture f({});
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(labelText(f.view.get(), u"sales-placeholder"_s), u"No copies for sale"_s);
    EXPECT_FALSE(f.view->findChild<QToolButton *>(u"sales-export-menu"_s)->isEnabled());
    f.view->setSold(true);
    EXPECT_EQ(labelText(f.view.get(), u"sales-placeholder"_s), u"No sold copies"_s);
    // The view is never shown in this test, so isVisible would be false whatever the panel does.
    // isVisibleTo asks whether the panel would appear if the view were shown.
    EXPECT_FALSE(f.view->findChild<SalesNetProceeds *>()->isVisibleTo(f.view.get()));
}

TEST(SalesView, CopiesForSaleFromAWorkerShowNeitherCountNorEmptyStateUntilTheyLand)
{
    struct Case {
        const char *what;
        QList<RecordItem> records;
        QString count;
        QList<QUuid> order;
    };
    const QList<Case> cases {
        { "listed", { listedRecord(1, u"Kind of Blue"_s, u"Miles Davis"_s, listing(40)),
                        listedRecord(2, u"A Love Supreme"_s, u"John Coltrane"_s, listing(30)),
                        makeRecord(3, u"Not listed"_s) },
            u"For Sale (2)"_s, { samples::uuid(2), samples::uuid(1) } },
        { "none listed", { makeRecord(3, u"Not listed"_s) }, u"For Sale (0)"_s, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SalesFixture f(c.records);
        ASSERT_TRUE(f.ok);
        // With the bound at 0 even a library of one record goes through the worker. It is set
        // before the view is made, so that the view's very first list is already a pending one.
        f.sales().setListedOnWorkerFrom(0);
        SalesView view(f.model());
        view.resize(1200, 800);
        // The view has to be on screen because the checks below use isVisible, which is false for
        // every child of a hidden window.
        view.show();
        auto *forSale = view.findChild<QPushButton *>(u"sales-status-for-sale"_s);
        auto *list = view.findChild<QListView *>(u"sales-list"_s);
        auto *placeholder = view.findChild<QLabel *>(u"sales-placeholder"_s);
        ASSERT_TRUE(forSale && list && placeholder);
        EXPECT_EQ(forSale->text(), u"For Sale (\u2026)"_s);
        EXPECT_TRUE(view.items().isEmpty());
        // While the result is pending the list stays visible though it has no rows, since the
        // placeholder would claim that there is nothing for sale.
        EXPECT_TRUE(list->isVisible());
        EXPECT_FALSE(placeholder->isVisible());
        // Sold copies need no copies for sale.
        view.setSold(true);
        // Looking at the sold list must not turn the pending count into a number, such as a 0
        // taken from the still empty list.
        EXPECT_EQ(forSale->text(), u"For Sale (\u2026)"_s);
        view.setSold(false);

        // Waits for any change of the text, not for the right one, so that a wrong count fails in
        // the comparison below and shows both texts.
        ASSERT_TRUE(spinUntil([&] { return forSale->text() != u"For Sale (\u2026)"_s; }));
        EXPECT_EQ(forSale->text(), c.count);
        EXPECT_EQ(ids(view.items()), c.order);
        EXPECT_EQ(list->model()->rowCount(), c.order.size());
        // Once the copies have landed exactly one of the two widgets is visible: the list in the
        // first case, the placeholder in the second.
        EXPECT_EQ(placeholder->isVisible(), c.order.isEmpty());
        EXPECT_EQ(list->isVisible(), !c.order.isEmpty());
    }
}

TEST(SalesView, TheDetailPlaceholderStaysThroughRefreshesWithoutASelection)
{
    ViewFixture f({ listedRecord(1, u"Kind of Blue"_s, u"Miles Davis"_s, listing(40)) },
        { saleOf(makeRecord(4, u"Sold one"_s), 25, 2) });
    ASSERT_TRUE(f.ok);
    SalesView &view = *f.view;
    // Searches the view on each call, so it reports the label that exists at that moment and not a
    // remembered one.
    const auto placeholder = [&] { return view.findChild<QLabel *>(u"sales-detail-placeholder"_s); };
    // A QPointer turns null when its object is destroyed, which shows whether the label was kept
    // or replaced by an equal one.
    const QPointer<QLabel> first = placeholder();
    ASSERT_TRUE(first);
    view.setSearch(u"kind"_s);
    view.setSold(true);
    view.setSold(false);
    // Objects given to deleteLater live on until their DeferredDelete event is handled. Sending
    // those events now makes sure that a label discarded by the refreshes above is really gone
    // before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first);
    // Rules out a second placeholder that was put beside or in front of the first.
    EXPECT_EQ(placeholder(), first.data());

    // A selection shows the copy, and leaving it shows the placeholder again.
    view.setSelectedID(samples::uuid(1));
    EXPECT_EQ(labelText(&view, u"sales-detail-title"_s), u"Kind of Blue"_s);
    EXPECT_FALSE(placeholder());
    view.setSelectedID(std::nullopt);
    EXPECT_EQ(labelText(&view, u"sales-detail-placeholder"_s), u"Select a copy"_s);
    EXPECT_FALSE(view.findChild<QLabel *>(u"sales-detail-title"_s));
}

TEST(SalesView, SellThroughTheEditorMovesTheCopyToTheSoldList)
{
    ViewFixture f({ listedRecord(1, u"Kind of Blue"_s, u"Miles Davis"_s, listing(40)) });
    ASSERT_TRUE(f.ok);
    f.view->setSelectedID(samples::uuid(1));
    f.view->findChild<QPushButton *>(u"sales-mark-sold"_s)->click();
    SalesEditor *editor = f.editor();
    ASSERT_TRUE(editor);
    auto *amount = editor->findChild<QLineEdit *>(u"sales-editor-amount"_s);
    auto *save = editor->findChild<QPushButton *>(u"sales-editor-save"_s);
    EXPECT_EQ(save->text(), u"Confirm Sale"_s);
    // The price starts empty instead of taking over the asking price of 40, while the channel does
    // come from the listing and the fees start at 0.
    EXPECT_TRUE(amount->text().isEmpty());
    EXPECT_EQ(editor->findChild<QLineEdit *>(u"sales-editor-fees"_s)->text(), u"0"_s);
    EXPECT_EQ(editor->findChild<QLineEdit *>(u"sales-editor-channel"_s)->text(), u"Market"_s);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(save->toolTip(), u"Enter the sale price using digits and a decimal point or comma."_s);
    // A sign, a grouping separator and a currency text are each refused. The comma in 1,000.50 is
    // not skipped as grouping, since a comma can also be the decimal sign.
    for (const QString &bad : { u"-5"_s, u"1,000.50"_s, u"12 EUR"_s }) {
        amount->setText(bad);
        EXPECT_FALSE(save->isEnabled()) << bad.toStdString();
    }
    // Outer spaces are dropped and the comma counts as the decimal sign, so this reads as 12.5.
    amount->setText(u" 12,50 "_s);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(editor->sale().price, samples::decimal(u"12.5"));

    save->click();
    // The sale is stored first and the view follows, so both waits are needed before the list is
    // checked.
    spinUntil([&] { return !f.model().sales().isEmpty(); });
    f.h.waitForChange();
    EXPECT_TRUE(f.view->items().isEmpty());
    f.view->setSold(true);
    // The sold entry goes by the id of the copy itself, so the same id selects it in either list.
    EXPECT_EQ(ids(f.view->items()), QList<QUuid>({ samples::uuid(1) }));

    // Return it through the confirmation.
    f.view->setSelectedID(samples::uuid(1));
    f.view->findChild<QPushButton *>(u"sales-return"_s)->click();
    // The count covers the whole test, so 1 also shows that recording the sale asked nothing.
    EXPECT_EQ(f.answer.asked, 1);
    f.h.waitForChange();
    EXPECT_TRUE(f.view->items().isEmpty());
    // The copy is a record of the library again and is there only once.
    EXPECT_EQ(f.model().records().size(), 1);
}

TEST(SalesView, AnEditorForACopyOnLoanShowsTheRefusal)
{
    const RecordItem record = listedRecord(1, u"Kind of Blue"_s, u"Miles Davis"_s, listing(40));
    const RecordLoan loan(samples::uuid(70), record, u"Ann"_s, Timestamp(700000000), std::nullopt, std::nullopt, {});
    ViewFixture f({ record }, {}, { loan });
    ASSERT_TRUE(f.ok);
    f.view->setSelectedID(samples::uuid(1));
    auto *sell = f.view->findChild<QPushButton *>(u"sales-mark-sold"_s);
    EXPECT_FALSE(sell->isEnabled());
    EXPECT_EQ(sell->toolTip(), u"Mark this copy as returned before selling it"_s);
    EXPECT_EQ(labelText(f.view.get(), u"sales-on-loan"_s), u"On loan to Ann"_s);

    // An editor opened anyway (a stale window) keeps the model's message.
    SalesEditor editor(f.model(), record, std::nullopt, true, u"EUR"_s);
    // A valid price is needed, or the save could fail on the amount before the loan is looked at.
    editor.findChild<QLineEdit *>(u"sales-editor-amount"_s)->setText(u"30"_s);
    editor.save();
    f.h.waitForChange();
    EXPECT_EQ(editor.error(), u"Mark the copy as returned before recording its sale."_s);
    // The refused sale must leave the copy in the library.
    EXPECT_EQ(f.model().records().size(), 1);
}

TEST(SalesView, ListingEditorSavesAnEmptyPriceAndRemovesAfterConfirmation)
{
    RecordItem tagged = makeRecord(1, u"Kind of Blue"_s);
    // The copy has a tag but no listing. The tag alone, in any letter case, puts it on the list,
    // and the button therefore offers to set details instead of editing them.
    tagged.setTags({ u"for sale"_s });
    ViewFixture f({ tagged });
    ASSERT_TRUE(f.ok);
    f.view->setSelectedID(samples::uuid(1));
    auto *edit = f.view->findChild<QPushButton *>(u"sales-edit-listing"_s);
    EXPECT_EQ(edit->text(), u"Set Listing Details"_s);
    edit->click();
    SalesEditor *editor = f.editor();
    ASSERT_TRUE(editor);
    auto *save = editor->findChild<QPushButton *>(u"sales-editor-save"_s);
    EXPECT_EQ(save->text(), u"Save Listing"_s);
    EXPECT_TRUE(save->isEnabled()); // an empty asking price is allowed
    save->click();
    f.h.waitForChange();
    // Saving creates a listing whose asking price has no value, which is not the same as a price
    // of 0.
    ASSERT_TRUE(f.model().records().first().saleListing());
    EXPECT_FALSE(f.model().records().first().saleListing()->askingPrice);

    // First a refusal, which must leave the listing as it is, then the same click with consent.
    f.answer.answer = false;
    f.view->findChild<QPushButton *>(u"sales-remove-listing"_s)->click();
    f.h.waitForChange();
    EXPECT_TRUE(f.model().records().first().saleListing());
    f.answer.answer = true;
    f.view->findChild<QPushButton *>(u"sales-remove-listing"_s)->click();
    f.h.waitForChange();
    EXPECT_FALSE(f.model().records().first().saleListing());
    // The copy was on the list through its tag before it had a listing, so an empty list shows
    // that the removal ends the effect of the tag too.
    EXPECT_TRUE(f.view->items().isEmpty());
}

TEST(SalesNetProceeds, SumsPerCurrencyOrConvertsWithExclusions)
{
    SalesFixture f({});
    ASSERT_TRUE(f.ok);
    CurrencyConversion &conversion = f.model().currencyConversion();
    SalesNetProceeds view(conversion);
    // Net is price less fees: USD 20 - 2 plus 10 - 1 makes 27, and EUR 30 - 5 makes 25.
    const QList<SoldRecord> sales = { saleOf(makeRecord(1, u"A"_s), 20, 2, u"USD"_s),
        saleOf(makeRecord(2, u"B"_s), 10, 1, u"USD"_s), saleOf(makeRecord(3, u"C"_s), 30, 5, u"EUR"_s) };

    // Without conversion each currency gets a label of its own, named after its code.
    conversion.setEnabled(false);
    view.setSales(sales);
    EXPECT_EQ(labelText(&view, u"net-proceeds-count"_s), u"Net proceeds \u00B7 3 shown sales"_s);
    auto *eur = view.findChild<QLabel *>(u"net-proceeds-EUR"_s);
    auto *usd = view.findChild<QLabel *>(u"net-proceeds-USD"_s);
    ASSERT_TRUE(eur && usd);
    EXPECT_TRUE(eur->text().contains(u"25"_s)) << eur->text().toStdString();
    EXPECT_TRUE(usd->text().contains(u"27"_s)) << usd->text().toStdString();

    // Conversion on with no rates: the EUR sale counts, the USD ones are left out.
    conversion.setCurrency(u"EUR"_s);
    // The target is EUR, so the EUR sale needs no rate. The two USD sales have none and are
    // reported as excluded, which makes the total a partial one.
    conversion.setEnabled(true);
    view.refreshView();
    EXPECT_EQ(labelText(&view, u"net-proceeds-heading"_s), u"Partial total (EUR)"_s);
    EXPECT_EQ(labelText(&view, u"net-proceeds-excluded"_s), u"2 excluded (no usable rate or amount)"_s);
    EXPECT_TRUE(view.findChild<QWidget *>(u"net-proceeds-rate-status"_s));

    // Only the EUR sale is left. Nothing is excluded any more, so the heading changes and the
    // labels about exclusions and rates must be gone, not just empty.
    view.setSales({ sales.last() });
    EXPECT_EQ(labelText(&view, u"net-proceeds-heading"_s), u"Total (EUR)"_s);
    EXPECT_FALSE(view.findChild<QLabel *>(u"net-proceeds-excluded"_s));
    EXPECT_FALSE(view.findChild<QWidget *>(u"net-proceeds-rate-status"_s));
}

TEST(SaleAdvertisementView, ExportsOneFolderAndKeepsTemplatesSafe)
{
    ViewFixture f({ listedRecord(1, u"Kind of Blue"_s, u"Miles Davis"_s, listing(40)),
        listedRecord(2, u"Blue Train"_s, u"John Coltrane"_s, listing(30)) });
    ASSERT_TRUE(f.ok);
    const auto advertisement = SaleAdvertisement::make(f.model().records());
    ASSERT_TRUE(advertisement);
    SaleAdvertisementView sheet(f.model(), *advertisement);
    EXPECT_EQ(sheet.workingTemplate().name, u"Standard"_s);
    EXPECT_FALSE(sheet.problem());

    // Templates: first save, then a second sheet's stale save is refused once.
    sheet.saveTemplate(false);
    EXPECT_EQ(sheet.status(), u"Template saved on this computer."_s);
    // Opened after the first save, so it starts from the stored template and has the same id.
    SaleAdvertisementView other(f.model(), *advertisement);
    EXPECT_EQ(other.workingTemplate().id, sheet.workingTemplate().id);
    // Both sheets leave the stored template, so the next save of each one adds a new template
    // instead of replacing that one.
    other.chooseTemplate(std::nullopt);
    sheet.chooseTemplate(std::nullopt);
    auto *name = sheet.findChild<QLineEdit *>(u"sale-ad-template-name"_s);
    name->setText(u"Fair"_s);
    // setText does not emit textEdited, which Qt reserves for input by the user, so the signal is
    // sent by hand for the sheet to take over the name.
    Q_EMIT name->textEdited(name->text());
    sheet.saveTemplate(false);
    // The sheet still has the list from before "Fair" was added, so its first save is refused.
    // That refusal also brings its list up to date, and the second save gets past this check and
    // fails on the name instead.
    other.saveTemplate(false);
    EXPECT_EQ(other.error(), u"Saved templates changed. Review the templates menu before saving again."_s);
    other.saveTemplate(false); // a new "Standard" next to the saved one of the same name
    EXPECT_EQ(other.error(), errorDescription(SaleAdError::duplicateTemplateName));
    // The two are "Standard" and "Fair"; neither refused save added anything.
    EXPECT_EQ(other.templates().items.size(), 2);

    // Export into a chosen folder: exactly one visible folder, nothing hidden.
    QTemporaryDir dir;
    QString revealed;
    // The chooser and the reveal callback stand in for the folder dialog and the file manager, so
    // the export runs without a user.
    sheet.setFolderChooser([&] { return std::optional<QString>(dir.path()); });
    sheet.setReveal([&](const QString &folder) { revealed = folder; });
    sheet.exportFolder();
    // The export goes on after exportFolder has returned, so the result may be read only when
    // isExporting turns false.
    EXPECT_TRUE(sheet.isExporting());
    spinUntil([&] { return !sheet.isExporting(); });
    EXPECT_EQ(sheet.status(), u"Exported 2 copies. Sales are unchanged."_s);
    // Hidden entries are listed too, so a working folder left behind would raise the count above
    // 1.
    const QStringList entries = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries.first().startsWith(u"Sleevebox Sale "_s));
    EXPECT_EQ(revealed, dir.filePath(entries.first()));

    // A copy changed elsewhere blocks copying and exporting.
    ASSERT_TRUE(f.run([&](auto done) { f.sales().saveListing(listing(20), f.model().records().first(), done); }));
    EXPECT_EQ(sheet.problem(), errorDescription(SaleAdError::changed));
}
