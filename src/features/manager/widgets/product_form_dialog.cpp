/*
 * Builds and runs the dialog in which a product is created or edited, together with its extra
 * barcodes. Input comes from the keyboard, the phone connection, the camera or a stored product,
 * and stays in the widgets until save() has run its checks and buildProduct() turns it into a
 * Product. The product itself is not stored here: save() fills result_ and accepts, and openOver()
 * hands that result to its callback. Extra barcodes follow two paths: for a new product they wait
 * in pending_ and travel with the result, while for an existing one they are written to the
 * repository at once, so cancelling the form does not undo them.
 */
#include "features/manager/widgets/product_form_dialog.h"

#include "core/labels/barcode_generator_type.h"
#include "core/phone_link/barcode_tcp_service.h"
#include "core/utils/clock.h"
#include "core/utils/decimal.h"
#include "core/utils/ean13.h"
#include "core/utils/errors.h"
#include "core/utils/formatters.h"
#include "core/utils/validators.h"
#include "features/manager/tabs/barcode_generator_panel.h"
#include "features/manager/widgets/extra_barcode_dialog.h"
#include "features/manager/widgets/number_field_filter.h"
#include "shared/widgets/qr_scan_modal.h"
#include "shared/theme/icons.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/confirm_dialog.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/scan_enter_guard.h"
#include "shared/widgets/tap_outside_barrier.h"
#include "shared/widgets/wheel_guard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrova {

namespace {

// Rates are fractions, and the combo carries them as item data: choosing "19 %" puts 0.19 in
// taxValue_.
const QList<std::pair<double, QString>> kTaxRates{
    {0.0, QStringLiteral("0 %")}, {0.09, QStringLiteral("9 %")}, {0.19, QStringLiteral("19 %")}};
// The first text of each pair is the value kept in the product and matched by findData() in
// setUnit(); the second is only what the list shows. Changing a first text would leave products
// already holding the old one without a selected entry.
const QList<std::pair<QString, QString>> kUnits{
    {QStringLiteral("pcs"), QStringLiteral("pcs — pièce")},     {QStringLiteral("kg"), QStringLiteral("kg — kilogramme")},
    {QStringLiteral("g"), QStringLiteral("g — gramme")},        {QStringLiteral("L"), QStringLiteral("L — litre")},
    {QStringLiteral("cL"), QStringLiteral("cL — centilitre")},  {QStringLiteral("mL"), QStringLiteral("mL — millilitre")},
    {QStringLiteral("m"), QStringLiteral("m — mètre")},         {QStringLiteral("cm"), QStringLiteral("cm — centimètre")},
};

// Plain text format keeps Qt from reading markup into a caption that happens to contain angle
// brackets.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::scaledFont(12));
    return label;
}

// A field with its caption above and its error line below, in one column.
QWidget* column(QWidget* parent, const QString& label, QWidget* control, const QString& name) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(caption(label, box));
    // The fields are created without a parent, so this is where the control gets its owner and is
    // destroyed with the column.
    control->setParent(box);
    layout->addWidget(control);
    auto* error = new QLabel(box);
    // save() and fieldError() find this label by its name, the field's name followed by "Error".
    // The name passed to column() must therefore be the one save() checks: "titleField" gives
    // "titleFieldError".
    error->setObjectName(name + QStringLiteral("Error"));
    error->setTextFormat(Qt::PlainText);
    error->setFont(theme::scaledFont(11));
    error->setStyleSheet(QStringLiteral("color: #F44336;"));
    error->setWordWrap(true);
    // The line takes no room until a check in save() gives it a message.
    error->hide();
    layout->addWidget(error);
    return box;
}

// The result has no owner yet; the caller must place it in a column or a layout, which gives it a
// parent. The name is what field() searches for.
QLineEdit* lineEdit(const QString& name, const QString& hint = {}) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    return edit;
}

// The input hint only advises on-screen keyboards; the filter is what limits the text. The callers
// ask for 2 decimals for prices and 3 for stock quantities.
void decimalField(QLineEdit* edit, int decimals) {
    edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    number_field::filterAsTyped(edit, [decimals](const QString& t) { return number_field::decimalPrefix(t, decimals); });
}

// Used for the pack and carton quantities, which are whole numbers read back with parseInteger().
void digitsField(QLineEdit* edit) {
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
    number_field::filterAsTyped(edit, &number_field::digitsPrefix);
}

QToolButton* toolButton(const QString& name, const QString& tip, const QIcon& icon, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    return button;
}

// The notice's height is fixed from the longest of its known messages, so a new text shown through
// showMessage() must also join the list in reserveNoticeRoom(), or it may be cut.
const QString kProductLoaded = QStringLiteral("Produit existant chargé — vous modifiez une fiche existante");
const QString kCodeFirst = QStringLiteral("Saisir d'abord un code-barres");

// The whole sheet is rebuilt for each colour because setStyleSheet() replaces the former one,
// padding and rounding included.
QString noticeSheet(const QColor& colour) {
    return QStringLiteral("QLabel { background: %1; color: white; border-radius: 4px; padding: 10px 14px; }").arg(colour.name());
}

// Removes the first "Exception: " wherever it stands in the text, and nothing else; 11 is the
// length of that marker with its space. "Exception: Code pris" becomes "Code pris", and a text
// without the marker comes back unchanged.
QString withoutFirstException(QString text) {
    const qsizetype at = text.indexOf(QLatin1String("Exception: "));
    if (at >= 0) text.remove(at, 11);
    return text;
}

// Empty or unreadable text counts as 0. This lets the hint and the previews work on half-typed
// fields, whereas save() validates the texts themselves before the product is built.
double readOrZero(const QString& text) { return number_field::readDecimal(text).value_or(0); }

