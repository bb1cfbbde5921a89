#include "features/pos/pos_screen.h"

#include "core/database/database_service.h"
#include "core/repositories/config_repository.h"
#include "core/phone_link/barcode_tcp_service.h"
#include "core/printing/receipt_printing.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "core/utils/formatters.h"
#include "features/pos/pos_provider.h"
#include "features/pos/widgets/cashier_closing_button.h"
#include "features/pos/widgets/cart_panel.h"
#include "features/pos/widgets/cart_view.h"
#include "features/pos/widgets/customer_search_widget.h"
#include "features/pos/widgets/fit_label.h"
#include "features/pos/widgets/free_product_dialog.h"
#include "features/pos/widgets/held_orders_bar.h"
#include "features/pos/widgets/laid_out_button.h"
#include "features/pos/widgets/payment_panel.h"
#include "features/pos/widgets/product_browser_dialog.h"
#include "features/pos/widgets/product_search_widget.h"
#include "features/pos/widgets/unit_chooser_dialog.h"
#include "features/pos/widgets/unknown_product_dialog.h"
#include "features/pos/widgets/variant_selector_dialog.h"
#include "shared/back_office/back_office_dialogs.h"
#include "shared/theme/icons.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/theme/till_theme.h"
#include "shared/widgets/app_logo.h"
#include "shared/widgets/banner.h"
#include "shared/widgets/barcode_listener.h"
#include "shared/widgets/confirm_dialog.h"
#include "shared/widgets/connection_status_badge.h"
#include "shared/widgets/qr_scan_modal.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/tap_outside_barrier.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrova {

using formatters::formatCurrency;

namespace {

// Heights are kept tight so that, maximised on a 1366x768 screen under a title bar, the cart shows
// at least seven lines with a customer selected.
constexpr int kAppBarHeight = 48;
constexpr int kCustomerBandHeight = 46;
constexpr int kActionsBarHeight = 60;

// A button of the actions bar: its icon, its label and, smaller, its key, one above the other.
QPushButton* actionButton(icons::Icon icon, const QString& label, const QString& key, const QString& tooltip,
                          const char* tone) {
    auto* button = new LaidOutButton;
    button->setProperty("role", "action");
    button->setProperty("tone", tone);
    button->setToolTip(tooltip);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(button);
    layout->setContentsMargins(4, 3, 4, 3);
    layout->setSpacing(1);
    auto* iconLabel = new QLabel;
    iconLabel->setPixmap(icons::pixmap(icon, Qt::white, 20));
    auto* text = new QLabel(label);
    text->setStyleSheet("font-weight: 700; background: transparent; color: white;");
    auto* keyLabel = new QLabel(key);
    keyLabel->setStyleSheet("background: transparent; color: rgba(255, 255, 255, 178);");
    keyLabel->setProperty("role", "summaryLabel");
    for (QLabel* l : {iconLabel, text, keyLabel}) {
        l->setAlignment(Qt::AlignCenter);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(l);
    }
    return button;
}

QWidget* summaryItem(const QString& label, QLabel* value, Qt::Alignment align) {
    auto* item = new QWidget;
    auto* layout = new QVBoxLayout(item);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* title = theme::makeLabel("summaryLabel", label);
    title->setAlignment(align);
    value->setAlignment(align);
    layout->addWidget(title);
    layout->addWidget(value);
    return item;
}

// Whether a press on this widget, at that point of the screen, is taken by a control; a press that
// no control takes gives the keyboard back to the scanner. The cart paints its controls: its view
// says which points are theirs.
bool isControl(QWidget* w, QWidget* screen, const QPoint& global) {
    for (; w && w != screen; w = w->parentWidget()) {
        if (auto* cart = qobject_cast<CartView*>(w->parentWidget()); cart && w == cart->viewport())
            return cart->isControlAt(w->mapFromGlobal(global));
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
            qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w) || qobject_cast<QScrollBar*>(w) ||
            qobject_cast<QTextEdit*>(w))
            return true;
        if (w->objectName() == QLatin1String("cartRow")) return false;
    }
    return false;
}

} // namespace

