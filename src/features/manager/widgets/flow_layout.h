#pragma once
// Layouts that give way to a narrow window instead of widening the page: a row of controls that goes
// on to a further line, and a grid of cards whose columns shrink in number as the cards widen.
#include <QLayout>
#include <QList>

namespace kestrova {

// A row of controls at their natural size, going on to a further line when the next one does not
// fit; the controls of one line share its middle.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent, int spacing);
    ~FlowLayout() override;
    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int i) const override { return items_.value(i); }
    QLayoutItem* takeAt(int i) override { return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;

private:
    int arrange(const QRect& rect, bool place) const;
    QList<QLayoutItem*> items_;
    int spacing_;
};

// Cards of one width side by side, as many to a row as the widest card's least width allows, the
// rows balanced (four cards that do not fit four to a row go two and two); each row is as high as
// its highest card.
class CardGridLayout : public QLayout {
public:
    explicit CardGridLayout(QWidget* parent, int spacing);
    ~CardGridLayout() override;
    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int i) const override { return items_.value(i); }
    QLayoutItem* takeAt(int i) override { return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    // The number of cards to a row at this width, for tests of the layout.
    int columnsFor(int width) const;

private:
    QList<QLayoutItem*> shown() const;
    int cardWidth() const;
    int arrange(const QRect& rect, bool place) const;
    QList<QLayoutItem*> items_;
    int spacing_;
};

} // namespace kestrova
