#pragma once
// The text scale of the whole interface: 0.8 to 1.6 in steps of 0.1, kept in the "font_scale" setting.
#include "core/repositories/config_repository.h"

#include <QObject>

namespace kestrova {

class FontSizeProvider : public QObject {
    Q_OBJECT
public:
    static constexpr double kMin = 0.8;
    static constexpr double kMax = 1.6;

    // Reads the stored scale; a stored text that cannot be used leaves 1.0.
    explicit FontSizeProvider(QObject* parent = nullptr);

    double scale() const { return scale_; }
    QString label() const;  // "110%"
    // Each shows the new scale first, then stores it; a failed store only keeps the old stored value.
    void increase();
    void decrease();
    void reset();

signals:
    void changed();

private:
    void load();
    void show(double scale);
    void store();

    ConfigRepository config_;
    double scale_ = 1.0;
};

} // namespace kestrova
