#pragma once

#include <string>
#include <string_view>

/** Numbers as the plug-in shows them and reads them back, the same in every locale a host may
    have set: shown with a point, read with a point or a comma as the decimal separator. Every
    text a user or a host types is read here (a parameter's through IParam::ParsePlainValue), so
    the editor's prompts and the host's string-to-value call accept the same forms. Any thread;
    no lock. */

/** `value` with exactly `decimals` digits after a point ("-9.0"), rounded to nearest, with no
    sign when it rounds to zero ("0.0" for -0.04); "inf", "-inf" or "nan" for a value that is not
    finite. */
std::string FormatNumber(double value, int decimals);

/** Reads a whole text as a number with an optional unit after it: blanks, an optional sign,
    decimal digits with at most one separator ('.' or ','), an optional exponent ("e-3"), blanks,
    then nothing or `unit` (any case), then blanks. Hexadecimal, "inf", "nan", a blank after the
    sign and numbers beyond the range of a double are refused. False leaves `value` as it was. */
bool ParseNumber(const std::string& text, const std::string& unit, double& value);

/** True when `text`, blanks around it ignored, is `word` in any case; a blank text names no word. */
bool ReadsAsWord(std::string_view text, std::string_view word);