// One extra barcode of the list: its label or code, the code, quantity and price below, a red
// delete button; a click elsewhere edits it.
class VariantEntry : public QFrame {
public:
    // The entry works on a copy of what it shows and knows nothing of the list: both actions are
    // callbacks. onEdit is kept for mouseReleaseEvent(), while onDelete moves into the button's
    // connection, which lives as long as the entry.
    VariantEntry(const ProductBarcode& b, std::function<void()> onEdit, std::function<void()> onDelete, QWidget* parent)
        : QFrame(parent), onEdit_(std::move(onEdit)) {
        setObjectName(QStringLiteral("variantEntry"));
        setFrameShape(QFrame::StyledPanel);
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 4, 4, 4);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        // An absent label and an empty one are treated alike: the code then serves as the title,
        // and it also appears in the details line below.
        auto* first = new QLabel(b.label && !b.label->isEmpty() ? *b.label : b.barcode, this);
        first->setObjectName(QStringLiteral("variantTitle"));
        first->setTextFormat(Qt::PlainText);
        first->setFont(theme::scaledFont(13, QFont::DemiBold));
        first->setWordWrap(true);  // a long label goes on to a second line rather than being cut
        QStringList parts{b.barcode, QStringLiteral("Qté ") + number_field::quantityText(b.quantity)};
        // The price part appears only when the extra code has a price of its own. A quantity of 6
        // without one gives the code and "Qté 6"; with an override the amount in DA follows.
        if (b.priceOverride) parts << number_field::decimalText(*b.priceOverride) + QStringLiteral(" DA");
        auto* second = new QLabel(parts.join(QStringLiteral(" · ")), this);
        second->setObjectName(QStringLiteral("variantDetails"));
        second->setTextFormat(Qt::PlainText);
        second->setFont(theme::scaledFont(11));
        second->setWordWrap(true);
        second->setStyleSheet(QStringLiteral("color: #616161;"));
        texts->addWidget(first);
        texts->addWidget(second);
        layout->addLayout(texts, 1);
        auto* remove = toolButton(QStringLiteral("variantDelete"), QStringLiteral("Supprimer"),
                                  icons::make(icons::Icon::Delete, palette::red, 20), this);
        // The button consumes its own clicks, so pressing it does not also reach
        // mouseReleaseEvent() and open the editor.
        connect(remove, &QToolButton::clicked, this, [onDelete = std::move(onDelete)] { onDelete(); });
        layout->addWidget(remove);
    }

protected:
    // Clicks on the two labels pass through to the entry, which makes the whole surface active.
    // The release must still be inside it, so a press dragged away before letting go edits
    // nothing.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onEdit_();
    }

private:
    std::function<void()> onEdit_;
};

} // namespace

// The prefix and nine random digits make twelve, and the check digit completes the thirteen. If
// all nine draws were 0, the weighted sum 6 + 3×1 + 9 = 18 would give check digit 2, hence
// 6190000000002. Nothing here tests whether the code is taken; the callers draw again when it is.
QString ProductFormDialog::makeEan13() {
    QString twelve = QStringLiteral("619");
    QRandomGenerator* random = QRandomGenerator::global();
    for (int i = 0; i < 9; ++i) twelve += QChar(u'0' + random->bounded(10));
    return ean13::withCheckDigit(twelve);
}

