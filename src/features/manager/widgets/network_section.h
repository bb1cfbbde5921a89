#pragma once
// The settings card "Réseau (PostgreSQL)": whether the program works on the server or offline on
// its local file (with the writes waiting for the server), and the server's address, tested
// without being kept, or saved and tried at once.
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrova {

class NetworkSection : public QWidget {
    Q_OBJECT
public:
    explicit NetworkSection(QWidget* parent = nullptr);

    QLineEdit* addressField() const { return address_; }
    QPushButton* testButton() const { return test_; }
    QPushButton* saveButton() const { return save_; }
    QString statusText() const;
    // Whether the link to the server is encrypted and the server checked, and how a shop turns it on.
    QString linkText() const;
    static QString linkProtection();
    // The line shown after a scanner's burst was taken back from the address, or empty.
    QString scanLineText() const;
    static inline const QString kScanIsNoAddress = QStringLiteral("Code scanné ignoré : saisissez l'adresse au clavier");
    // The address field keeps digits and points only.
    static QString addressCharacters(const QString& typed);

    void refreshPending();
    void test();
    void save();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void redraw();
    void redrawLink();
    void snack(const QString& text, const QColor& colour);

    QLabel* status_;
    QLineEdit* address_;
    QPushButton* test_;
    QPushButton* save_;
    QLabel* link_ = nullptr;
    QLabel* scanLine_ = nullptr;
    int pending_ = 0;
};

} // namespace kestrova