PosScreen::PosScreen(PosProvider& pos, Navigate navigate, QWidget* parent)
    : QWidget(parent), pos_(pos), navigate_(std::move(navigate)),
      printReceipt_([](QWidget* parent, const Sale& sale, const QList<SaleItem>& items, const QList<Product>& products) {
          // A receipt that could not be sent is said, in orange; the sale itself is stored.
          QPointer<QWidget> screen(parent);
          printReceiptAfterSale(parent, sale, items, products, [screen](const ReceiptPrintResult& result) {
              if (screen && !result.warning.isEmpty()) SnackBar::show(screen, result.warning, SnackBar::Kind::Warning);
          });
      }) {
    setObjectName("PosScreen");
    theme::useDarkTheme(this);
    setFocusPolicy(Qt::ClickFocus);
    loadConfig();  // the panels are given the currency symbol when they are made

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildAppBar());
    body_ = new QWidget;
    body_->setObjectName("PosBody");
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    auto* panels = new QHBoxLayout;
    panels->setSpacing(0);
    panels->addWidget(buildLeftPanel(), 3);
    panels->addWidget(theme::makeDivider(Qt::Vertical));
    paymentPanel_ = new PaymentPanel(pos_, currency_);
    panels->addWidget(paymentPanel_, 2);
    bodyLayout->addLayout(panels, 1);
    bodyLayout->addWidget(new HeldOrdersBar(pos_, [this] { pos_.holdCart(); }));
    layout->addWidget(body_, 1);
    // The name read at start came from the local file; the store that takes over may know better.
    connect(&DatabaseService::instance(), &DatabaseService::modeChanged, this, &PosScreen::reloadStoreName);


    // The scanner, and the three keys around it.
    listener_ = new BarcodeListener(this, this);
    connect(listener_, &BarcodeListener::barcodeScanned, this, [this](const QString& code) {
        try {
            pos_.addProductByBarcode(code);
        } catch (const std::exception& e) {
            qWarning().noquote() << "[PosScreen] scan error: " + errorText(e);
        }
    });
    const struct {
        Qt::Key key;
        void (PosScreen::*action)();
    } keys[] = {{Qt::Key_F1, &PosScreen::onCheckout}, {Qt::Key_F2, &PosScreen::onHold}, {Qt::Key_Escape, &PosScreen::onCancel}};
    for (const auto& k : keys) {
        auto* shortcut = new QShortcut(QKeySequence(k.key), this);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(true);  // a held key's repeats count as presses; the busy flags hold
        connect(shortcut, &QShortcut::activated, this, [this, action = k.action] {
            if (!isVisible() || shortcutsBlocked() || pos_.cartItems().isEmpty()) return;
            // The keys act from every field of the till as from the cart. The field is left first,
            // so its entry counts (a quantity typed is sold or held as typed) and the scanner has
            // the keyboard after. A field that keeps Escape for itself (an open list, the cart's
            // open fields, the quick search) claims it before it comes here.
            if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus) && BarcodeListener::isTextField(focus)) {
                focus->clearFocus();
                if (!isVisible() || shortcutsBlocked()) return;  // the entry asked a question
            }
            (this->*action)();
        });
    }
    qApp->installEventFilter(this);

    // The phone link's two streams; the connections go with the screen.
    BarcodeTcpService& phone = BarcodeTcpService::instance();
    connect(&phone, &BarcodeTcpService::barcodeStream, this, &PosScreen::onPhoneCode);
    connect(&phone, &BarcodeTcpService::mobileSaleStream, this, &PosScreen::onMobileSale);
    if (const QString why = phone.startError(); !why.isEmpty()) QTimer::singleShot(0, this, [this, why] { SnackBar::show(this, why, SnackBar::Kind::Warning, 10'000); });

    connect(&pos_, &PosProvider::changed, this, [this] {
        refresh();
        scheduleAfterFrame();
    });
    // The till's questions: each dialog opens once the operation that asked has unwound.
    connect(&pos_, &PosProvider::unitChoiceRequested, this,
            [this] { QTimer::singleShot(0, this, &PosScreen::showUnitSelector); });
    connect(&pos_, &PosProvider::variantChoiceRequested, this,
            [this] { QTimer::singleShot(0, this, &PosScreen::showVariantSelector); });
    connect(&pos_, &PosProvider::unknownProductRequested, this,
            [this] { QTimer::singleShot(0, this, &PosScreen::showUnknownProductDialog); });
    updateClock();
    clockTimer_.setInterval(1000);
    connect(&clockTimer_, &QTimer::timeout, this, [this] {
        updateClock();
        scheduleAfterFrame();
    });
    clockTimer_.start();

    refresh();
    QTimer::singleShot(0, this, [this] {
        try {
            pos_.loadHeldOrders();
        } catch (const std::exception& e) {
            qWarning().noquote() << "[PosScreen] held carts error: " + errorText(e);
        }
        scheduleAfterFrame();
    });
}

PosScreen::~PosScreen() {
    if (qApp) qApp->removeEventFilter(this);
}

void PosScreen::reloadStoreName() {
    try {
        storeName_ = ConfigRepository().getStoreName();
        title_->setText(QStringLiteral("— ") + storeName_);
    } catch (const std::exception& e) {
        qWarning().noquote() << "[PosScreen] settings error: " + errorText(e);
    }
}

bool PosScreen::showsStoredSettings() const {
    try {
        ConfigRepository config;
        return config.getStoreName() == storeName_ && config.getCurrencySymbol() == currency_;
    } catch (const std::exception&) {
        return true;  // nothing better to show
    }
}

void PosScreen::loadConfig() {
    try {
        ConfigRepository config;
        const QString name = config.getStoreName();
        const QString symbol = config.getCurrencySymbol();
        storeName_ = name;
        currency_ = symbol;
    } catch (const std::exception& e) {
        qWarning().noquote() << "[PosScreen] settings error: " + errorText(e);
    }
}

QWidget* PosScreen::buildAppBar() {
    auto* bar = new QFrame;
    bar->setObjectName("AppBar");
    bar->setFixedHeight(kAppBarHeight);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 0, 8, 0);
    layout->setSpacing(8);
    layout->addWidget(new AppLogo(24, 18, QColor(Qt::white)));
    // A long shop name gives way, cut, to the bar's buttons.
    title_ = new FitLabel(FitLabel::Fit::Elide, QStringLiteral("— ") + storeName_);
    title_->setProperty("role", "appTitle");
    title_->setObjectName("storeTitle");
    layout->addWidget(title_);
    clock_ = theme::makeLabel("appClock");
    clock_->setObjectName("clock");
    layout->addSpacing(8);
    layout->addWidget(clock_);
    layout->addStretch(1);
    // The day's closing button stands here, before the connection badge.
    appBarSlot_ = new QHBoxLayout;
    appBarSlot_->setSpacing(8);
    layout->addLayout(appBarSlot_);
    auto* closing = new CashierClosingButton(currency_, pos_);
    connect(closing, &CashierClosingButton::modalClosed, this, [this] {
        window()->activateWindow();
        reclaimBarcodeFocus();
    });
    appBarSlot_->addWidget(closing);
    auto* badge = new ConnectionStatusBadge(bar);
    badge->setObjectName("connectionBadge");
    layout->addWidget(badge);
    const struct {
        icons::Icon icon;
        const char* tooltip;
        const char* name;
        void (PosScreen::*action)();
    } buttons[] = {
        {icons::Icon::Grid, "Parcourir les produits", "browseButton", &PosScreen::openProductBrowser},
        {icons::Icon::QrCode, "Scanner QR Code", "qrButton", &PosScreen::openQrModal},
    };
    for (const auto& b : buttons) {
        auto* button = new QToolButton;
        button->setObjectName(b.name);
        button->setProperty("role", "icon");
        button->setToolTip(QString::fromUtf8(b.tooltip));
        button->setIcon(icons::make(b.icon, Qt::white, 24));
        button->setIconSize(QSize(24, 24));
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this, b.action);
        layout->addWidget(button);
    }
    auto* zReport = new QToolButton;
    zReport->setObjectName("zReportButton");
    zReport->setProperty("role", "icon");
    zReport->setToolTip(QStringLiteral("État Z (journée en cours)"));
    zReport->setIcon(icons::make(icons::Icon::Report, Qt::white, 24));
    zReport->setIconSize(QSize(24, 24));
    zReport->setFocusPolicy(Qt::NoFocus);
    connect(zReport, &QToolButton::clicked, this, [this] {
        if (BackOfficeDialogs* dialogs = BackOfficeDialogs::installed()) dialogs->showZReport(this);
    });
    layout->addWidget(zReport);
    auto* backOffice = new QToolButton;
    backOffice->setObjectName("backOfficeButton");
    backOffice->setProperty("role", "icon");
    backOffice->setToolTip("Back-Office");
    backOffice->setIcon(icons::make(icons::Icon::Lock, Qt::white, 24));
    backOffice->setIconSize(QSize(24, 24));
    backOffice->setFocusPolicy(Qt::NoFocus);
    connect(backOffice, &QToolButton::clicked, this, [this] {
        if (navigate_) navigate_(QStringLiteral("/manager/login"));
    });
    layout->addWidget(backOffice);
    return bar;
}

