// values_cases.h - the typed values of every type, in both byte orders of
// the option endian, at their bounds and one past each: the table the unit
// tests of VALUES and the tests of its callers (patterns, replacements,
// data lines, the one-line form) share.
#pragma once

#include <cstring>

struct TypedCase {
    const char* word;     // TYPE:NUMBER
    const char* little;   // its bytes as hex pairs under endian=little, or the message
    const char* big;      // the same under endian=big
};

// A case refused: its "bytes" are the message, which names the word.
inline bool refused(const char* bytes) { return std::strchr(bytes, ':') != nullptr; }

inline const TypedCase typed_cases[] = {
    {"u8:0", "00", "00"},
    {"u8:255", "FF", "FF"},
    {"u8:0xff", "FF", "FF"},
    {"u8:256", "u8:256 is out of range", "u8:256 is out of range"},
    {"u8:-1", "u8:-1 is out of range", "u8:-1 is out of range"},
    {"i8:-128", "80", "80"},
    {"i8:127", "7F", "7F"},
    {"i8:-0x80", "80", "80"},
    {"i8:128", "i8:128 is out of range", "i8:128 is out of range"},
    {"i8:-129", "i8:-129 is out of range", "i8:-129 is out of range"},
    {"i8:0x80", "i8:0x80 is out of range", "i8:0x80 is out of range"},
    {"u16:1", "01 00", "00 01"},
    {"u16:65535", "FF FF", "FF FF"},
    {"u16:65536", "u16:65536 is out of range", "u16:65536 is out of range"},
    {"u16le:0x1234", "34 12", "34 12"},
    {"u16be:0x1234", "12 34", "12 34"},
    {"i16:-2", "FE FF", "FF FE"},
    {"i16:-32768", "00 80", "80 00"},
    {"i16:32767", "FF 7F", "7F FF"},
    {"i16:32768", "i16:32768 is out of range", "i16:32768 is out of range"},
    {"i16:-32769", "i16:-32769 is out of range", "i16:-32769 is out of range"},
    {"u32:1700000000", "00 F1 53 65", "65 53 F1 00"},
    {"u32:4294967295", "FF FF FF FF", "FF FF FF FF"},
    {"u32:4294967296", "u32:4294967296 is out of range", "u32:4294967296 is out of range"},
    {"u32be:7", "00 00 00 07", "00 00 00 07"},
    {"i32:-2147483648", "00 00 00 80", "80 00 00 00"},
    {"i32:2147483647", "FF FF FF 7F", "7F FF FF FF"},
    {"i32:2147483648", "i32:2147483648 is out of range", "i32:2147483648 is out of range"},
    {"i32le:-2147483649", "i32le:-2147483649 is out of range", "i32le:-2147483649 is out of range"},
    {"u64:1", "01 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 01"},
    {"u64:18446744073709551615", "FF FF FF FF FF FF FF FF", "FF FF FF FF FF FF FF FF"},
    {"u64:18446744073709551616", "u64:18446744073709551616 is out of range",
     "u64:18446744073709551616 is out of range"},
    {"u64:0x10000000000000000", "u64:0x10000000000000000 is out of range",
     "u64:0x10000000000000000 is out of range"},
    {"i64:-9223372036854775808", "00 00 00 00 00 00 00 80", "80 00 00 00 00 00 00 00"},
    {"i64:9223372036854775807", "FF FF FF FF FF FF FF 7F", "7F FF FF FF FF FF FF FF"},
    {"i64:9223372036854775808", "i64:9223372036854775808 is out of range",
     "i64:9223372036854775808 is out of range"},
    {"i64be:-9223372036854775809", "i64be:-9223372036854775809 is out of range",
     "i64be:-9223372036854775809 is out of range"},
    {"f32:1.5", "00 00 C0 3F", "3F C0 00 00"},
    {"f32:-2", "00 00 00 C0", "C0 00 00 00"},
    {"f32:3.4028234e38", "FF FF 7F 7F", "7F 7F FF FF"},
    {"f32:3.5e38", "f32:3.5e38 is out of range", "f32:3.5e38 is out of range"},
    {"f32:1e400", "f32:1e400 is out of range", "f32:1e400 is out of range"},
    {"f32:-inf", "00 00 80 FF", "FF 80 00 00"},
    {"f32be:0x10", "41 80 00 00", "41 80 00 00"},
    {"f64:1.5", "00 00 00 00 00 00 F8 3F", "3F F8 00 00 00 00 00 00"},
    {"f64:1.7976931348623157e308", "FF FF FF FF FF FF EF 7F", "7F EF FF FF FF FF FF FF"},
    {"f64:1e309", "f64:1e309 is out of range", "f64:1e309 is out of range"},
    {"f64le:-0", "00 00 00 00 00 00 00 80", "00 00 00 00 00 00 00 80"},
};