ProductFormDialog::ProductFormDialog(const std::optional<Product>& product, QWidget* parent)
    : QDialog(parent), edited_(product) {
    // edited_ is already set at this point, and it decides the titles, the button text, the
    // defaults and where extra codes go. The order below matters: refreshPortionHint() reads
    // fields and the hint label, so filling the form must wait until these exist.
    setObjectName(QStringLiteral("productForm"));
    setWindowTitle(isEditing() ? QStringLiteral("Modifier le produit") : QStringLiteral("Nouveau produit"));
    auto* outer = new QVBoxLayout(this);
    auto* heading = new QLabel(windowTitle(), this);
    heading->setFont(theme::scaledFont(18, QFont::Bold));
    outer->addWidget(heading);
    // The form's own messages stand under its heading: a message along the bottom of the window
    // behind the form would be half hidden by it.
    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("formNotice"));
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    notice_->setStyleSheet(noticeSheet(palette::red));
    // Its room is kept while it is hidden, as tall as the longest message needs: the fields below
    // stay where the pointer aims at them when it comes and goes.
    QSizePolicy keepRoom = notice_->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    notice_->setSizePolicy(keepRoom);
    notice_->hide();
    outer->addWidget(notice_);
    noticeTimer_ = new QTimer(this);
    // A single shot hides the message once; starting the timer again for a new message restarts
    // its full duration.
    noticeTimer_->setSingleShot(true);
    connect(noticeTimer_, &QTimer::timeout, notice_, &QWidget::hide);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    // The horizontal scroll bar is off, so the content gets a fixed width that follows the text
    // scale. openOver() sizes the window from the same contentWidth().
    body->setFixedWidth(contentWidth());
    auto* form = new QVBoxLayout(body);
    form->setContentsMargins(0, 0, 12, 0);
    form->setSpacing(6);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    // Equal stretch gives both columns the same share of the row whatever their captions measure.
    auto pair = [&](QWidget* left, QWidget* right) {
        auto* row = new QHBoxLayout;
        row->addWidget(left, 1);
        row->addWidget(right, 1);
        form->addLayout(row);
    };

    // The code and its four buttons.
    barcode_ = lineEdit(QStringLiteral("barcodeField"));
    // The field and its buttons form one control for column(), so the error line spans the whole
    // row. It is still named after the field inside, as save() expects.
    auto* codeBox = new QWidget;
    auto* codeRow = new QHBoxLayout(codeBox);
    codeRow->setContentsMargins(0, 0, 0, 0);
    codeRow->addWidget(barcode_, 1);
    // Kept as a member because generateBarcode() disables it during the search for a free code.
    generate_ = new QPushButton(icons::make(icons::Icon::Barcode, palette::blue, 20), QString(), codeBox);
    generate_->setObjectName(QStringLiteral("generateEan13Button"));
    generate_->setToolTip(QStringLiteral("Générer EAN-13"));
    codeRow->addWidget(generate_);
    auto* barcodePreview = toolButton(QStringLiteral("barcodePreviewButton"), QStringLiteral("Voir Code-barres"),
                                      icons::make(icons::Icon::Receipt, palette::purple, 20), codeBox);
    auto* qrPreview = toolButton(QStringLiteral("qrPreviewButton"), QStringLiteral("Voir QR Code"),
                                 icons::make(icons::Icon::Grid, palette::purple, 20), codeBox);
    auto* camera = toolButton(QStringLiteral("scanButton"), QStringLiteral("Scanner (caméra)"),
                              icons::make(icons::Icon::QrCode, palette::blue, 20), codeBox);
    codeRow->addWidget(barcodePreview);
    codeRow->addWidget(qrPreview);
    codeRow->addWidget(camera);
    form->addWidget(column(body, QStringLiteral("Code-barres *"), codeBox, QStringLiteral("barcodeField")));
    connect(generate_, &QPushButton::clicked, this, &ProductFormDialog::generateBarcode);
    connect(barcodePreview, &QToolButton::clicked, this, [this] { showBarcodePreview(); });
    connect(qrPreview, &QToolButton::clicked, this, [this] { showQrPreview(); });
    // The camera window answers through a callback that may run after this form is gone; the
    // guarded pointer turns a late scan into nothing instead of a call on a destroyed form.
    QPointer<ProductFormDialog> self(this);
    connect(camera, &QToolButton::clicked, this, [this, self] {
        showQrScanModal(this, [self](const QString& code) {
            if (self && !code.isEmpty()) self->handleScannedValue(code);
        });
    });

    title_ = lineEdit(QStringLiteral("titleField"));
    form->addWidget(column(body, QStringLiteral("Désignation *"), title_, QStringLiteral("titleField")));

    purchase_ = lineEdit(QStringLiteral("purchasePriceField"));
    retail_ = lineEdit(QStringLiteral("retailPriceField"));
    decimalField(purchase_, 2);
    decimalField(retail_, 2);
    pair(column(body, QStringLiteral("Prix achat *"), purchase_, QStringLiteral("purchasePriceField")),
         column(body, QStringLiteral("Prix vente *"), retail_, QStringLiteral("retailPriceField")));

    tax_ = new QComboBox;
    tax_->setObjectName(QStringLiteral("taxChoice"));
    for (const auto& [rate, text] : kTaxRates) tax_->addItem(text, rate);
    unit_ = new QComboBox;
    unit_->setObjectName(QStringLiteral("unitChoice"));
    for (const auto& [value, text] : kUnits) unit_->addItem(text, value);
    // The activated signal comes from the user's choice only, not from setCurrentIndex(). A
    // product whose rate is not in the list, say 0.07, thus shows no selection yet keeps 0.07 in
    // taxValue_ until someone picks another.
    connect(tax_, &QComboBox::activated, this, [this](int i) { taxValue_ = tax_->itemData(i).toDouble(); });
    connect(unit_, &QComboBox::activated, this, [this](int i) {
        // The unit decides whether the portion hint applies, so it must be stored before the hint
        // is recomputed.
        unitValue_ = unit_->itemData(i).toString();
        refreshPortionHint();
    });
    pair(column(body, QStringLiteral("Taux TVA"), tax_, QStringLiteral("taxChoice")),
         column(body, QStringLiteral("Unité"), unit_, QStringLiteral("unitChoice")));

    stock_ = lineEdit(QStringLiteral("stockField"), QStringLiteral("ex: 1.5"));
    minStock_ = lineEdit(QStringLiteral("minStockField"), QStringLiteral("ex: 0.5"));
    decimalField(stock_, 3);
    decimalField(minStock_, 3);
    pair(column(body, QStringLiteral("Stock initial"), stock_, QStringLiteral("stockField")),
         column(body, QStringLiteral("Stock minimum"), minStock_, QStringLiteral("minStockField")));

    portionHint_ = new QLabel(body);
    portionHint_->setObjectName(QStringLiteral("portionHint"));
    portionHint_->setTextFormat(Qt::PlainText);
    portionHint_->setStyleSheet(QStringLiteral(
        "QLabel { background: #FFF3E0; border: 1px solid #FFB74D; border-radius: 6px; padding: 6px; color: #E65100; }"));
    form->addWidget(portionHint_);

    category_ = lineEdit(QStringLiteral("categoryField"));
    form->addWidget(column(body, QStringLiteral("Catégorie"), category_, QStringLiteral("categoryField")));

    auto* units = new QLabel(QStringLiteral("Unités de vente"), body);
    units->setFont(theme::scaledFont(14, QFont::Bold));
    form->addSpacing(6);
    form->addWidget(units);
    auto* line = new QFrame(body);
    line->setFrameShape(QFrame::HLine);
    form->addWidget(line);

    // Builds one optional selling unit and writes its widgets into the members passed by
    // reference. The prefix makes the object names: "pack" gives packBox, packNameField,
    // packQtyField and packPriceField, and save() relies on the last two for its error lines.
    auto sellingUnit = [&](const QString& boxText, const QString& prefix, const QString& nameLabel, const QString& nameHint,
                           const QString& qtyLabel, const QString& priceLabel, QCheckBox*& box, QWidget*& row,
                           QLineEdit*& name, QLineEdit*& qty, QLineEdit*& price) {
        box = new QCheckBox(boxText, body);
        box->setObjectName(prefix + QStringLiteral("Box"));
        form->addWidget(box);
        row = new QWidget(body);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        name = lineEdit(prefix + QStringLiteral("NameField"), nameHint);
        qty = lineEdit(prefix + QStringLiteral("QtyField"));
        price = lineEdit(prefix + QStringLiteral("PriceField"));
        digitsField(qty);
        decimalField(price, 2);
        layout->addWidget(column(row, nameLabel, name, name->objectName()), 3);
        layout->addWidget(column(row, qtyLabel, qty, qty->objectName()), 2);
        layout->addWidget(column(row, priceLabel, price, price->objectName()), 3);
        form->addWidget(row);
        // An unticked box emits no toggled signal when it is set to unticked again, so the row
        // must be hidden explicitly here; from then on it follows the box, also when
        // prefillFromProduct() ticks it.
        row->hide();
        connect(box, &QCheckBox::toggled, row, &QWidget::setVisible);
    };
    sellingUnit(QStringLiteral("Activer la vente en Pack"), QStringLiteral("pack"), QStringLiteral("Nom du pack"),
                QStringLiteral("ex: Pack de 6"), QStringLiteral("Qté/pack *"), QStringLiteral("Prix pack (auto si vide)"),
                packBox_, packRow_, packName_, packQty_, packPrice_);
    sellingUnit(QStringLiteral("Activer la vente en Carton"), QStringLiteral("carton"), QStringLiteral("Nom du carton"),
                QStringLiteral("ex: Carton"), QStringLiteral("Packs/carton *"), QStringLiteral("Prix carton (auto si vide)"),
                cartonBox_, cartonRow_, cartonName_, cartonQty_, cartonPrice_);

    // The extra barcodes.
    auto* line2 = new QFrame(body);
    line2->setFrameShape(QFrame::HLine);
    form->addSpacing(6);
    form->addWidget(line2);
    auto* variantsHeading = new QLabel(QStringLiteral("Codes-barres associés (variantes)"), body);
    variantsHeading->setFont(theme::scaledFont(14, QFont::Bold));
    form->addWidget(variantsHeading);
    auto* variantButtons = new QHBoxLayout;
    auto* generateVariant = new QPushButton(QStringLiteral("Générer un nouveau code"), body);
    generateVariant->setObjectName(QStringLiteral("generateVariantButton"));
    auto* addVariant = new QPushButton(QStringLiteral("Ajouter un code associé"), body);
    addVariant->setObjectName(QStringLiteral("addVariantButton"));
    connect(generateVariant, &QPushButton::clicked, this, &ProductFormDialog::generateVariantBarcode);
    connect(addVariant, &QPushButton::clicked, this, [this] { openVariantDialog(); });
    variantButtons->addWidget(generateVariant, 1);
    variantButtons->addWidget(addVariant, 1);
    form->addLayout(variantButtons);
    // Left empty here: refreshVariants() fills it, and can rebuild it without touching the rest of
    // the form.
    variantList_ = new QVBoxLayout;
    variantList_->setSpacing(4);
    form->addLayout(variantList_);
    form->addStretch();

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* save = new QPushButton(isEditing() ? QStringLiteral("Enregistrer") : QStringLiteral("Créer"), this);
    save->setObjectName(QStringLiteral("saveButton"));
    // As the default button, it is pressed by Enter from a text field of the dialog.
    save->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The explicit "this->" is needed because the local button named save hides the method.
    connect(save, &QPushButton::clicked, this, [this] { this->save(); });
    actions->addWidget(cancel);
    actions->addWidget(save);
    outer->addLayout(actions);

    // textChanged also fires for texts set by code, so loading a product or a scanned map
    // refreshes the hint just as typing does.
    for (QLineEdit* edit : {stock_, packQty_, purchase_})
        connect(edit, &QLineEdit::textChanged, this, [this] { refreshPortionHint(); });

    // Both branches must set the rate and the unit through their setters, because buildProduct()
    // reads taxValue_ and unitValue_ and not the combos.
    if (edited_) {
        prefillFromProduct(*edited_);
    } else {
        stock_->setText(QStringLiteral("0"));
        minStock_->setText(QStringLiteral("5"));
        // These defaults sit in rows that are hidden until their box is ticked, but buildProduct()
        // reads them regardless: a new product left as it is carries a pack quantity of 6 and a
        // carton quantity of 4 with both units disabled.
        packName_->setText(QStringLiteral("Pack"));
        packQty_->setText(QStringLiteral("6"));
        cartonName_->setText(QStringLiteral("Carton"));
        cartonQty_->setText(QStringLiteral("4"));
        setTaxRate(0);
        setUnit(QStringLiteral("pcs"));
    }
    refreshPortionHint();
    // Loading comes before drawing, since refreshVariants() only shows what stored_ or pending_
    // already holds.
    loadVariants();
    refreshVariants();
    // A new product starts with its code: the keyboard, and so the first scan, is there.
    if (!isEditing()) barcode_->setFocus(Qt::OtherFocusReason);

    // Each code the phone sends reaches the form as well as the till; the connection ends with the form.
    connect(&BarcodeTcpService::instance(), &BarcodeTcpService::barcodeStream, this,
            [this](const QString& code) { handleScannedValue(code); });
    // The form scrolls: the wheel over the tax rate or the unit scrolls it unless the list holds
    // the keyboard, instead of changing the rate unseen.
    WheelGuard::guardChildren(body);
    // A second scan lands in the title, then in the prices: only the code field keeps a scan.
    ScanEnterGuard::install(this, {barcode_}, [this](QWidget*) {
        showMessage(kScanGoesToCode, palette::red, 4000);
    });
    // Applied last, when the widgets exist; refreshVariants() applies it again after replacing its
    // entries.
    reading_order::apply(this);
}

