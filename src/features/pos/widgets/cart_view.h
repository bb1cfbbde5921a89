#pragma once
// The cart's lines drawn as one view. Every row is painted: its title and tags, the catalogue
// price, the stock warning, the rebate box and field, the quantity field, the line total, the
// delete icon and the "+1" badge, over a background that flashes green. One quantity field and one
// rebate field open over the row being edited. A change repaints only the rows it touched, so a
// scan draws one row within a frame however long the cart is.
#include "core/models/cart_item.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

class QCheckBox;
class QLineEdit;
class QPropertyAnimation;

namespace kestrova {

class PosProvider;
class SuffixLineEdit;

// Widths every row is given, so that the columns line up and no amount is cut: the total column
// holds the widest line total, the room after the rebate field the widest reduced price.
struct CartColumns {
    int total = 0;
    int effective = 0;
    int quantity = 0;
    int catalogue = 0;  // the widest "Catalogue : price" of the small line
    bool operator==(const CartColumns&) const = default;
};

class CartView : public QAbstractScrollArea {
    Q_OBJECT
public:
    CartView(PosProvider& pos, const QString& currency, QWidget* parent = nullptr);

    // The lines as they are now. A row keeps its state (rebate on, field texts, flash) while it
    // shows the same line; a new line's row starts from it with a green flash.
    void setLines(const QList<CartItem>& items);
    // The widths every row is given, from the widest amounts of the lines.
    CartColumns columns() const { return columns_; }
    // The identity of a line across changes.
    static QString lineKey(const CartItem& item, int occurrence);

    // What one row draws and where, in the viewport's coordinates.
    struct Row {
        CartItem item;
        QString title;  // as drawn, with an ellipsis when cut
        QString catalogue;
        QString total;
        QString effective;  // empty while hidden
        QString rebateText;
        QString quantityText;
        bool highlighted = false;
        bool badge = false;
        bool rebateOn = false;
        bool stockWarning = false;
        QColor background;
        QRect rect;
        QRect titleRect;
        QRect catalogueRect;
        QRect effectiveRect;
        QRect badgeRect;
        QRect totalRect;
        QRect rebateBoxRect;
        QRect rebateFieldRect;
        QRect quantityFieldRect;
        QRect deleteRect;
    };
    int rowCount() const { return int(rows_.size()); }
    Row row(int position) const;

    // Opens the field over that row with the keyboard in it (the same field for every row).
    QLineEdit* editQuantity(int position);
    // None while the row's rebate is off: the field is closed then.
    QLineEdit* editRebate(int position);
    QLineEdit* quantityEditor() const;
    QLineEdit* rebateEditor() const;
    // The row whose quantity or rebate field is open, or -1.
    int quantityEditorRow() const;
    int rebateEditorRow() const;
    // As a click on the row's rebate box.
    void setRebateOn(int position, bool on);
    // Whether a press at that point of the viewport lands on a painted control of a row (a field,
    // the rebate box, the delete icon) rather than on the row's plain ground.
    bool isControlAt(const QPoint& point) const;

    static QFont titleFont();
    static QFont amountFont();
    static QFont smallFont();
    static QFont tagFont();
    // The room one amount needs in the total column, and "→ price" after the rebate field.
    static int totalWidthFor(const QString& text);
    static int effectiveWidthFor(const QString& text);
    static QString effectiveTextOf(double price, const QString& currency);
    // The texts of the rebate and quantity fields for a value.
    static QString rebateText(double value);
    static QString quantityText(double quantity);
    // The height of a row laid out on one line, as the cart usually is.
    static int rowHeight();
    // When the view is too narrow for a line's controls beside its description (a large text
    // scale, large amounts), each row takes two lines: the title with the quantity and the total,
    // then the catalogue price with the rebate box and field.
    bool isTwoLines() const { return twoLines_; }
    int heightOfRow() const;