QWidget* PosScreen::buildLeftPanel() {
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* band = new QWidget;
    band->setFixedHeight(kCustomerBandHeight);
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(8, 6, 8, 6);
    bandLayout->setSpacing(8);
    const struct {
        const char* label;
        icons::Icon icon;
        const char* tone;
        QColor colour;
        bool business;
    } customers[] = {{"Client", icons::Icon::Person, "blue", palette::blue, false},
                     {"Entreprise", icons::Icon::Business, "orange", palette::orange, true}};
    for (const auto& c : customers) {
        auto* button = new QPushButton(icons::make(c.icon, c.colour, 20), QString::fromUtf8(c.label));
        button->setObjectName(c.business ? "businessButton" : "customerButton");
        button->setProperty("role", "band");
        button->setProperty("tone", c.tone);
        button->setFocusPolicy(Qt::NoFocus);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        const bool business = c.business;
        connect(button, &QPushButton::clicked, this, [this, business] { showCreateDialog(business); });
        bandLayout->addWidget(button, 1);
    }
    layout->addWidget(band);
    searchSlot_ = new QVBoxLayout;
    searchSlot_->setContentsMargins(0, 0, 0, 0);
    searchSlot_->addWidget(new CustomerSearchWidget(currency_, pos_));
    searchSlot_->addWidget(new ProductSearchWidget(currency_, [this](const QString& code) { pos_.addProductByBarcode(code); }));
    layout->addLayout(searchSlot_);
    cartPanel_ = new CartPanel(pos_, currency_, [this] { showFreeProductDialog(); });
    layout->addWidget(cartPanel_, 1);
    layout->addWidget(buildActionsBar());
    layout->addWidget(buildSummary());
    return panel;
}