// Opens the form without blocking and returns it at once. The outcome arrives later through done:
// the result after a successful save, or an empty optional when the form was closed in another
// way.
ProductFormDialog* ProductFormDialog::openOver(QWidget* over, const std::optional<Product>& product,
                                               std::function<void(std::optional<ProductFormResult>)> done) {
    auto* dialog = new ProductFormDialog(product, over);
    // Without a window to stand over, a 1366 × 768 screen is assumed. The height is then min(720,
    // 768 − 60) = 708, which keeps the buttons on a small screen while the fields scroll.
    const QRect screen = over && over->screen() ? over->screen()->availableGeometry() : QRect(0, 0, 1366, 768);
    dialog->resize(std::min(contentWidth() + 60, screen.width() - 40), std::min(720, screen.height() - 60));
    // The lambda reads result() from the dialog, so it must run while the dialog is still alive;
    // save() fills the result before accepting for the same reason.
    auto finish = [done = std::move(done), dialog](int result) {
        if (done) done(result == QDialog::Accepted ? dialog->result() : std::nullopt);
    };
    if (over) {
        TapOutsideBarrier::open(dialog, over, true, std::move(finish));
    } else {
        // With no barrier around it, the dialog has to see to its own deletion on closing and
        // report through its finished signal.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QDialog::finished, dialog, std::move(finish));
        dialog->open();
    }
    return dialog;
}

QLineEdit* ProductFormDialog::field(const char* name) const { return findChild<QLineEdit*>(QString::fromLatin1(name)); }

// isHidden() tells whether the label itself was hidden, so the answer is right even while the form
// is not on screen; isVisible() would then be false for a real error too. A hidden label counts as
// no error, and an unknown name gives an empty text.
QString ProductFormDialog::fieldError(const char* name) const {
    auto* label = findChild<QLabel*>(QString::fromLatin1(name) + QStringLiteral("Error"));
    return label && !label->isHidden() ? label->text() : QString();
}

void ProductFormDialog::setTaxRate(double rate) {
    // The exact rate is kept first and the combo follows as a mere display. With a rate that is
    // not listed, the index stays -1 and the combo shows nothing, but the value is not lost.
    taxValue_ = rate;
    int index = -1;
    // qFuzzyCompare() does not work against zero, so 1 is added to both sides: the rate 0 is
    // compared as 1 with 1, and 0.19 as 1.19 with 1.19.
    for (int i = 0; i < kTaxRates.size(); ++i)
        if (qFuzzyCompare(1 + kTaxRates[i].first, 1 + rate)) index = i;
    tax_->setCurrentIndex(index);
}

// As with the rate, a unit missing from the list leaves the combo without a selection while
// unitValue_ keeps it for buildProduct().
void ProductFormDialog::setUnit(const QString& unit) {
    unitValue_ = unit;
    unit_->setCurrentIndex(unit_->findData(unit));
    refreshPortionHint();
}

QString ProductFormDialog::portionHintText() const { return portionHint_->isHidden() ? QString() : portionHint_->text(); }