    static constexpr int kHighlightMs = 800;
    // While a line flashes or its green fades out.
    bool isAnimating() const { return ticker_.isActive(); }
    // Said at a click on a line's rebate field while its box is not ticked: the field takes no keys.
    static inline const QString kRebateOffHint = QStringLiteral("Cochez d'abord « Rabais (DA) » pour saisir un rabais");
    static constexpr int kRebateOffHintMs = 4000;
    static constexpr int kQuantityWidth = 80;
    static constexpr int kTotalMinWidth = 100;
    static constexpr int kDeleteWidth = 40;

    QSize minimumSizeHint() const override;

signals:
    // The widths of the columns changed: a wider total, a reduced price, a new text scale.
    void columnsChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct State {
        QString key;
        CartItem item;
        int generation = 0;
        bool rebateOn = false;
        QString rebateText;  // the field's text while it is closed
        bool highlighted = false;
        bool badge = false;
        qint64 highlightEnd = 0;
        QColor from;
        QColor to;
        qint64 fadeStart = -1;
        // What the row writes, made again only when its line changes.
        QString total;
        QString catalogue;
        QString effective;  // the reduced price, while the line has a rebate
        QString quantity;
        int totalWidth = 0;
        int effectiveWidth = 0;
        int catalogueWidth = 0;
        // The title as cut for the room it was last given.
        mutable int titleRoom = -1;
        mutable QString title;
        mutable int titleWidth = 0;
    };
    // The painted controls that act at the release of a click, as buttons do.
    enum class Control { None, RebateBox, Delete };
    // The look of the rebate box and of a field, drawn once by the style for each state and size.
    enum class Look { BoxOn, BoxOff, Field, FieldDisabled };

    State fresh(const QString& key, const CartItem& item);
    void describe(State& state) const;
    void updateColumns();
    const QPixmap& look(Look look, const QSize& size);
    QColor targetOf(const State& state, int position) const;
    QColor backgroundOf(const State& state) const;
    void flash(State& state, bool badge);
    void tick();
    void updateRow(int position);
    void updateFrom(int position);
    int rowTop(int position) const;
    int rowAt(const QPoint& point) const;
    Control controlAt(const QPoint& point, int position) const;
    int positionOfKey(const QString& key) const;
    void updateScrollRange(bool follow);
    void scrollToRow(int position);
    void stopGlide();
    void placeEditors();
    Row layoutRow(int position) const;
    void paintRow(QPainter& p, int position);
    int rebateFieldWidth() const;
    int rebateBoxWidth() const;
    // The width the rows need on one line, and on two.
    int oneLineWidth() const;
    int twoLinesWidth() const;
    void updateLineMode();

    void commitQuantity();
    void applyQuantity(const QString& key, const QString& text);
    void askRemoval(const QString& key);
    void closeQuantity();
    void closeRebate();
    void onRebateEdited(const QString& text);
    // Tab and Shift+Tab from an open field: the next field of the cart, or on out of it.
    bool moveAlong(bool forward);

    PosProvider& pos_;
    QString currency_;
    CartColumns columns_;
    bool twoLines_ = false;
    QList<State> rows_;
    int generations_ = 0;

    QElapsedTimer clock_;
    QTimer ticker_;

    QLineEdit* qtyEditor_ = nullptr;
    SuffixLineEdit* rebateEditor_ = nullptr;
    QString qtyKey_;     // the line whose quantity field is open
    QString rebateKey_;  // the line whose rebate field is open
    bool qtyDirty_ = false;
    // Hidden controls that lend the theme's look to the painted box and fields.
    QCheckBox* boxLook_ = nullptr;
    QLineEdit* fieldLook_ = nullptr;
    QHash<quint64, QPixmap> looks_;

    QPointer<QPropertyAnimation> scrollAnimation_;
    // The control a press began on: its line, and where the view stood then.
    struct Press {
        QString key;
        Control control = Control::None;
        int scroll = 0;
    };
    Press pressed_;
    QString swipeKey_;
    int swipeStartX_ = -1;
    int swipeOffset_ = 0;
};

} // namespace kestrova
