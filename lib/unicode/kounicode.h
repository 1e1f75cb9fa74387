// Character properties, UTF-8 coding and IEEE 754 helpers of the toolkit.
#pragma once

#include <cstddef>
#include <cstdint>

// A forward declaration is enough because ko_utf8_append takes only a pointer; code that creates a
// buffer needs lib/rt/kolib.h.
struct KoBuffer;

// mapping 0: lower case, 1: upper case.
std::int32_t ko_unicode_to_case(std::int32_t c, int mapping);
bool ko_unicode_in_category(std::int32_t c, int category);
int ko_unicode_category(std::int32_t c);
// -1: no value; -2: not a whole number.
int ko_unicode_numeric_value(std::int32_t c);

// seq_len may be null. The size it receives can exceed length, so compare the two before stepping
// over a sequence.
std::int32_t ko_utf8_decode(const unsigned char* bytes, std::size_t length, int* seq_len);
// count receives the number of code points, not bytes, and is left alone on failure.
bool ko_utf8_check(const unsigned char* bytes, std::size_t length, std::int32_t max_code_point, std::size_t* count);
// Returns 0 and writes nothing when c is negative or capacity is too small; six bytes hold the
// longest form.
int ko_utf8_encode(std::int32_t c, unsigned char* buffer, std::size_t capacity);
bool ko_utf8_append(KoBuffer* buffer, std::int32_t c);
// Case-insensitive code-point comparison; a length of -1 means NUL-terminated.
int ko_utf8_casecmp(const char* a, long alen, const char* b, long blen);
// Null for malformed input or when memory is short; otherwise the caller releases the text with
// ko_free.
char* ko_utf8_to_8bit(const unsigned char* bytes, std::size_t length, char substitute, std::size_t* count);

double ko_double_from_int(std::int64_t i);
float ko_float_from_int(std::int32_t i);
double ko_double_positive_infinity();
double ko_double_negative_infinity();
double ko_double_nan();
float ko_float_positive_infinity();
float ko_float_negative_infinity();
float ko_float_nan();
bool ko_double_is_nan(double x);
bool ko_double_is_infinite(double x);
bool ko_float_is_nan(float x);
bool ko_float_is_infinite(float x);
void ko_double_to_bytes(double x, unsigned char out[8]);
double ko_double_from_bytes(const unsigned char in[8]);
void ko_float_to_bytes(float x, unsigned char out[4]);
float ko_float_from_bytes(const unsigned char in[4]);