// Works from the fields as they stand, at each change. The pack quantity serves as the size of a
// portion: a stock of 12, a pack quantity of 4 and a purchase price of 100 give 12 / 4 = 3
// portions and a stock value of 100 × 12 / 4 = 300.
void ProductFormDialog::refreshPortionHint() {
    const double s = readOrZero(stock_->text());
    const qint64 n = parseInteger(packQty_->text()).value_or(0);
    const double p = readOrZero(purchase_->text());
    // Requiring n to be at least 1 also protects the divisions below, since an empty or unreadable
    // quantity is read as 0.
    const bool shown = Product::portionUnits().contains(unitValue_) && n >= 1;
    portionHint_->setVisible(shown);
    if (!shown) return;
    portionHint_->setText(QStringLiteral("= %1 portions disponibles\nValeur stock corrigée : %2")
                              .arg(decimalText(s / double(n), 1), formatters::formatCurrency(p * s / double(n), QStringLiteral("DA"))));
}

// Overwrites the fields with the product's values but leaves edited_, pending_ and stored_ alone.
// The rate and the unit go through their setters so that the kept values and the combos stay in
// step.
void ProductFormDialog::prefillFromProduct(const Product& p) {
    barcode_->setText(p.barcode);
    title_->setText(p.title);
    purchase_->setText(number_field::decimalText(p.purchasePrice));
    retail_->setText(number_field::decimalText(p.retailPrice));
    stock_->setText(number_field::quantityText(p.stockQty));
    minStock_->setText(number_field::quantityText(p.minStock));
    category_->setText(p.category.value_or(QString()));
    setTaxRate(p.taxRate);
    setUnit(p.unit);
    // Ticking the box also reveals its row through the toggled connection, so the visible fields
    // match the product.
    packBox_->setChecked(p.packEnabled);
    packName_->setText(p.packName);
    packQty_->setText(QString::number(p.packQuantity));
    // No price of its own is shown as an empty field, which buildProduct() turns back into an
    // absent price; writing 0 here would turn "automatic" into a real price of 0.
    packPrice_->setText(p.packPrice ? number_field::decimalText(*p.packPrice) : QString());
    cartonBox_->setChecked(p.cartonEnabled);
    cartonName_->setText(p.cartonName);
    cartonQty_->setText(QString::number(p.cartonQuantity));
    cartonPrice_->setText(p.cartonPrice ? number_field::decimalText(*p.cartonPrice) : QString());
}

// Fills the form from a scanned object. Keys that are absent or null leave their field as it is,
// so a partial map completes what was typed. The texts are set before the rate is checked, and a
// throw therefore leaves them filled and the unit untouched.
void ProductFormDialog::prefillFromMap(const QVariantMap& map) {
    auto text = [&](const char* key, QLineEdit* edit) {
        const QVariant v = map.value(QLatin1String(key));
        if (v.isNull() || !v.isValid()) return;
        edit->setText(v.toString());
    };
    text("barcode", barcode_);
    text("title", title_);
    text("purchase_price", purchase_);
    text("retail_price", retail_);
    text("stock_qty", stock_);
    text("min_stock", minStock_);
    text("category", category_);
    const QVariant tax = map.value(QStringLiteral("tax_rate"));
    if (tax.isValid() && !tax.isNull()) {
        const auto kind = tax.typeId();
        if (kind != QMetaType::Double && kind != QMetaType::LongLong && kind != QMetaType::Int)
            throw RuleViolation(QStringLiteral("tax_rate n'est pas un nombre"));
        setTaxRate(tax.toDouble());
    }
    const QVariant unit = map.value(QStringLiteral("unit"));
    if (unit.isValid() && !unit.isNull()) setUnit(unit.toString());
}

// Sorts a scan in this order: a JSON object fills the fields, a known main code loads its product,
// other digits go to the code field and any other text goes to the title. A hidden form ignores
// scans, because the phone's signal stays connected as long as the form exists.
void ProductFormDialog::handleScannedValue(const QString& text) {
    if (text.isEmpty() || !isVisible()) return;
    // The test is on the exact first characters, so a text with a space after the brace, or with
    // another key first, is handled as a plain code. Text that starts right but does not parse
    // into an object falls through in the same way.
    if (text.startsWith(QLatin1String("{\"id\":")) || text.startsWith(QLatin1String("{\"barcode\":"))) {
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (doc.isObject()) {
            try {
                prefillFromMap(doc.object().toVariantMap());
                return;
            } catch (const std::exception&) {
                // A bad tax rate: the fields already filled keep their text; the text is then a code.
            }
        }
    }
    QPointer<ProductFormDialog> self(this);
    std::optional<Product> found;
    try {
        found = repository_.findByBarcode(text);
    } catch (const std::exception& e) {
        // When the lookup fails, the scan is dropped and the fields keep their text: without an
        // answer from the store, the code cannot be told from a known one.
        qInfo().noquote() << "[ProductForm] scan lookup error: " + errorText(e);
        return;
    }
    // Checked again after the lookup, before any widget is touched, in case the form was closed or
    // destroyed meanwhile.
    if (!self || !isVisible()) return;
    if (!found) {
        // A code of digits alone, such as 6190000000002, is normalised and placed in the code
        // field; a text such as "Savon 200 g" becomes the title.
        static const QRegularExpression digits(QStringLiteral("^\\d+$"));
        if (digits.match(text).hasMatch())
            barcode_->setText(ProductRepository::normalizeBarcode(text));
        else
            title_->setText(text);
        return;
    }
    prefillFromProduct(*found);
    showMessage(kProductLoaded, palette::blue, 3000);
}

// Scaled with the text, so that captions and fields keep their proportions when the user enlarges
// the font.
int ProductFormDialog::contentWidth() { return theme::scaledPixels(kContentWidth); }

// Puts each known message in the label in turn to measure its wrapped height at the current width,
// then restores the text that was there. The tallest becomes the fixed height, so the fields below
// do not move when messages come and go.
void ProductFormDialog::reserveNoticeRoom() {
    // The font and style sheet must be applied before measuring, or the padding would be missing
    // from the heights.
    notice_->ensurePolished();
    const QString shown = notice_->text();
    int tallest = 0;
    for (const QString& text : {kScanGoesToCode, kProductLoaded, kCodeFirst}) {
        notice_->setText(text);
        tallest = std::max(tallest, notice_->heightForWidth(notice_->width()));
    }
    notice_->setText(shown);
    notice_->setFixedHeight(tallest);
}

// How the messages wrap depends on the width, which is known only once the dialog is laid out, so
// the room is measured again at each resize.
void ProductFormDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    reserveNoticeRoom();
}

