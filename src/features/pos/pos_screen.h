#pragma once
// The till: the screen of the start route, where the cashier spends the day. It lays out the till's
// panels, runs F1 (checkout with PosProvider's payment mode and cash given), F2 (hold) and
// Escape (cancel), opens the till's dialogs whenever PosProvider waits for a choice, shows the till's
// error texts, listens to the phone link, and prints the receipt after checkout.
#include "core/models/mobile_sale_event.h"
#include "core/models/product.h"
#include "core/models/sale.h"
#include "core/models/sale_item.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QBoxLayout;
class QDialog;
class QLabel;
class QPushButton;

namespace kestrova {

class BarcodeListener;
class CartPanel;
class PaymentPanel;
class PosProvider;

class PosScreen : public QWidget {
    Q_OBJECT
public:
    // Opens a route above the till ("/manager/login").
    using Navigate = std::function<void(const QString& route)>;
    // Prints a stored sale's receipt by the route the settings choose.
    using ReceiptPrinter = std::function<void(QWidget* parent, const Sale& sale, const QList<SaleItem>& items,
                                              const QList<Product>& products)>;

    explicit PosScreen(PosProvider& pos, Navigate navigate = {}, QWidget* parent = nullptr);
    ~PosScreen() override;

    // Tests put a recorder in place of the printers.
    void setReceiptPrinter(ReceiptPrinter printer) { printReceipt_ = std::move(printer); }

    // A code from the phone link; it goes to the cart while the till is the page shown.
    void onPhoneCode(const QString& code);
    void onMobileSale(const MobileSaleEvent& event);

    // The three sale actions (F1, F2, Escape and the action buttons).
    void onCheckout();
    void onHold();
    void onCancel();

    // While a dialog of the till or the photo dialog is open, F1, F2 and Escape are the dialog's;
    // a field of the till does not block them.
    bool shortcutsBlocked() const;
    bool isTrackedDialogOpen() const { return trackedOpen_ > 0; }
    QString storeName() const { return storeName_; }
    QString currency() const { return currency_; }
    // Whether the shop's name and currency symbol it was made with are still the stored ones.
    bool showsStoredSettings() const;

    CartPanel* cartPanel() const { return cartPanel_; }
    PaymentPanel* paymentPanel() const { return paymentPanel_; }
    QPushButton* checkoutButton() const { return checkoutButton_; }
    QPushButton* holdButton() const { return holdButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    // Where the neighbours' controls go: the app bar's closing and day-report places, the
    // connection badge, and the two searches.
    QBoxLayout* appBarSlot() const { return appBarSlot_; }
    QBoxLayout* searchSlot() const { return searchSlot_; }

    // How long the after-frame report of an error stays.
    static constexpr int kErrorSnackMs = 3000;
    static constexpr int kMobileBannerMs = 4000;
    static constexpr int kReclaimDelayMs = 50;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildAppBar();
    QWidget* buildLeftPanel();
    QWidget* buildActionsBar();
    QWidget* buildSummary();
    void loadConfig();
    void reloadStoreName();
    void refresh();
    void scheduleAfterFrame();
    void showErrorSnackBar();
    void updateClock();
    void reclaimBarcodeFocus();
    // Opens a modal dialog while the tracked-dialog flag is set; `done` gets the result code.
    void showTrackedDialog(QDialog* dialog, bool tapOutsideCloses, std::function<void(int)> done);
    void showUnitSelector();
    void showVariantSelector();
    void showUnknownProductDialog();
    void showFreeProductDialog();
    void openProductBrowser();
    void openQrModal();
    void showCreateDialog(bool business);

    PosProvider& pos_;
    Navigate navigate_;
    ReceiptPrinter printReceipt_;
    QString storeName_ = QStringLiteral("Caisse");
    QString currency_ = QStringLiteral("DA");

    bool photoOpen_ = false;
    int trackedOpen_ = 0;  // tracked dialogs open, one over another at times
    bool freeOpen_ = false;
    bool checkoutBusy_ = false;
    bool holdBusy_ = false;
    bool afterFrameQueued_ = false;

    BarcodeListener* listener_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* clock_ = nullptr;
    QTimer clockTimer_;
    QBoxLayout* appBarSlot_ = nullptr;
    QBoxLayout* searchSlot_ = nullptr;
    CartPanel* cartPanel_ = nullptr;
    PaymentPanel* paymentPanel_ = nullptr;
    QPushButton* checkoutButton_ = nullptr;
    QPushButton* holdButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QWidget* summary_ = nullptr;
    QLabel* summaryHt_ = nullptr;
    QLabel* summaryTax_ = nullptr;
    QLabel* summaryDiscount_ = nullptr;
    QWidget* summaryDiscountItem_ = nullptr;
    QLabel* summaryTotal_ = nullptr;
};

} // namespace kestrova
