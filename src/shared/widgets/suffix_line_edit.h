#pragma once
// A text field with a short fixed text after what is typed (a currency symbol, "%").
#include <QLineEdit>

class QLabel;

namespace kestrova {

class SuffixLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit SuffixLineEdit(QWidget* parent = nullptr);
    void setSuffix(const QString& suffix);
    QString suffix() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeSuffix();
    QLabel* suffix_;
};

} // namespace kestrova
