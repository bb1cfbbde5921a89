#pragma once
#include <stdexcept>
#include <QString>

namespace kestrova {

// A rule of the shop was broken; what() is the French message meant for the screen (UTF-8).
class RuleViolation : public std::runtime_error {
public:
    explicit RuleViolation(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A checkout refused at its commit because what the till read earlier no longer holds: the cart
// spends more points than the customer has left, its promo code can no longer be used, or its
// customer was deleted. The till reads the record again and drops what no longer holds, so the
// next try goes through.
class PointsRefused : public RuleViolation {
public:
    explicit PointsRefused(qint64 pointsLeft)
        : RuleViolation(QStringLiteral("Points insuffisants : ce client n'a plus que %1 %2")
                            .arg(pointsLeft)
                            .arg(pointsLeft > 1 ? QStringLiteral("points") : QStringLiteral("point"))),
          pointsLeft_(pointsLeft) {}
    qint64 pointsLeft() const { return pointsLeft_; }

private:
    qint64 pointsLeft_;
};

class PromoCodeRefused : public RuleViolation {
public:
    using RuleViolation::RuleViolation;
};

class CustomerGone : public RuleViolation {
public:
    CustomerGone() : RuleViolation(QStringLiteral("Ce client n'existe plus")) {}
};

// A database engine or I/O failure; what() carries the engine's text.
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The text of any exception, for logs and screens.
inline QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

} // namespace kestrova