QWidget* PosScreen::buildActionsBar() {
    auto* bar = new QWidget;
    // As high as the buttons' faces need at the text scale, never lower than the usual height.
    bar->setMinimumHeight(kActionsBarHeight);
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    checkoutButton_ = actionButton(icons::Icon::Check, "Encaisser", "F1", "Encaisser (F1)", "green");
    holdButton_ = actionButton(icons::Icon::Pause, "En attente", "F2", "Mettre en attente (F2)", "orange");
    cancelButton_ = actionButton(icons::Icon::Close, "Annuler", "Échap", "Annuler (Échap)", "red");
    checkoutButton_->setObjectName("checkoutButton");
    holdButton_->setObjectName("holdButton");
    cancelButton_->setObjectName("cancelButton");
    layout->addWidget(checkoutButton_, 1);
    layout->addWidget(theme::makeDivider(Qt::Vertical));
    layout->addWidget(holdButton_, 1);
    layout->addWidget(theme::makeDivider(Qt::Vertical));
    layout->addWidget(cancelButton_, 1);
    connect(checkoutButton_, &QPushButton::clicked, this, &PosScreen::onCheckout);
    connect(holdButton_, &QPushButton::clicked, this, &PosScreen::onHold);
    connect(cancelButton_, &QPushButton::clicked, this, &PosScreen::onCancel);
    return bar;
}

