// Numbers as users type them into the fields of a dialog.
#pragma once

#include <cstdint>
#include <string_view>

struct CTVRTypedNumberRules {
    // A ',' is a decimal mark as well as the '.' the program itself writes (German dialogs).
    bool commaIsDecimal = false;
    // The unit the dialog shows beside the field: a user may type it after the number.
    std::string_view unit{};
    // The result is the typed decimal times 10^exponent, rounded once (a field shown in mV for an axis
    // in V gives the double nearest to the decimal in V, not a product of two rounded numbers).
    std::int32_t exponent = 0;
};

// A whole field read as one finite number: blanks around it, a sign, digits with at most one decimal mark,
// an exponent and the field's unit. Anything else (an empty field, a second mark as in "1.234,5", text
// after the number, a number beyond the doubles) is no number: false, and `value` stays as it was.
bool ReadTypedNumber(std::string_view text, const CTVRTypedNumberRules& rules, double& value);
