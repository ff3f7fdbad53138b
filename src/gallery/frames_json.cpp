// SPDX-License-Identifier: GPL-3.0-or-later
#include "gallery/frames_json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <streambuf>
#include <string>

namespace tarnview {

namespace {

// Decimals as the PNG text fields carry them.
constexpr int kQualityDecimals = 1;
// frameText has the same 2, 9 and 1 as plain literals, so a change to these constants needs the
// same change there.
constexpr int kCarrierDecimals = 2;
constexpr int kClockDecimals = 9;
constexpr int kOffsetDecimals = 1;

// Deeper nesting than this is no list of ours; the limit keeps the recursion shallow.
constexpr int kMaximumDepth = 32;
// Our texts are times, names and labels, our numbers a few dozen digits: anything longer is
// not a list of ours, and is not kept in memory to find out.
constexpr std::size_t kLongestText = 4096;
// The longest text number() can write is about 320 characters, so the reader accepts whatever the
// writer produces.
constexpr std::size_t kLongestNumber = 400;

// Fixed-point text independent of the C locale, which may want a decimal comma.
std::string number(double value, int decimals) {
    // JSON has no notation for infinity or NaN. numberOf turns the null back into NaN, so such a
    // value survives a round trip as "not finite".
    if (!std::isfinite(value)) {
        return "null";
    }
    // The largest double has 309 digits before the point; with a sign, the point and nine decimals
    // that makes 320 characters, so to_chars does not run out of room.
    char text[400];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return {text, result.ptr};
}

// The reader sees one character at a time and keeps nothing it was not asked for: a list of
// any size costs its entries and a few kilobytes, however hostile the rest of it is.
class Parser {
  public:
    explicit Parser(std::streambuf& in) : in_(in) {}

    // Works in a single pass, so entries reach `take` before the rest of the text has been
    // checked. Other keys are skipped wherever they stand, which is how a list with "days" after
    // the frames is read by the same code.
    void document(const std::function<void(GalleryEntry&&)>& take) {
        skipSpace();
        expect('{');
        bool frames = false;
        if (!accept('}')) {
            do {
                skipSpace();
                const std::string key = string();
                expect(':');
                if (key == "frames") {
                    // The first list has already been handed over by now, so a second one could
                    // not replace it, only add to it.
                    if (frames) {
                        fail("two lists of \"frames\"");
                    }
                    frames = true;
                    entries(take);
                } else {
                    // Depth 1 stands for a value directly inside the outermost object.
                    skipValue(1);
                }
            } while (accept(','));
            expect('}');
        }
        skipSpace();
        if (peek() != kEnd) {
            fail("text after the end of the list");
        }
        if (!frames) {
            throw FramesJsonError("no list of \"frames\"");
        }
    }

  private:
    // Bytes arrive from the stream as 0 to 255, so the negative end marker cannot be mistaken for
    // one of them.
    static constexpr int kEnd = std::char_traits<char>::eof();

    // A value of a frame's field, as far as the checks after the frame need it.
    struct Field {
        // kOther stays in place for true, false, lists and objects, which field() reads past. The
        // checks for a required text or number then refuse the frame.
        enum class Kind { kNull, kNumber, kText, kOther } kind = Kind::kOther;
        double number = 0.0;
        std::string text;
    };

    // at_ counts the bytes consumed, so the position is that of the next unread byte: the
    // offending one if it was only peeked at, the one after it if it was taken.
    [[noreturn]] void fail(const std::string& what) const {
        throw FramesJsonError(what + " at byte " + std::to_string(at_));
    }

    int peek() { return in_.sgetc(); }

    // The end is not counted, so at_ stops at the length of the text however often this is called
    // there.
    int next() {
        const int c = in_.sbumpc();
        if (c != kEnd) {
            ++at_;
        }
        return c;
    }

    // These four are the only characters JSON treats as space; isspace would accept more and
    // depends on the locale.
    void skipSpace() {
        for (int c = peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = peek()) {
            next();
        }
    }