QString ProductFormDialog::notice() const { return notice_->isHidden() ? QString() : notice_->text(); }

// A new message replaces the current one at once and restarts the timer, so the time left for the
// former message does not cut it short.
void ProductFormDialog::showMessage(const QString& text, const QColor& colour, int durationMs) {
    notice_->setText(text);
    notice_->setStyleSheet(noticeSheet(colour));
    notice_->show();
    noticeTimer_->start(durationMs);
}

void ProductFormDialog::generateBarcode() {
    // The flag refuses a second run while one is under way, whichever way it was started;
    // disabling the button only covers clicks.
    if (generating_) return;
    generating_ = true;
    generate_->setEnabled(false);
    QPointer<ProductFormDialog> self(this);
    try {
        QString code;
        // The number of draws is bounded so that the search always ends. Only main codes are
        // looked at here; a clash with an extra code is found by mainCodeClash() when saving.
        for (int draw = 0; draw < kMaxDraws; ++draw) {
            code = makeEan13();
            if (!repository_.findByBarcode(code)) break;
        }
        if (self) barcode_->setText(code);
    } catch (const std::exception& e) {
        qInfo().noquote() << "[ProductForm] generate error: " + errorText(e);
    }
    // Reached after a failure as well, so the button comes back and the code field keeps its
    // former text.
    if (!self) return;
    generating_ = false;
    generate_->setEnabled(true);
}

// The till looks a code up among main codes first: a main code equal to an extra code would sell
// the product it names instead of the pack of the other, and the other way round.
validators::Message ProductFormDialog::mainCodeClash() {
    try {
        // Only a hit on an extra code is a clash here. A hit on a main code passes, which is also
        // what happens when an edited product finds itself under its unchanged code.
        const std::optional<ProductWithVariant> found = repository_.findByBarcodeOrVariant(barcode_->text());
        if (found && found->isVariant)
            return QStringLiteral("Code-barres déjà utilisé comme code associé du produit « %1 »").arg(found->product.title);
    } catch (const std::exception& e) {
        // A failed lookup is logged and counts as no clash, so it does not block saving by itself.
        qInfo().noquote() << "[ProductForm] code lookup error: " + errorText(e);
    }
    return std::nullopt;
}

std::optional<QString> ProductFormDialog::extraCodeClash(const QString& code, std::optional<qint64> editedVariantId) {
    // Any holder of the code refuses it, even the product being edited through its own main code.
    // The one exception is the extra code under edition: if row 7 is edited and keeps its code,
    // the lookup finds row 7 itself and lets it pass. Exceptions are left to takeVariant(), which
    // turns them into a message.
    const std::optional<ProductWithVariant> found = repository_.findByBarcodeOrVariant(code);
    if (found && !(found->isVariant && editedVariantId && found->variant && found->variant->id == editedVariantId))
        return QStringLiteral("Code déjà utilisé par le produit « %1 »").arg(found->product.title);
    // An extra code whose product is gone holds its code all the same.
    if (!found && repository_.barcodeExists(code, editedVariantId)) return QStringLiteral("Code déjà utilisé");
    return std::nullopt;
}

// Pending codes are compared as stored (normalised), also against the main code typed in the form,
// which the store would refuse at the end anyway.
bool ProductFormDialog::pendingHasCode(const QString& code, int exceptIndex) const {
    const QString normal = ProductRepository::normalizeBarcode(code);
    // The empty check keeps an empty code from matching a main code field that has not been filled
    // in yet.
    if (!normal.isEmpty() && normal == ProductRepository::normalizeBarcode(barcode_->text())) return true;
    // exceptIndex skips the entry being edited, so it can keep its own code; -1 matches no index
    // and compares with all entries.
    for (int i = 0; i < pending_.size(); ++i)
        if (i != exceptIndex && ProductRepository::normalizeBarcode(pending_[i].barcode) == normal) return true;
    return false;
}

// Called when the extra barcode dialog is confirmed. An empty optional means the entry was taken,
// and a text is the reason for refusing it. A new product changes pending_ only, while an existing
// one is written to the repository straight away.
std::optional<QString> ProductFormDialog::takeVariant(const std::optional<ProductBarcode>& existing, int pendingIndex,
                                                      const QString& code, const std::optional<QString>& label,
                                                      double quantity, std::optional<double> price) {
    try {
        if (!isEditing()) {
            // The store's holder is named first: it is what the manager must go and look at.
            if (auto refusal = extraCodeClash(code, std::nullopt)) return refusal;
            if (pendingHasCode(code, pendingIndex)) return QStringLiteral("Code déjà utilisé");
            ProductBarcode entry;
            // The product has no id before it is stored, so -1 stands in its place.
            entry.productId = -1;
            entry.barcode = code;
            entry.label = label;
            entry.quantity = quantity;
            entry.priceOverride = price;
            // Editing a pending entry keeps its creation time; a new one gets the present.
            entry.createdAt = pendingIndex >= 0 && pendingIndex < pending_.size() ? pending_[pendingIndex].createdAt : nowIso();
            // An index that no longer points into the list adds the entry at the end instead of
            // writing outside it.
            if (pendingIndex >= 0 && pendingIndex < pending_.size())
                pending_[pendingIndex] = entry;
            else
                pending_.append(entry);
            // Pending entries are redrawn here. Stored ones are reloaded by the callback in
            // openVariantDialog(), because the list must then be read back from the repository.
            refreshVariants();
            return std::nullopt;
        }
        if (auto refusal = extraCodeClash(code, existing ? existing->id : std::nullopt)) return refusal;
        if (existing && existing->id) {
            // Starting from a copy keeps the id, the product and the creation time, so the update
            // touches the same row and only the four edited values change.
            ProductBarcode row = *existing;
            row.barcode = code;
            row.label = label;
            row.quantity = quantity;
            row.priceOverride = price;
            repository_.updateBarcode(row);
        } else {
            ProductBarcode row;
            row.productId = edited_->id.value_or(-1);
            row.barcode = code;
            row.label = label;
            row.quantity = quantity;
            row.priceOverride = price;
            row.createdAt = nowIso();
            repository_.addBarcode(row);
        }
        return std::nullopt;
    } catch (const std::exception& e) {
        // A failure becomes the refusal text, without its technical prefix, so that the manager
        // can read it in the dialog.
        return withoutFirstException(errorText(e));
    }
}