QWidget* PosScreen::buildSummary() {
    auto* strip = new QFrame;
    strip->setObjectName("CompactSummary");
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(16, 4, 16, 4);
    layout->setSpacing(24);
    summaryHt_ = theme::makeLabel("summaryValue");
    summaryTax_ = theme::makeLabel("summaryValue");
    summaryDiscount_ = theme::makeLabel("summaryValue");
    summaryDiscount_->setProperty("tone", "orange");
    summaryTotal_ = theme::makeLabel("summaryTotal");
    summaryTotal_->setObjectName("summaryTotal");
    layout->addWidget(summaryItem("HT", summaryHt_, Qt::AlignLeft));
    layout->addWidget(summaryItem("TVA", summaryTax_, Qt::AlignLeft));
    summaryDiscountItem_ = summaryItem("Remise", summaryDiscount_, Qt::AlignLeft);
    layout->addWidget(summaryDiscountItem_);
    layout->addStretch(1);
    layout->addWidget(summaryItem("TOTAL TTC", summaryTotal_, Qt::AlignRight));
    summary_ = strip;
    return strip;
}

void PosScreen::updateClock() { clock_->setText(formatters::formatDate(Clock::now())); }

// Draws the screen's own parts again from PosProvider; the panels follow it themselves.
void PosScreen::refresh() {
    const QList<CartItem> items = pos_.cartItems();
    const bool hasLines = !items.isEmpty();
    checkoutButton_->setEnabled(hasLines);
    holdButton_->setEnabled(hasLines && pos_.heldOrders().size() < PosProvider::kMaxHeldOrders);
    cancelButton_->setEnabled(hasLines);
    summary_->setVisible(hasLines);
    if (hasLines) {
        const CartSummary& totals = pos_.summary();
        summaryHt_->setText(formatCurrency(totals.net, currency_));
        summaryTax_->setText(formatCurrency(totals.tax, currency_));
        summaryDiscountItem_->setVisible(totals.discount > 0);
        summaryDiscount_->setText(QStringLiteral("-") + formatCurrency(totals.discount, currency_));
        summaryTotal_->setText(formatCurrency(totals.toPay, currency_));
    }
}

void PosScreen::scheduleAfterFrame() {
    if (afterFrameQueued_) return;
    afterFrameQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        afterFrameQueued_ = false;
        try {
            showErrorSnackBar();
        } catch (const std::exception& e) {
            qWarning().noquote() << "[PosScreen] prompt error: " + errorText(e);
        }
    });
}

// Shows the till's error text in the orange snack bar, alone on screen, then clears it.
void PosScreen::showErrorSnackBar() {
    if (!isVisible()) return;
    if (const QString error = pos_.errorMessage(); !error.isEmpty()) {
        SnackBar::clearAll(this);
        SnackBar::show(this, error, SnackBar::Kind::Warning, kErrorSnackMs);
        pos_.clearError();
    }
}

bool PosScreen::shortcutsBlocked() const {
    return photoOpen_ || trackedOpen_ > 0 || QApplication::activeModalWidget();
}

void PosScreen::reclaimBarcodeFocus() {
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) focus->clearFocus();
    QTimer::singleShot(kReclaimDelayMs, this, [this] {
        // A field that took the keyboard since (the press opened it) keeps it.
        QWidget* focus = QApplication::focusWidget();
        if (focus && isAncestorOf(focus) && BarcodeListener::isTextField(focus)) return;
        if (isVisible()) setFocus(Qt::OtherFocusReason);
    });
}

bool PosScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if ((w == this || isAncestorOf(w)) && !isControl(w, this, global)) reclaimBarcodeFocus();
    }
    return false;
}

