#pragma once

// Converts the longest leading decimal number of text (optional white space, sign, digits
// with an optional point and fraction, optional exponent) to the nearest float, rounding once.
// Text with no such number gives +0. Values beyond the float range give a signed infinity.
float scanNumber(const char* text);
