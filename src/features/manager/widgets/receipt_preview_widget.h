#pragma once
// "Aperçu du ticket": a sale's receipt drawn as a paper sheet, with "Imprimer" to the receipt
// printer when one is available and through the print dialog otherwise.
#include "core/models/product.h"
#include "core/models/sale.h"
#include "core/models/sale_item.h"
#include "core/receipts/receipt_settings.h"

#include <QDialog>
#include <QList>
#include <functional>

class QStackedWidget;
class QScrollArea;

namespace kestrova {

class ReceiptPreviewWidget : public QDialog {
    Q_OBJECT
public:
    ReceiptPreviewWidget(const Sale& sale, const QList<SaleItem>& items, const QList<Product>& products,
                         QWidget* parent = nullptr);

    bool isLoading() const { return loading_; }
    const ReceiptSettings& settings() const { return settings_; }
    // The on-screen sheet (null while loading).
    QWidget* paper() const { return paper_; }

    static constexpr int kMaxWidth = 400;
    static constexpr int kMaxHeight = 700;

public slots:
    // Reads the seven receipt settings; on success the sheet replaces the progress indicator.
    void loadConfig();
    void print();

private:
    void showPaper();

    Sale sale_;
    QList<SaleItem> items_;
    QList<Product> products_;
    // The values shown until the settings have been read.
    ReceiptSettings settings_ = [] {
        ReceiptSettings s;
        s.storeName.clear();
        return s;
    }();
    bool loading_ = true;
    QStackedWidget* body_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* paper_ = nullptr;
};

// Opens the preview over the window of `parent` as a modal dialog that a tap outside does not
// close; `closed` runs when it is closed. Returns the dialog (it deletes itself).
ReceiptPreviewWidget* showReceiptPreview(QWidget* parent, const Sale& sale, const QList<SaleItem>& items,
                                         const QList<Product>& products, std::function<void()> closed = {});

} // namespace kestrova