    // Spaces before the character are consumed even when it does not match, so callers can try one
    // character after another.
    bool accept(char wanted) {
        skipSpace();
        // Plain char may be signed, while the stream gives bytes as non-negative values; without
        // the cast, characters from 0x80 up would not match.
        if (peek() == static_cast<unsigned char>(wanted)) {
            next();
            return true;
        }
        return false;
    }

    void expect(char wanted) {
        if (!accept(wanted)) {
            fail(std::string("expected '") + wanted + "'");
        }
    }

    // What follows the word is not looked at here: in "nullx" the x is refused by the caller,
    // which expects a comma or a closing bracket next.
    void literal(std::string_view word) {
        for (const char c : word) {
            if (next() != static_cast<unsigned char>(c)) {
                fail("not a value");
            }
        }
    }

    void entries(const std::function<void(GalleryEntry&&)>& take) {
        skipSpace();
        if (peek() != '[') {
            fail("no list of \"frames\"");
        }
        next();
        if (accept(']')) {
            return;
        }
        // A comma commits the loop to another frame, so "[{...},]" fails at the bracket, as JSON
        // requires.
        do {
            skipSpace();
            if (peek() != '{') {
                throw FramesJsonError("a frame that is not an object at byte " +
                                      std::to_string(at_));
            }
            // entry() returns only after all its checks have passed, so `take` does not see a
            // half-read frame.
            take(entry());
        } while (accept(','));
        expect(']');
    }

    // The caller has already seen the '{'. Fields are collected first and checked after the
    // closing brace, so their order in the object does not matter. Storing just the known keys
    // bounds the memory for a frame, whatever else it holds.
    GalleryEntry entry() {
        next();  // '{'
        std::map<std::string, Field, std::less<>> fields;
        if (!accept('}')) {
            do {
                skipSpace();
                std::string key = string();
                expect(':');
                if (key == "time" || key == "file" || key == "quality" || key == "carrierHz" ||
                    key == "clockCorrection" || key == "frequencyOffsetHz" ||
                    key == "frequencyOffset") {
                    // The right side of an assignment is evaluated first, so the value is read
                    // before the key is moved into the map. A repeated key replaces the earlier
                    // value.
                    fields[std::move(key)] = field();
                } else {
                    // The list of frames would be at depth 1 and a frame at 2, so a value inside a
                    // frame is at 3.
                    skipValue(3);
                }
            } while (accept(','));
            expect('}');
        }
        GalleryEntry entry;
        entry.time = text(fields, "time", true);
        entry.file = text(fields, "file", true);
        // The name comes from the text being read, so it goes into the message through jsonString,
        // which escapes control characters.
        if (!isGalleryPictureName(entry.file)) {
            throw FramesJsonError("a frame whose file is not a picture of ours: " +
                                  jsonString(entry.file));
        }
        entry.quality = numberOf(fields, "quality");
        entry.carrierHz = numberOf(fields, "carrierHz");
        entry.clockCorrection = numberOf(fields, "clockCorrection");
        entry.frequencyOffsetHz = offsetOf(fields);
        return entry;
    }

    static std::string text(const std::map<std::string, Field, std::less<>>& fields,
                            std::string_view key, bool required) {
        // The map's std::less<> compares a string_view with its keys directly, without building a
        // std::string for the search.
        const auto found = fields.find(key);
        if (found == fields.end() && !required) {
            return {};
        }
        // A null is refused here as well; only the numbers may be null.
        if (found == fields.end() || found->second.kind != Field::Kind::kText) {
            throw FramesJsonError("a frame without a text \"" + std::string(key) + "\"");
        }
        return found->second.text;
    }