// The scanner asks for the keyboard whenever the till comes on screen.
void PosScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && trackedOpen_ == 0 && !photoOpen_) setFocus(Qt::OtherFocusReason);
        // Questions asked while the till was hidden (a phone scan during the back office).
        if (trackedOpen_ == 0) {
            showUnitSelector();
            showVariantSelector();
            showUnknownProductDialog();
        }
    });
}

void PosScreen::onCheckout() {
    if (checkoutBusy_) return;  // one sale is validated at a time
    if (pos_.cartItems().isEmpty()) return;
    checkoutBusy_ = true;
    QPointer<PosScreen> self(this);
    SaleResult result;
    try {
        // A promo code typed and not applied counts, as a quantity typed does: it is applied first,
        // as Enter would, and a refused one keeps the sale waiting with its reason on screen.
        if (!paymentPanel_->applyTypedPromoCode()) {
            checkoutBusy_ = false;
            return;
        }
        result = pos_.validateSale(pos_.paymentMode(), pos_.cashGivenForSale());
    } catch (const std::exception& e) {
        qWarning().noquote() << "[PosScreen] checkout error: " + errorText(e);
    }
    if (!self) return;
    checkoutBusy_ = false;
    if (result.saleId() <= 0) return;  // validation left its text for the after-frame report
    // The cart went with its cash given (the payment panel empties its field); the mode stays.
    // The receipt shows the sale as it was stored.
    try {
        if (printReceipt_) printReceipt_(this, result.sale, result.items, result.products);
    } catch (const std::exception& e) {
        // The sale is stored and the cart is empty; the receipt alone is missing.
        qWarning().noquote() << "[PosScreen] receipt error: " + errorText(e);
    }
}

void PosScreen::onHold() {
    if (holdBusy_ || pos_.cartItems().isEmpty()) return;
    holdBusy_ = true;
    QPointer<PosScreen> self(this);
    try {
        pos_.holdCart();
    } catch (const std::exception& e) {
        qWarning().noquote() << "[PosScreen] hold error: " + errorText(e);
    }
    if (!self) return;
    holdBusy_ = false;
    if (isVisible() && !pos_.errorMessage().isEmpty()) {
        SnackBar::show(this, pos_.errorMessage(), SnackBar::Kind::Warning);
        pos_.clearError();
    }
}

void PosScreen::onCancel() {
    if (pos_.cartItems().isEmpty() || trackedOpen_ > 0) return;
    auto* dialog = new ConfirmDialog("Annuler la vente ?", "Le panier sera vidé. Cette action est irréversible.",
                                     "Non", "Oui, annuler", true);
    dialog->setScanNote(ConfirmDialog::kScanNotAdded);
    QPointer<PosScreen> self(this);
    showTrackedDialog(dialog, true, [self](int result) {
        if (self && result == QDialog::Accepted) self->pos_.clearCart();
    });
}

void PosScreen::showTrackedDialog(QDialog* dialog, bool tapOutsideCloses, std::function<void(int)> done) {
    ++trackedOpen_;  // a prompt may open over another tracked dialog (the product browser)
    QPointer<PosScreen> self(this);
    try {
        TapOutsideBarrier::open(dialog, this, tapOutsideCloses, [self, done = std::move(done)](int result) {
            if (!self) return;  // the screen went: nothing is applied
            --self->trackedOpen_;
            if (done) done(result);
        });
    } catch (...) {
        --trackedOpen_;
        throw;
    }
}

// Each asks the question that waits now, if any: a phone scan may have replaced the one that was
// signalled. The till answers it once per signal, so no dialog opens twice.
void PosScreen::showUnitSelector() {
    const std::optional<Product> pending = pos_.pendingUnitProduct();
    if (!pending || !isVisible()) return;
    const Product product = *pending;
    auto* dialog = new UnitChooserDialog(product);
    QPointer<PosScreen> self(this);
    showTrackedDialog(dialog, false, [self, dialog, product](int) {
        if (const std::optional<QString> unit = dialog->chosenUnit()) self->pos_.addProductWithUnit(product, *unit);
        else self->pos_.cancelPendingProduct(product.id);
    });
}