// Without an existing entry it adds one; with one it edits it, and pendingIndex tells its place in
// pending_, or is -1 for a stored row. Both are captured by value because the dialog outlives this
// call.
QDialog* ProductFormDialog::openVariantDialog(const std::optional<ProductBarcode>& existing, int pendingIndex) {
    QPointer<ProductFormDialog> self(this);
    auto confirm = [self, existing, pendingIndex](const ExtraBarcodeDialog::Entry& e) -> std::optional<QString> {
        if (!self) return QStringLiteral("Erreur");
        return self->takeVariant(existing, pendingIndex, e.code, e.label, e.quantity, e.priceOverride);
    };
    // The price is read from the field as it stands now, so a change not yet saved is already
    // passed on to the dialog.
    const double retail = readOrZero(retail_->text());
    return ExtraBarcodeDialog::openOver(this, existing, retail, confirm, [self](bool taken) {
        // Only stored codes need this: pending ones were redrawn by takeVariant() when they were
        // accepted.
        if (self && taken && self->isEditing()) {
            self->loadVariants();
            self->refreshVariants();
        }
    });
}

// Adds an extra code in one step, with quantity 1, no label and no price of its own; a click on
// the entry then lets the manager complete it.
void ProductFormDialog::generateVariantBarcode() {
    try {
        QString code;
        for (int draw = 0; draw < kMaxDraws; ++draw) {
            code = makeEan13();
            // The store knows neither the pending codes nor the main code just typed, so both must
            // be compared as well.
            if (!repository_.barcodeExists(code) && !pendingHasCode(code, -1)) break;
        }
        ProductBarcode entry;
        entry.barcode = code;
        entry.quantity = 1;
        entry.createdAt = nowIso();
        if (!isEditing()) {
            entry.productId = -1;
            pending_.append(entry);
        } else {
            entry.productId = edited_->id.value_or(-1);
            repository_.addBarcode(entry);
            // Reading the list back gives the new entry the id assigned by the store, which
            // editing and deleting it depend on.
            loadVariants();
        }
        refreshVariants();
    } catch (const std::exception& e) {
        qInfo().noquote() << "[ProductForm] generate variant error: " + errorText(e);
    }
}

void ProductFormDialog::deletePendingVariant(int index) {
    // The deletion is delayed by a timer, so the list may have become shorter since the click; an
    // index that no longer exists is ignored.
    if (index < 0 || index >= pending_.size()) return;
    pending_.removeAt(index);
    refreshVariants();
}

void ProductFormDialog::deleteStoredVariant(const ProductBarcode& barcode) {
    QPointer<ProductFormDialog> self(this);
    // The question names the entry as the list does: by its label, or by its code when the label
    // is absent or empty.
    const QString name = barcode.label && !barcode.label->isEmpty() ? *barcode.label : barcode.barcode;
    ConfirmDialog::ask(this, QStringLiteral("Supprimer ce code associé ?"), name, QStringLiteral("Non"),
                       QStringLiteral("Oui, supprimer"), [self, barcode](bool yes) {
                           // The answer comes after this method has returned, hence the guarded
                           // pointer and the copy of the barcode. A row without an id cannot be
                           // deleted and is left alone.
                           if (!self || !yes || !barcode.id) return;
                           try {
                               self->repository_.deleteBarcode(*barcode.id);
                               self->loadVariants();
                               self->refreshVariants();
                           } catch (const std::exception& e) {
                               qInfo().noquote() << "[ProductForm] delete variant error: " + errorText(e);
                           }
                       });
}

void ProductFormDialog::loadVariants() {
    // A new product has nothing stored to load; its codes live in pending_.
    if (!edited_ || !edited_->id) return;
    loadingVariants_ = true;
    try {
        stored_ = repository_.getBarcodesForProduct(*edited_->id);
    } catch (const std::exception& e) {
        // After a failure stored_ keeps what it held before, and since the exception stops here
        // the loading flag is still cleared below.
        qInfo().noquote() << "[ProductForm] load variants error: " + errorText(e);
    }
    loadingVariants_ = false;
}

// Rebuilds the list from nothing. The entries' callbacks carry their index, so each change to
// pending_ must be followed by this call: after entry 0 is removed, the former entry 1 has to
// answer as 0.
void ProductFormDialog::refreshVariants() {
    while (QLayoutItem* item = variantList_->takeAt(0)) {
        // Taking an item from the layout makes it ours to delete, but the item does not own its
        // widget. The widget is deleted later, so that one still handling an event can finish
        // first.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const QList<ProductBarcode>& list = isEditing() ? stored_ : pending_;
    if (list.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("Aucun code associé"));
        none->setObjectName(QStringLiteral("noVariants"));
        none->setFont(theme::scaledFont(11));
        none->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
        variantList_->addWidget(none);
        return;
    }
    QPointer<ProductFormDialog> self(this);
    for (int i = 0; i < list.size(); ++i) {
        // The callbacks keep this copy, because the list may have been reloaded by the time they
        // run.
        const ProductBarcode b = list[i];
        auto onEdit = [self, b, i] {
            if (!self) return;
            self->openVariantDialog(b, self->isEditing() ? -1 : i);
        };
        auto onDelete = [self, b, i] {
            if (!self) return;
            if (self->isEditing())
                self->deleteStoredVariant(b);
            else
                // Later, so the entry's own button is not deleted while it handles its click.
                QTimer::singleShot(0, self.data(), [self, i] { if (self) self->deletePendingVariant(i); });
        };
        // The entry starts without a parent; adding it to the layout places it under the form's
        // body.
        variantList_->addWidget(new VariantEntry(b, onEdit, onDelete, nullptr));
    }
    reading_order::apply(this);
}

// Returns null, after a notice, when there is no code to draw; otherwise returns the preview
// dialog.
QDialog* ProductFormDialog::showBarcodePreview() {
    const QString code = barcode_->text().trimmed();
    if (code.isEmpty()) {
        showMessage(kCodeFirst, QColor(0x32, 0x32, 0x32), 4000);
        return nullptr;
    }
    // Twelve or thirteen digits are drawn as EAN-13, twelve being such a code without its check
    // digit. Anything else, such as "ABC-12" or an eight-digit code, is drawn as Code 128, which
    // also takes letters and other lengths.
    static const QRegularExpression ean(QStringLiteral("^\\d{12,13}$"));
    const auto type = ean.match(code).hasMatch() ? BarcodeGeneratorType::ean13 : BarcodeGeneratorType::code128;
    return BarcodeGeneratorPanel::showInDialog(this, buildPreviewProduct(), type);
}