    // Lists written before the offset was a number hold the label's text ("= -6.4Hz").
    static double offsetOf(const std::map<std::string, Field, std::less<>>& fields) {
        // When a frame has both keys, the number wins and the label is ignored. A frame with
        // neither gets NaN, which number() writes back as null.
        if (fields.contains("frequencyOffsetHz")) {
            return numberOf(fields, "frequencyOffsetHz");
        }
        const auto label = fields.find("frequencyOffset");
        return label == fields.end() ? std::numeric_limits<double>::quiet_NaN()
                                     : frequencyOffsetOf(label->second.text);
    }

    static double numberOf(const std::map<std::string, Field, std::less<>>& fields,
                           std::string_view key) {
        const auto found = fields.find(key);
        // An explicit null and a missing key differ: the first is a value that was not finite, the
        // second makes the frame invalid.
        if (found != fields.end() && found->second.kind == Field::Kind::kNull) {
            return std::numeric_limits<double>::quiet_NaN();  // written for a value not finite
        }
        if (found == fields.end() || found->second.kind != Field::Kind::kNumber) {
            throw FramesJsonError("a frame without a number \"" + std::string(key) + "\"");
        }
        return found->second.number;
    }

    // The first character alone decides the kind, since each JSON value can be told by it.
    Field field() {
        skipSpace();
        Field result;
        const int c = peek();
        if (c == '"') {
            result.kind = Field::Kind::kText;
            result.text = string();
        } else if (c == 'n') {
            literal("null");
            result.kind = Field::Kind::kNull;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            result.kind = Field::Kind::kNumber;
            result.number = numberValue();
        } else {
            // Anything that is no JSON value at all throws in here, so a result of kOther means a
            // well-formed value of another type.
            skipValue(3);
        }
        return result;
    }

    // Reads past a value no one asked for, keeping nothing of it.
    void skipValue(int depth) {
        // The check comes before any reading, so a text of endless '[' ends with an error after a
        // few dozen levels instead of exhausting the stack.
        if (depth > kMaximumDepth) {
            fail("nested too deeply");
        }
        skipSpace();
        const int c = peek();
        if (c == kEnd) {
            fail("unexpected end");
        }
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            next();
            if (accept(close)) {
                return;
            }
            do {
                if (close == '}') {
                    skipSpace();
                    // The key is read and dropped, but the length limit and the escape rules still
                    // apply to it.
                    string();
                    expect(':');
                }
                skipValue(depth + 1);
            } while (accept(','));
            expect(close);
        } else if (c == '"') {
            string();
        } else if (c == 't') {
            literal("true");
        } else if (c == 'f') {
            literal("false");
        } else if (c == 'n') {
            literal("null");
        } else {
            // A stray character ends up here too and fails as "not a value", because a number must
            // have at least one digit.
            numberValue();
        }
    }

