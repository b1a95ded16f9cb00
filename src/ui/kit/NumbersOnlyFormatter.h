// A validator for number fields: refuses, while the user types, any text that is not a number
// or that has more fraction digits than allowed, and beeps when it refuses. It never proposes a
// replacement text.
#pragma once

#include <QtGui/QValidator>

#include <optional>

namespace quiven {

class NumbersOnlyFormatter : public QValidator {
public:
    explicit NumbersOnlyFormatter(QObject* parent = nullptr);

    bool allowsFloats() const { return allowsFloats_; }
    void setAllowsFloats(bool allows) { allowsFloats_ = allows; }
    int maximumFractionDigits() const { return maximumFractionDigits_; }
    void setMaximumFractionDigits(int digits) { maximumFractionDigits_ = digits; }
    QChar decimalSeparator() const { return decimalSeparator_; }
    void setDecimalSeparator(QChar separator) { decimalSeparator_ = separator; }
    std::optional<double> minimum() const { return minimum_; }
    void setMinimum(std::optional<double> minimum) { minimum_ = minimum; }
    std::optional<double> maximum() const { return maximum_; }
    void setMaximum(std::optional<double> maximum) { maximum_ = maximum; }

    // Whether the field may hold the text after the edit.
    bool isPartialStringValid(const QString& text) const;
    // The number a whole text stands for: digits with an optional leading minus and, when floats
    // are allowed, one decimal separator; within the minimum and maximum when they are set.
    std::optional<double> numberFromString(const QString& text) const;

    State validate(QString& input, int& pos) const override;

private:
    bool allowsFloats_ = true;
    int maximumFractionDigits_ = 0;
    QChar decimalSeparator_ = QLatin1Char('.');
    std::optional<double> minimum_;
    std::optional<double> maximum_;
};

}  // namespace quiven
