/*
 * Shows a sale's receipt as a white sheet in a modal dialog and sends the same sale to print. The
 * constructor builds a two-page stack that starts on a busy indicator and queues loadConfig, which
 * reads the settings and hands over to showPaper to lay out the receipt and size the dialog to it.
 * Printing goes to the receipt printer when the service reports one available, else to the PDF
 * print dialog. Only that second path is given settings_, so it prints with the initial values if
 * the read has not succeeded.
 */
#include "features/manager/widgets/receipt_preview_widget.h"

#include "core/repositories/config_repository.h"
#include "core/printing/print_service.h"
#include "core/receipts/receipt_layout.h"
#include "core/receipts/receipt_painter.h"
#include "core/printing/receipt_printing.h"
#include "core/utils/errors.h"
#include "shared/theme/theme.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/tap_outside_barrier.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace kestrova {

namespace {

// The white sheet: 300 logical pixels wide whatever the paper width, Courier at the font size.
class ReceiptPaper : public QWidget {
public:
    static constexpr int kWidth = 300;
    static constexpr int kPadding = 16;

    ReceiptPaper(const ReceiptDocument& document, int fontSize, QWidget* parent) : QWidget(parent) {
        // The text gets what the padding leaves of the sheet: 300 - 2 * 16 = 268 pixels. The
        // height used below comes from the painter built with this width, so the options must be
        // complete before it is created.
        ReceiptPainter::Options options;
        options.fontFamily = QStringLiteral("Courier");
        options.width = kWidth - 2 * kPadding;
        options.dashedRules = true;
        options.dashSize = fontSize;
        painter_ = std::make_unique<ReceiptPainter>(document, options);
        setObjectName(QStringLiteral("receiptPaper"));
        // The painter's height can be fractional and is rounded up so that the last line is not
        // cut: 410.3 gives 411 + 32 = 443 pixels.
        setFixedSize(kWidth, int(std::ceil(painter_->height())) + 2 * kPadding);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), Qt::white);
        p.setPen(QColor(0xDD, 0xDD, 0xDD));
        // An outline drawn with a one-pixel pen reaches one pixel beyond the rectangle's width and
        // height, so at the full rect() the right and bottom edges would fall outside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        painter_->paintAll(p, QPointF(kPadding, kPadding));
    }

private:
    std::unique_ptr<ReceiptPainter> painter_;
};

// The style's standard picture stands in where the icon theme lacks the name, as on systems
// without a theme.
QIcon themeIcon(const QString& name, QStyle::StandardPixmap fallback, const QWidget* widget) {
    return QIcon::fromTheme(name, widget->style()->standardIcon(fallback));
}

// A printer drawn by hand where the system has no icon theme: paper above a body with a tray.
QIcon printerIcon() {
    if (QIcon::hasThemeIcon(QStringLiteral("document-print"))) return QIcon::fromTheme(QStringLiteral("document-print"));
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 2));
    p.setBrush(Qt::white);
    // The order of drawing matters, as each shape paints over the one before: the body starts at y
    // 11 and hides the foot of this sheet, which ends at 12, and the tray then covers the lower
    // part of the body.
    p.drawRect(QRectF(9, 3, 14, 9));
    p.setBrush(QColor(0x55, 0x55, 0x55));
    p.drawRoundedRect(QRectF(3, 11, 26, 12), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 19, 14, 10));
    p.drawLine(QPointF(12, 23), QPointF(20, 23));
    p.drawLine(QPointF(12, 26), QPointF(20, 26));
    return QIcon(pixmap);
}

} // namespace