    double numberValue() {
        // JSON's grammar, stricter than from_chars: no leading '+', no leading zeros, digits on
        // both sides of the point.
        const std::size_t start = at_;
        std::string text;
        auto keep = [&] {
            // Tested before the character is added, so the text holds at most 400 characters.
            if (text.size() >= kLongestNumber) {
                fail("a number longer than any in a list of frames");
            }
            text.push_back(static_cast<char>(next()));
        };
        // Returns how many digits were read, so that a caller can tell a missing part from a
        // present one.
        auto digits = [&] {
            const std::size_t first = text.size();
            while (peek() >= '0' && peek() <= '9') {
                keep();
            }
            return text.size() - first;
        };
        if (peek() == '-') {
            keep();
        }
        // Taken after the optional minus, so the leading zero is found behind it: in "-05" this is
        // 1, two digits follow and text[1] is '0', which is refused. "0.5" has a single integer
        // digit and passes.
        const std::size_t integerStart = text.size();
        const std::size_t integerDigits = digits();
        if (integerDigits == 0 || (integerDigits > 1 && text[integerStart] == '0')) {
            fail("not a value");
        }
        if (peek() == '.') {
            keep();
            if (digits() == 0) {
                fail("a number without digits after the point");
            }
        }
        if (peek() == 'e' || peek() == 'E') {
            keep();
            if (peek() == '+' || peek() == '-') {
                keep();
            }
            if (digits() == 0) {
                fail("a number without an exponent");
            }
        }
        double result = 0.0;
        // from_chars ignores the locale, so the point is read as such everywhere. The grammar
        // above leaves only text it consumes whole, hence no check of where it stopped.
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), result);
        // "1e999" is correct JSON but fits no double. The reported position is the number's start,
        // because at_ is already behind it.
        if (parsed.ec != std::errc{}) {
            throw FramesJsonError("a number out of range at byte " + std::to_string(start));
        }
        return result;
    }

    unsigned hexQuad() {
        char digits[4];
        for (char& digit : digits) {
            const int c = next();
            if (c == kEnd) {
                fail("a short \\u escape");
            }
            digit = static_cast<char>(c);
        }
        unsigned code = 0;
        // For "12g4" from_chars succeeds with 0x12 and stops at the g; only the check of the end
        // pointer refuses it. Base 16 accepts upper and lower case digits.
        const auto parsed = std::from_chars(digits, digits + 4, code, 16);
        if (parsed.ec != std::errc{} || parsed.ptr != digits + 4) {
            fail("a bad \\u escape");
        }
        return code;
    }

    // The caller has already joined or refused surrogates, so the code is at most 0x10FFFF and
    // four bytes suffice. Example: 0xE9 takes the second branch, where 0xC0 | 3 and 0x80 | 0x29
    // give the bytes C3 A9.
    static void appendUtf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    // Does not skip spaces itself, so callers do that before a key or a value.
    std::string string() {
        if (peek() != '"') {
            fail("expected a string");
        }
        next();
        std::string out;
        while (true) {
            // A text of exactly 4096 bytes can still meet its closing quote. One escape may add up
            // to four bytes between two checks, so the string can exceed the limit by a few bytes
            // before it is refused.
            if (out.size() > kLongestText) {
                fail("a text longer than any in a list of frames");
            }
            const int c = next();
            if (c == kEnd) {
                fail("an unterminated string");
            }
            if (c == '"') {
                return out;
            }
            // JSON allows these characters only as escapes. Bytes from 0x80 up are copied as they
            // are, without a check that they form valid UTF-8.
            if (c < 0x20) {
                fail("a control character in a string");
            }
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                continue;
            }
            const int escape = next();
            switch (escape) {
                case kEnd:
                    // fail() does not return, so this case does not run into the next one.
                    fail("an unterminated string");
                case '"':
                case '\\':
                case '/':
                    out.push_back(static_cast<char>(escape));
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    std::uint32_t code = hexQuad();
                    // Characters above 0xFFFF are written as two escapes, a high and a low
                    // surrogate. The high half needs its partner directly behind it, hence the
                    // look at the next character.
                    if (code >= 0xD800 && code < 0xDC00 && peek() == '\\') {
                        next();
                        if (next() != 'u') {
                            fail("a lone surrogate");
                        }
                        const std::uint32_t low = hexQuad();
                        if (low < 0xDC00 || low >= 0xE000) {
                            fail("a broken surrogate pair");
                        }
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xD800 && code < 0xE000) {
                        // Catches a low half that comes first and a high half with no escape after
                        // it. Neither is a character, and UTF-8 has no encoding for them.
                        fail("a lone surrogate");
                    }
                    appendUtf8(out, code);
                    break;
                }
                default:
                    fail("an unknown escape");
            }
        }
    }

    std::streambuf& in_;
    std::size_t at_ = 0;
};

// The characters of a text as a stream, without a copy.
class TextBuffer : public std::streambuf {
  public:
    // setg takes only non-const pointers, which is the reason for the cast; the parser just reads
    // through them. The text must outlive the buffer. With no underflow() of its own, the stream
    // ends after the last character.
    explicit TextBuffer(std::string_view text) {
        char* first = const_cast<char*>(text.data());
        setg(first, first, first + text.size());
    }
};

}  // namespace