void PosScreen::showVariantSelector() {
    if (!pos_.pendingVariant() || !isVisible()) return;
    auto* dialog = new VariantSelectorDialog(pos_);
    QPointer<PosScreen> self(this);
    showTrackedDialog(dialog, false, [self, dialog](int) {
        const std::optional<VariantSelection> choice = dialog->selection();
        if (!choice) self->pos_.cancelVariantSelection();
        else if (const auto* barcode = std::get_if<ProductBarcode>(&*choice)) self->pos_.confirmVariantSelection(*barcode);
        else self->pos_.confirmVariantSelection(std::nullopt);
    });
}

void PosScreen::showUnknownProductDialog() {
    const std::optional<QString> pending = pos_.pendingUnknownBarcode();
    if (!pending || !isVisible()) return;
    const QString code = *pending;
    auto* dialog = new UnknownProductDialog(code);
    QPointer<PosScreen> self(this);
    showTrackedDialog(dialog, false, [self, dialog, code](int) {
        if (const std::optional<ItemEntryResult> r = dialog->result())
            self->pos_.addUnknownProductToCart(r->name, r->quantity, r->unitPrice, code);
        else self->pos_.cancelUnknownBarcode(code);
    });
}

void PosScreen::showFreeProductDialog() {
    if (freeOpen_) return;
    freeOpen_ = true;
    auto* dialog = new FreeProductDialog;
    QPointer<PosScreen> self(this);
    showTrackedDialog(dialog, false, [self, dialog](int) {
        self->freeOpen_ = false;
        if (const std::optional<ItemEntryResult> r = dialog->result())
            self->pos_.addFreeItemToCart(r->name, r->quantity, r->unitPrice);
    });
}

void PosScreen::openProductBrowser() {
    if (trackedOpen_ > 0) return;
    QPointer<PosScreen> self(this);
    auto* dialog = new ProductBrowserDialog(currency_, [self](const QString& code) {
        if (self) self->pos_.addProductByBarcode(code);
    });
    showTrackedDialog(dialog, true, {});
}

void PosScreen::openQrModal() {
    photoOpen_ = true;
    listener_->setEnabled(false);
    QPointer<PosScreen> self(this);
    showQrScanModal(
        this,
        [self](const QString& code) {
            if (self) self->pos_.addProductByBarcode(code);
        },
        [self] {
            if (!self) return;
            self->photoOpen_ = false;
            self->listener_->setEnabled(true);
        });
}

void PosScreen::showCreateDialog(bool business) {
    if (trackedOpen_ > 0) return;
    BackOfficeDialogs* dialogs = BackOfficeDialogs::installed();
    if (!dialogs) return;
    QPointer<PosScreen> self(this);
    // The new customer becomes the cart's; "Annuler" keeps the current one.
    QDialog* dialog = dialogs->newCustomerForm(business ? ClientType::business : ClientType::individual,
                                               [self](const Customer& saved) {
                                                   if (self) self->pos_.selectCustomer(saved);
                                               });
    showTrackedDialog(dialog, true, {});
}

void PosScreen::onPhoneCode(const QString& code) {
    // Codes scanned on the phone while the back office is shown belong to its forms, not to the cart.
    if (!isVisible()) return;
    try {
        pos_.addProductByBarcode(code);
    } catch (const std::exception& e) {
        qWarning().noquote() << "[PosScreen] phone code error: " + errorText(e);
    }
}

void PosScreen::onMobileSale(const MobileSaleEvent& event) {
    if (!isVisible()) return;
    Banner::clearAll(body_);
    Banner::show(body_, QStringLiteral("📱 Vente mobile reçue — ") + formatCurrency(event.total, currency_),
                 palette::green, {{QStringLiteral("OK"), [this] { Banner::hideCurrent(body_); }}}, true);
    // The first banner's timer is not cancelled by a second one: it hides whatever banner is shown.
    QPointer<PosScreen> self(this);
    QTimer::singleShot(kMobileBannerMs, this, [self] {
        if (self && self->isVisible()) Banner::hideCurrent(self->body_);
    });
}

} // namespace kestrova