QDialog* ProductFormDialog::showQrPreview() {
    // A QR code holds any text, so the only condition is that the field is not blank.
    if (barcode_->text().trimmed().isEmpty()) {
        showMessage(kCodeFirst, QColor(0x32, 0x32, 0x32), 4000);
        return nullptr;
    }
    return BarcodeGeneratorPanel::showInDialog(this, buildPreviewProduct(), BarcodeGeneratorType::qrCode);
}

// Takes the fields unvalidated and fills the gaps, so a preview works long before save() would
// pass. Rate and stocks are fixed values and not those of the form: this product is for display
// and must not be stored.
Product ProductFormDialog::buildPreviewProduct() const {
    Product p;
    if (edited_) p.id = edited_->id;
    const QString code = barcode_->text().trimmed();
    p.barcode = code.isEmpty() ? QStringLiteral("0000000000000") : code;
    const QString title = title_->text().trimmed();
    p.title = title.isEmpty() ? QStringLiteral("Nom du produit") : title;
    p.purchasePrice = readOrZero(purchase_->text());
    p.retailPrice = readOrZero(retail_->text());
    p.taxRate = 0;
    p.stockQty = 0;
    p.minStock = 5;
    p.createdAt = p.updatedAt = nowIso();
    return p;
}

// Expects texts that save() has already checked. Unreadable numbers fall back silently to 0 or 1,
// so calling it without those checks would hide typing errors.
Product ProductFormDialog::buildProduct() const {
    const QString now = nowIso();
    Product p;
    if (edited_) p.id = edited_->id;
    // Stored in normalised form, the one that pendingHasCode() and handleScannedValue() also use.
    p.barcode = ProductRepository::normalizeBarcode(barcode_->text());
    p.title = title_->text().trimmed();
    p.purchasePrice = readOrZero(purchase_->text());
    p.retailPrice = readOrZero(retail_->text());
    p.taxRate = taxValue_;
    p.stockQty = readOrZero(stock_->text());
    p.minStock = readOrZero(minStock_->text());
    const QString category = category_->text().trimmed();
    // A blank category stays absent instead of becoming an empty text.
    if (!category.isEmpty()) p.category = category;
    p.unit = unitValue_;
    // An edited product keeps its creation time; only the update time moves.
    p.createdAt = edited_ ? edited_->createdAt : now;
    p.updatedAt = now;
    p.unitType = QStringLiteral("piece");
    auto name = [](QLineEdit* e, const QString& fallback) {
        const QString t = e->text().trimmed();
        return t.isEmpty() ? fallback : t;
    };
    // An empty field means no price of its own, which the form announces as "auto si vide"; it
    // must not become 0.
    auto price = [](QLineEdit* e) -> std::optional<double> {
        if (e->text().isEmpty()) return std::nullopt;
        return number_field::readDecimal(e->text());
    };
    p.packEnabled = packBox_->isChecked();
    p.packName = name(packName_, QStringLiteral("Pack"));
    // The fallback of 1 serves a disabled pack, whose quantity save() does not check: an emptied
    // field then still gives a whole number.
    p.packQuantity = parseInteger(packQty_->text()).value_or(1);
    p.packPrice = price(packPrice_);
    p.cartonEnabled = cartonBox_->isChecked();
    p.cartonName = name(cartonName_, QStringLiteral("Carton"));
    p.cartonQuantity = parseInteger(cartonQty_->text()).value_or(1);
    p.cartonPrice = price(cartonPrice_);
    return p;
}

// Runs all the checks before deciding, so that the manager sees every wrong field at once. It
// returns false and leaves the form open if one failed; otherwise it fills result_ and closes the
// form.
bool ProductFormDialog::save() {
    bool ok = true;
    // Without a message the label is emptied and hidden, so an error from an earlier attempt
    // disappears once its field is corrected.
    auto check = [&](const char* name, const validators::Message& message) {
        auto* label = findChild<QLabel*>(QString::fromLatin1(name) + QStringLiteral("Error"));
        if (label) {
            label->setText(message.value_or(QString()));
            label->setVisible(message.has_value());
        }
        if (message) ok = false;
    };
    validators::Message codeMessage = validators::validateBarcode(barcode_->text());
    // The store is asked only about a code that is valid in itself, and the first message found is
    // the one shown.
    if (!codeMessage) codeMessage = mainCodeClash();
    check("barcodeField", codeMessage);
    check("titleField", validators::validateTitle(title_->text()));
    check("purchasePriceField", validators::validatePrice(purchase_->text()));
    check("retailPriceField", validators::validatePrice(retail_->text()));
    check("stockField", validators::validateStockQty(stock_->text()));
    check("minStockField", validators::validateStockQty(minStock_->text()));
    auto atLeastOne = [](QLineEdit* e) -> validators::Message {
        const std::optional<qint64> n = parseInteger(e->text());
        // Empty text, unreadable text and 0 all give "Min 1"; the upper bound is tested only on a
        // number that was read.
        if (!n || *n < 1) return QStringLiteral("Min 1");
        if (double(*n) > validators::kMaxQuantity) return validators::quantityTooLarge();
        return std::nullopt;
    };
    // A price of its own is optional, and bounded as the others are: the till sells at it.
    auto optionalPrice = [](QLineEdit* e) -> validators::Message {
        if (e->text().trimmed().isEmpty()) return std::nullopt;
        const std::optional<double> price = number_field::readDecimal(e->text());
        if (price && *price > validators::kMaxPrice) return validators::priceTooLarge();
        return std::nullopt;
    };
    // An unticked unit passes with no message. This also clears an old error in its hidden row,
    // which would otherwise block saving without being seen.
    check("packQtyField", packBox_->isChecked() ? atLeastOne(packQty_) : std::nullopt);
    check("packPriceField", packBox_->isChecked() ? optionalPrice(packPrice_) : std::nullopt);
    check("cartonQtyField", cartonBox_->isChecked() ? atLeastOne(cartonQty_) : std::nullopt);
    check("cartonPriceField", cartonBox_->isChecked() ? optionalPrice(cartonPrice_) : std::nullopt);
    if (!ok) return false;
    ProductFormResult r;
    r.product = buildProduct();
    // For an existing product the extra codes are already in the repository, so handing them over
    // again would add them twice.
    if (!isEditing()) r.pendingBarcodes = pending_;
    // This is the stock of the product as it was given to the form, beside the typed stock in
    // product.stockQty; the receiver of the result thus gets both figures.
    if (edited_) r.stockShownInForm = edited_->stockQty;
    // Must precede accept(): closing the dialog triggers the callback of openOver(), which reads
    // the result at that moment.
    result_ = r;
    accept();
    return true;
}

} // namespace kestrova