// The sale, its lines and the products are kept as members of the dialog, since they are read
// again after the constructor has returned: by showPaper and at each print.
ReceiptPreviewWidget::ReceiptPreviewWidget(const Sale& sale, const QList<SaleItem>& items,
                                           const QList<Product>& products, QWidget* parent)
    : QDialog(parent), sale_(sale), items_(items), products_(products) {
    setWindowTitle(QStringLiteral("Aperçu du ticket"));
    setModal(true);
    setMaximumSize(kMaxWidth, kMaxHeight);

    auto* layout = new QVBoxLayout(this);

    auto* heading = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(themeIcon(QStringLiteral("document-print-preview"), QStyle::SP_FileDialogDetailedView, this)
                        .pixmap(24, 24));
    auto* title = new QLabel(QStringLiteral("Aperçu du ticket"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(theme::scaledFont(16, QFont::Bold));
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setIcon(themeIcon(QStringLiteral("window-close"), QStyle::SP_TitleBarCloseButton, this));
    close->setToolTip(QStringLiteral("Fermer"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    heading->addWidget(icon);
    heading->addWidget(title, 1);
    heading->addWidget(close);
    layout->addLayout(heading);

    body_ = new QStackedWidget(this);
    auto* progress = new QProgressBar(body_);
    // An equal minimum and maximum put the bar in its busy state, with no percentage to report.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(120);
    auto* waiting = new QWidget(body_);
    auto* waitingLayout = new QVBoxLayout(waiting);
    waitingLayout->addWidget(progress, 0, Qt::AlignCenter);
    // The first page added becomes the current one, so the dialog opens on the indicator until
    // showPaper switches to the scroll area.
    body_->addWidget(waiting);
    scroll_ = new QScrollArea(body_);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The sheet has a fixed size: the area scrolls over it instead of stretching it.
    scroll_->setWidgetResizable(false);
    body_->addWidget(scroll_);
    layout->addWidget(body_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* closeText = new QPushButton(QStringLiteral("Fermer"), this);
    closeText->setFlat(true);
    connect(closeText, &QPushButton::clicked, this, &QDialog::reject);
    auto* printButton = new QPushButton(printerIcon(), QStringLiteral("Imprimer"), this);
    printButton->setObjectName(QStringLiteral("printButton"));
    connect(printButton, &QPushButton::clicked, this, &ReceiptPreviewWidget::print);
    buttons->addWidget(closeText);
    buttons->addWidget(printButton);
    layout->addLayout(buttons);

    resize(kMaxWidth, 320);
    // Read once the dialog is up, so it shows its progress indicator meanwhile.
    QTimer::singleShot(0, this, &ReceiptPreviewWidget::loadConfig);
}

// When the read throws, loading_ stays true and paper() stays null. The slot can be called again,
// and a later success then shows the sheet.
void ReceiptPreviewWidget::loadConfig() {
    try {
        ConfigRepository config;
        settings_ = ReceiptSettings::loadForPage(config);
        loading_ = false;
        showPaper();
    } catch (const std::exception& e) {
        // The progress indicator stays; "Imprimer" still works with the initial values.
        qWarning().noquote() << "[ReceiptPreview] loadConfig error: " + errorText(e);
    }
}

void ReceiptPreviewWidget::showPaper() {
    const ReceiptDocument document = ReceiptLayout(sale_, items_, products_, settings_).forScreen();
    paper_ = new ReceiptPaper(document, settings_.fontSize, scroll_);
    // The scroll area takes ownership and deletes the sheet it held before, so a repeated load
    // replaces the sheet.
    scroll_->setWidget(paper_);
    body_->setCurrentWidget(scroll_);
    // As high as the content needs, within the dialog's maximum.
    const int chrome = sizeHint().height() - body_->sizeHint().height();
    // chrome is the height of all that surrounds the stack. With a chrome of 100, a sheet of 443
    // gives 100 + 443 + 8 = 551; a sheet of 900 is held at 700 and scrolls.
    resize(kMaxWidth, std::min(kMaxHeight, chrome + paper_->height() + 8));
}

void ReceiptPreviewWidget::print() {
    try {
        PrintService& service = PrintService::instance();
        if (service.isAvailable()) {
            if (service.printReceipt(sale_, items_, products_))
                SnackBar::show(this, QStringLiteral("Ticket envoyé à l'imprimante"), SnackBar::Kind::Success, 4000);
            else
                SnackBar::show(this, QStringLiteral("Le ticket n'a pas pu être envoyé à l'imprimante"),
                               SnackBar::Kind::Warning);
            // Returns after a failed send as well: the print dialog serves when no printer is
            // available, not as a second try.
            return;
        }
        // The callback may run after the dialog has been deleted; the guarded pointer is then null
        // and the warning is dropped.
        QPointer<ReceiptPreviewWidget> self(this);
        printReceiptPdfWithDialog(this, sale_, items_, products_, settings_, [self](const ReceiptPrintResult& r) {
            if (self && !r.warning.isEmpty()) SnackBar::show(self, r.warning, SnackBar::Kind::Warning);
        });
    } catch (const std::exception& e) {
        qWarning().noquote() << "[ReceiptPreview] print error: " + errorText(e);
        SnackBar::show(this, QStringLiteral("Le ticket n'a pas pu être imprimé"), SnackBar::Kind::Warning);
    }
}

ReceiptPreviewWidget* showReceiptPreview(QWidget* parent, const Sale& sale, const QList<SaleItem>& items,
                                         const QList<Product>& products, std::function<void()> closed) {
    auto* dialog = new ReceiptPreviewWidget(sale, items, products, parent);
    if (parent) {
        // The barrier reports a result code that `closed` has no use for, hence the wrapper.
        // Without a parent there is no window to cover, so the other branch opens the dialog
        // directly and has it deleted on closing.
        TapOutsideBarrier::open(dialog, parent, false, [closed = std::move(closed)](int) {
            if (closed) closed();
        });
    } else {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        if (closed) QObject::connect(dialog, &QDialog::finished, dialog, [closed](int) { closed(); });
        dialog->open();
    }
    return dialog;
}

} // namespace kestrova
