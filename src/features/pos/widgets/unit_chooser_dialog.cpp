/*
 * Builds one button per selling unit of a product and records which one was pressed. tilesOf works
 * out the units, labels and prices, and the constructor turns them into buttons kept in the same
 * order in tiles_. A press stores its unit in chosen_ before accepting; a cancel leaves chosen_
 * empty. Both ways of closing pass through done, whose closed_ flag lets the first one win.
 * Keyboard and scanner input is left to keys_, which shares scanNote_ with the dialog.
 */
#include "features/pos/widgets/unit_chooser_dialog.h"

#include "core/utils/formatters.h"
#include "core/models/cart_item.h"
#include "features/pos/widgets/choice_list.h"
#include "shared/theme/palette.h"
#include "shared/widgets/confirm_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova {

QList<UnitChooserDialog::Tile> UnitChooserDialog::tilesOf(const Product& p) {
    // The price a cart line of that unit is charged.
    auto priceIn = [&p](const QString& unit) {
        // A throwaway line with just the product and unit set, so the tile and the cart get their
        // price from the same calculation.
        CartItem line;
        line.product = p;
        line.selectedUnit = unit;
        return line.catalogPrice();
    };
    // The piece is offered even when neither pack nor carton is enabled, so the list is never
    // empty.
    QList<Tile> tiles{{QStringLiteral("piece"), p.unit, priceIn(QStringLiteral("piece"))}};
    if (p.packEnabled)
        tiles.append({QStringLiteral("pack"), QStringLiteral("%1 (%2 × %3)").arg(p.packName).arg(p.packQuantity).arg(p.unit),
                      priceIn(QStringLiteral("pack"))});
    // A carton is counted in packs, not pieces. With packs of 6 and cartons of 4, the labels read
    // "Paquet (6 × pièce)" and "Carton (4 × Paquet)" for products so named.
    if (p.cartonEnabled)
        tiles.append({QStringLiteral("carton"),
                      QStringLiteral("%1 (%2 × %3)").arg(p.cartonName).arg(p.cartonQuantity).arg(p.packName),
                      priceIn(QStringLiteral("carton"))});
    return tiles;
}

UnitChooserDialog::UnitChooserDialog(const Product& product, QWidget* parent)
    : QDialog(parent), cancel_(new QPushButton("Annuler")) {
    setObjectName("UnitChooserDialog");
    setWindowTitle(product.title);
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(10);
    auto* title = new QLabel(product.title);
    // Plain text, so a title holding "<" or a tag is shown as written and not read as markup.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setProperty("role", "titleLarge");
    layout->addWidget(title);
    auto* prompt = new QLabel("Sélectionner l'unité de vente :");
    prompt->setTextFormat(Qt::PlainText);
    layout->addWidget(prompt);

    auto* column = new ChoiceColumn(this);
    column->column()->setSpacing(10);
    layout->addWidget(column, 1);
    for (const Tile& tile : tilesOf(product)) {
        auto* button = new ChoiceButton;
        button->setObjectName(QStringLiteral("unit_") + tile.unit);
        button->setProperty("role", "mode");
        button->setMinimumHeight(52);
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(14, 6, 14, 6);
        auto* label = new QLabel(tile.label);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);  // a long pack name wraps, read whole; the price keeps its room
        // The labels lie over the button; without this they would be what the mouse hits, and not
        // the tile.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setStyleSheet("background: transparent;");
        auto* price = new QLabel(formatters::formatCurrency(tile.price, QStringLiteral("DA")));
        price->setTextFormat(Qt::PlainText);
        price->setAttribute(Qt::WA_TransparentForMouseEvents);
        price->setStyleSheet("background: transparent; font-weight: 700;");
        row->addWidget(label, 1);
        row->addWidget(price);
        column->column()->addWidget(button);
        tiles_.append(button);
        // Copied for the handler, because the list being looped over is gone once the loop ends.
        const QString unit = tile.unit;
        connect(button, &QPushButton::clicked, this, [this, unit] {
            // After the dialog has closed a late click must not change chosen_, or a cancelled
            // dialog would report a unit.
            if (closed_) return;
            chosen_ = unit;
            accept();
        });
    }

    scanNote_ = ConfirmDialog::makeScanNote(
        QStringLiteral("Code scanné non ajouté : choisissez d'abord l'unité de vente, puis scannez-le à nouveau."), this);
    layout->addWidget(scanNote_);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(cancel_);
    layout->addSpacing(4);
    layout->addLayout(actions);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    // The tile that Enter takes.
    setStyleSheet(QStringLiteral("QPushButton[role=\"mode\"]:focus { border: 2px solid %1; outline: none; }").arg(palette::blue.name()));
    // A scanner's Enter never takes a tile; a code scanned meanwhile is said not taken.
    keys_ = new ChoiceListKeys(this, scanNote_);
    keys_->watch(cancel_);
    // Comes after the loop, when tiles_ is complete; null means that no tile is singled out as the
    // starting one.
    keys_->setChoices(tiles_, nullptr);
    fitChooserToContent(this);
}

// accept and reject both end here. The flag is set before the base call, so a handler of finished
// that closes again is ignored. It is never reset: a dialog serves for one choice.
void UnitChooserDialog::done(int result) {
    if (closed_) return;
    closed_ = true;
    QDialog::done(result);
}

void UnitChooserDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Placed over the till, the dialog takes the till's fonts: its wrapped lines are measured again.
    fitChooserToContent(this, width());
    // Follows the base call and the new fit, so the keyboard goes to a tile of a dialog already
    // laid out.
    keys_->focusCurrent();
}

} // namespace kestrova
