/*
 * Lays the suffix over the field's right end as a child label, outside the editable text, and
 * redoes its place and the text margin on each new suffix or resize.
 */
#include "shared/widgets/suffix_line_edit.h"

#include <QLabel>

namespace kestrova {

SuffixLineEdit::SuffixLineEdit(QWidget* parent) : QLineEdit(parent), suffix_(new QLabel(this)) {
    suffix_->setTextFormat(Qt::PlainText);
    // Clicks on the label go to the field beneath.
    suffix_->setAttribute(Qt::WA_TransparentForMouseEvents);
    suffix_->setObjectName("suffix");
    suffix_->setAutoFillBackground(false);
}

void SuffixLineEdit::setSuffix(const QString& suffix) {
    suffix_->setText(suffix);
    placeSuffix();
}

QString SuffixLineEdit::suffix() const { return suffix_->text(); }

void SuffixLineEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    placeSuffix();
}

void SuffixLineEdit::placeSuffix() {
    suffix_->adjustSize();
    const int gap = suffix_->text().isEmpty() ? 0 : 6;
    const int w = suffix_->text().isEmpty() ? 0 : suffix_->width();
    // In a field 200 wide, a label 10 wide lands at x = 184 and the right margin becomes 16.
    suffix_->move(width() - w - gap, (height() - suffix_->height()) / 2);
    QMargins m = textMargins();
    m.setRight(w + gap);
    setTextMargins(m);
}

} // namespace kestrova
