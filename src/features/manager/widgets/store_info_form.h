#pragma once
// The shop's identity for its receipts: name, address, town, phone, e-mail, web site, tax
// identifier, receipt footer and currency symbol, all rows of the settings table. "Aperçu ticket"
// saves, then shows a sample receipt with what the table holds.
#include <QWidget>
#include <array>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace kestrova {

struct Sale;
class Product;
struct SaleItem;

class StoreInfoForm : public QWidget {
    Q_OBJECT
public:
    explicit StoreInfoForm(QWidget* parent = nullptr);

    // The keys of the nine text fields, in screen order.
    static const std::array<QString, 9>& textKeys();
    static const QStringList& currencyChoices();

    QLineEdit* lineField(int index) const;  // the eight one-line fields, in screen order
    QPlainTextEdit* footerField() const { return footer_; }
    QComboBox* currencyChoice() const { return currency_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* previewButton() const { return preview_; }
    bool isLoading() const;
    // The line shown after a scanner's burst was taken back from a field, or empty.
    QString scanLineText() const;
    // That line for the one-line field `field` (0 to 7), the footer (8) or any other control.
    static QString scanRefusal(int field);

    // The sample sale the preview shows.
    static Sale sampleSale();
    static SaleItem sampleLine();
    static Product sampleProduct();

    // Writes the form; false when refused or failed (the snack bar says why).
    bool save();
    void showPreview();

private:
    void load();
    QString chosenSymbol() const;

    QStackedWidget* stack_;
    std::array<QLineEdit*, 8> lines_{};
    QPlainTextEdit* footer_;
    QComboBox* currency_;
    QPushButton* save_;
    QPushButton* preview_;
    QLabel* scanLine_;
    // A stored symbol that is none of the choices is written back as it was unless another is chosen.
    std::optional<QString> foreignSymbol_;
    bool saving_ = false;
};

} // namespace kestrova