bool isGalleryPictureName(std::string_view name) {
    constexpr std::string_view kPrefix = "tarnview-";
    constexpr std::string_view kSuffix = ".png";
    // The strict comparison demands at least one character between prefix and suffix:
    // "tarnview-.png" has 13 and is refused. Without a slash the name cannot lead into another
    // folder, and a NUL would cut it short in calls that take C strings.
    return name.size() > kPrefix.size() + kSuffix.size() && name.starts_with(kPrefix) &&
           name.ends_with(kSuffix) && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte would be negative, count as less than 0x20 and give a
        // wrong index into kHex.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (byte < 0x20 || c == '<' || c == '>' || c == '&' || byte == 0x7F) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    out += "\\u00";
                    out.push_back(kHex[byte >> 4]);
                    out.push_back(kHex[byte & 0xF]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

double frequencyOffsetOf(std::string_view label) {
    // Skips the caption and the "= " in one step: in "= -6.4Hz" the number starts at index 2.
    const std::size_t start = label.find_first_of("+-0123456789");
    if (start == std::string_view::npos) {
        return 0.0;
    }
    // from_chars accepts a leading minus but no plus, so the plus has to go first.
    label.remove_prefix(start + (label[start] == '+' ? 1 : 0));
    double value = 0.0;
    const auto result = std::from_chars(label.data(), label.data() + label.size(), value);
    // Parsing stops at the unit, so "-6.4Hz" gives -6.4 and the rest is ignored. A sign without
    // digits fails and counts as 0.
    return result.ec == std::errc{} ? value : 0.0;
}

// The keys must match those entry() looks for, which refuses a frame without its time, file,
// quality, carrier or clock correction.
std::string framesJsonLine(const GalleryEntry& entry) {
    std::string out = "{\"time\": " + jsonString(entry.time);
    out += ", \"file\": " + jsonString(entry.file);
    out += ", \"quality\": " + number(entry.quality, kQualityDecimals);
    out += ", \"carrierHz\": " + number(entry.carrierHz, kCarrierDecimals);
    out += ", \"clockCorrection\": " + number(entry.clockCorrection, kClockDecimals);
    out += ", \"frequencyOffsetHz\": " + number(entry.frequencyOffsetHz, kOffsetDecimals) + "}";
    return out;
}

std::string framesJson(const std::vector<GalleryEntry>& entries) {
    std::string out = "{\"frames\": [";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The separator goes before each entry but the first, so no comma is left before the
        // closing bracket, which the reader would refuse.
        out += i == 0 ? "\n  " : ",\n  ";
        out += framesJsonLine(entries[i]);
    }
    out += entries.empty() ? "]}\n" : "\n]}\n";
    return out;
}

std::string framesJson(const std::vector<GalleryEntry>& entries,
                       const std::vector<std::string>& days) {
    std::string out = framesJson(entries);
    // Both endings of the plain list close with these two characters. Cutting them leaves the ']'
    // of the frames in place and the outer object open for another key.
    out.resize(out.size() - 2);  // "}\n"
    out += ",\n\"days\": [";
    for (std::size_t i = 0; i < days.size(); ++i) {
        out += (i == 0 ? "" : ", ") + jsonString(days[i]);
    }
    out += "]}\n";
    return out;
}

void readFramesJson(std::streambuf& in, const std::function<void(GalleryEntry&&)>& take) {
    // An exception thrown by `take` passes through here as well and ends the reading at that
    // entry.
    Parser(in).document(take);
}

std::vector<GalleryEntry> parseFramesJson(std::string_view text) {
    TextBuffer buffer(text);
    std::vector<GalleryEntry> entries;
    // If the reading throws, the vector is destroyed with this call, so a caller gets the complete
    // list or none of it.
    readFramesJson(buffer, [&](GalleryEntry&& entry) { entries.push_back(std::move(entry)); });
    return entries;
}

}  // namespace tarnview
