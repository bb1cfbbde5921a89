#pragma once
// Creates a catalogue product or edits one: code, title, prices, tax rate, stock, unit, the pack and
// carton selling units and the extra barcodes. It stores no product itself: a save closes it with a
// ProductFormResult for the caller to store. The extra barcodes of a product already stored are the
// exception: each change to them is written at once. Codes come typed, from the camera dialog, from
// the phone scanner, or generated as EAN-13.
#include "core/models/product.h"
#include "core/models/product_barcode.h"
#include "core/repositories/product_repository.h"
#include "core/utils/validators.h"

#include <QColor>
#include <QDialog>
#include <QList>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace kestrova {

struct ProductFormResult {
    Product product;
    // The extra barcodes gathered for a new product, in the order of the list; empty when editing.
    QList<ProductBarcode> pendingBarcodes;
    // The stock the form showed when it opened an existing product: only the change from it is
    // written, so sales stored while the form was open stay counted. None when creating.
    std::optional<double> stockShownInForm;
};

class ProductFormDialog : public QDialog {
    Q_OBJECT
public:
    // The content's width at the usual text scale; it grows with the scale (contentWidth()).
    static constexpr int kContentWidth = 520;
    static constexpr int kMaxDraws = 20;
    // The message under the heading when a scan lands in any field but the code's.
    static inline const QString kScanGoesToCode = QStringLiteral("Un code scanné va dans le champ «\u00a0Code\u2011barres\u00a0»");

    explicit ProductFormDialog(const std::optional<Product>& product = std::nullopt, QWidget* parent = nullptr);

    // The width of the scrolling content at the current text scale.
    static int contentWidth();

    // Opens the form over the window of `over`; `done` gets the result after a save, none after
    // "Annuler" or a click outside. The dialog is returned for tests.
    static ProductFormDialog* openOver(QWidget* over, const std::optional<Product>& product,
                                       std::function<void(std::optional<ProductFormResult>)> done);

    // "619", nine digits from Qt's random generator, and the EAN-13 check digit.
    static QString makeEan13();

    bool isEditing() const { return edited_.has_value(); }
    // Runs every check; on success keeps the result and closes accepted.
    bool save();
    std::optional<ProductFormResult> result() const { return result_; }
    // The product the save would build now (checks not run).
    Product buildProduct() const;

    // A text from the camera dialog or the phone: a JSON object fills the fields it names, the code
    // of a catalogue product loads that product, other digits go to the code, anything else to the title.
    void handleScannedValue(const QString& text);
    void generateBarcode();
    void generateVariantBarcode();
    // Opens the add-or-edit dialog of an extra barcode; `pendingIndex` names a pending entry.
    QDialog* openVariantDialog(const std::optional<ProductBarcode>& existing = std::nullopt, int pendingIndex = -1);
    void deletePendingVariant(int index);
    void deleteStoredVariant(const ProductBarcode& barcode);
    const QList<ProductBarcode>& pendingBarcodes() const { return pending_; }
    const QList<ProductBarcode>& storedBarcodes() const { return stored_; }
    QDialog* showBarcodePreview();
    QDialog* showQrPreview();
    Product buildPreviewProduct() const;

    // The fields, for tests and the screens that look at them.
    QLineEdit* field(const char* name) const;
    QCheckBox* packBox() const { return packBox_; }
    QCheckBox* cartonBox() const { return cartonBox_; }
    QComboBox* taxChoice() const { return tax_; }
    QComboBox* unitChoice() const { return unit_; }
    QLabel* portionHint() const { return portionHint_; }
    QString portionHintText() const;
    QString fieldError(const char* name) const;
    // The message shown under the heading, empty when none is up.
    QString notice() const;
    QLabel* noticeLabel() const { return notice_; }
    QPushButton* generateButton() const { return generate_; }
    double taxRate() const { return taxValue_; }
    QString unit() const { return unitValue_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Keeps the message's room as tall as the longest message needs at the dialog's width.
    void reserveNoticeRoom();
    void prefillFromMap(const QVariantMap& map);
    void prefillFromProduct(const Product& product);
    void setTaxRate(double rate);
    void setUnit(const QString& unit);
    void refreshPortionHint();
    void loadVariants();
    void refreshVariants();
    bool pendingHasCode(const QString& code, int exceptIndex) const;
    // The refusal of a main code that is another product's extra code, naming that product.
    validators::Message mainCodeClash();
    // The refusal of an extra code held by a product, naming it; `editedVariantId` is the stored
    // extra code being edited, which may keep its code.
    std::optional<QString> extraCodeClash(const QString& code, std::optional<qint64> editedVariantId);
    std::optional<QString> takeVariant(const std::optional<ProductBarcode>& existing, int pendingIndex,
                                       const QString& code, const std::optional<QString>& label, double quantity,
                                       std::optional<double> price);
    void showMessage(const QString& text, const QColor& colour, int durationMs);

    std::optional<Product> edited_;
    std::optional<ProductFormResult> result_;
    ProductRepository repository_;
    QList<ProductBarcode> pending_;
    QList<ProductBarcode> stored_;
    bool loadingVariants_ = false;
    bool generating_ = false;
    double taxValue_ = 0;
    QString unitValue_ = QStringLiteral("pcs");

    QLineEdit* barcode_;
    QLineEdit* title_;
    QLineEdit* purchase_;
    QLineEdit* retail_;
    QLineEdit* stock_;
    QLineEdit* minStock_;
    QLineEdit* category_;
    QLineEdit* packName_;
    QLineEdit* packQty_;
    QLineEdit* packPrice_;
    QLineEdit* cartonName_;
    QLineEdit* cartonQty_;
    QLineEdit* cartonPrice_;
    QComboBox* tax_;
    QComboBox* unit_;
    QCheckBox* packBox_;
    QCheckBox* cartonBox_;
    QWidget* packRow_;
    QWidget* cartonRow_;
    QLabel* portionHint_;
    QLabel* notice_;
    QTimer* noticeTimer_;
    QPushButton* generate_;
    QVBoxLayout* variantList_;
};

} // namespace kestrova
