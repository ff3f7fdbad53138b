#include "gallery/frames_json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <variant>

namespace tarnview {

namespace {

// Decimals as the PNG text fields carry them.
constexpr int kQualityDecimals = 1;
constexpr int kCarrierDecimals = 2;
constexpr int kClockDecimals = 9;

// Deeper nesting than this is no list of ours; the limit keeps the recursion shallow.
constexpr int kMaximumDepth = 32;

// Fixed-point text independent of the C locale, which may want a decimal comma.
std::string number(double value, int decimals) {
    if (!std::isfinite(value)) {
        return "null";
    }
    char text[400];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return {text, result.ptr};
}

struct Json;
using JsonArray = std::vector<Json>;
using JsonObject = std::map<std::string, Json, std::less<>>;

struct Json {
    // null, true/false, a number, a string, an array, an object
    std::variant<std::monostate, bool, double, std::string, std::unique_ptr<JsonArray>,
                 std::unique_ptr<JsonObject>>
        value;
};

class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    Json document() {
        Json result = value(0);
        skipSpace();
        if (at_ != text_.size()) {
            fail("text after the end of the list");
        }
        return result;
    }

  private:
    [[noreturn]] void fail(const std::string& what) const {
        throw FramesJsonError(what + " at byte " + std::to_string(at_));
    }

    void skipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    bool take(char wanted) {
        skipSpace();
        if (at_ < text_.size() && text_[at_] == wanted) {
            ++at_;
            return true;
        }
        return false;
    }

    void expect(char wanted) {
        if (!take(wanted)) {
            fail(std::string("expected '") + wanted + "'");
        }
    }

    bool word(std::string_view literal) {
        if (text_.substr(at_, literal.size()) == literal) {
            at_ += literal.size();
            return true;
        }
        return false;
    }

    Json value(int depth) {
        if (depth > kMaximumDepth) {
            fail("nested too deeply");
        }
        skipSpace();
        if (at_ >= text_.size()) {
            fail("unexpected end");
        }
        const char c = text_[at_];
        Json result;
        if (c == '{') {
            ++at_;
            auto object = std::make_unique<JsonObject>();
            if (!take('}')) {
                do {
                    skipSpace();
                    std::string key = string();
                    expect(':');
                    (*object)[std::move(key)] = value(depth + 1);
                } while (take(','));
                expect('}');
            }
            result.value = std::move(object);
        } else if (c == '[') {
            ++at_;
            auto array = std::make_unique<JsonArray>();
            if (!take(']')) {
                do {
                    array->push_back(value(depth + 1));
                } while (take(','));
                expect(']');
            }
            result.value = std::move(array);
        } else if (c == '"') {
            result.value = string();
        } else if (word("true")) {
            result.value = true;
        } else if (word("false")) {
            result.value = false;
        } else if (word("null")) {
            result.value = std::monostate{};
        } else {
            result.value = numberValue();
        }
        return result;
    }

    double numberValue() {
        // JSON's grammar, stricter than from_chars: no leading '+', no leading zeros, digits on
        // both sides of the point.
        const std::size_t start = at_;
        auto digits = [&] {
            const std::size_t first = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
                ++at_;
            }
            return at_ - first;
        };
        if (at_ < text_.size() && text_[at_] == '-') {
            ++at_;
        }
        const std::size_t integerStart = at_;
        const std::size_t integerDigits = digits();
        if (integerDigits == 0 || (integerDigits > 1 && text_[integerStart] == '0')) {
            at_ = start;
            fail("not a value");
        }
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (digits() == 0) {
                fail("a number without digits after the point");
            }
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
                ++at_;
            }
            if (digits() == 0) {
                fail("a number without an exponent");
            }
        }
        double result = 0.0;
        const auto parsed = std::from_chars(text_.data() + start, text_.data() + at_, result);
        if (parsed.ec != std::errc{}) {
            at_ = start;
            fail("a number out of range");
        }
        return result;
    }

    unsigned hexQuad() {
        if (text_.size() - at_ < 4) {
            fail("a short \\u escape");
        }
        unsigned code = 0;
        const auto parsed = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
        if (parsed.ec != std::errc{} || parsed.ptr != text_.data() + at_ + 4) {
            fail("a bad \\u escape");
        }
        at_ += 4;
        return code;
    }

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

    std::string string() {
        if (at_ >= text_.size() || text_[at_] != '"') {
            fail("expected a string");
        }
        ++at_;
        std::string out;
        while (true) {
            if (at_ >= text_.size()) {
                fail("an unterminated string");
            }
            const char c = text_[at_++];
            if (c == '"') {
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                fail("a control character in a string");
            }
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (at_ >= text_.size()) {
                fail("an unterminated string");
            }
            const char escape = text_[at_++];
            switch (escape) {
                case '"':
                case '\\':
                case '/':
                    out.push_back(escape);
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
                    if (code >= 0xD800 && code < 0xDC00 && word("\\u")) {
                        const std::uint32_t low = hexQuad();
                        if (low < 0xDC00 || low >= 0xE000) {
                            fail("a broken surrogate pair");
                        }
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xD800 && code < 0xE000) {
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

    std::string_view text_;
    std::size_t at_ = 0;
};

const Json* member(const JsonObject& object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &found->second;
}

std::string stringMember(const JsonObject& object, std::string_view key, bool required) {
    const Json* found = member(object, key);
    if (found == nullptr && !required) {
        return {};
    }
    const auto* text = found == nullptr ? nullptr : std::get_if<std::string>(&found->value);
    if (text == nullptr) {
        throw FramesJsonError("a frame without a text \"" + std::string(key) + "\"");
    }
    return *text;
}

double numberMember(const JsonObject& object, std::string_view key) {
    const Json* found = member(object, key);
    if (found != nullptr && std::holds_alternative<std::monostate>(found->value)) {
        return std::numeric_limits<double>::quiet_NaN();  // written for a value not finite
    }
    const auto* value = found == nullptr ? nullptr : std::get_if<double>(&found->value);
    if (value == nullptr) {
        throw FramesJsonError("a frame without a number \"" + std::string(key) + "\"");
    }
    return *value;
}

}  // namespace

bool isGalleryPictureName(std::string_view name) {
    constexpr std::string_view kPrefix = "tarnview-";
    constexpr std::string_view kSuffix = ".png";
    return name.size() > kPrefix.size() + kSuffix.size() && name.starts_with(kPrefix) &&
           name.ends_with(kSuffix) && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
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

std::string framesJson(const std::vector<GalleryEntry>& entries) {
    std::string out = "{\"frames\": [";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const GalleryEntry& entry = entries[i];
        out += i == 0 ? "\n  " : ",\n  ";
        out += "{\"time\": " + jsonString(entry.time);
        out += ", \"file\": " + jsonString(entry.file);
        out += ", \"quality\": " + number(entry.quality, kQualityDecimals);
        out += ", \"carrierHz\": " + number(entry.carrierHz, kCarrierDecimals);
        out += ", \"clockCorrection\": " + number(entry.clockCorrection, kClockDecimals);
        out += ", \"frequencyOffset\": " + jsonString(entry.frequencyOffset) + "}";
    }
    out += entries.empty() ? "]}\n" : "\n]}\n";
    return out;
}

std::vector<GalleryEntry> parseFramesJson(std::string_view text) {
    const Json document = Parser(text).document();
    const auto* top = std::get_if<std::unique_ptr<JsonObject>>(&document.value);
    const Json* frames = top == nullptr ? nullptr : member(**top, "frames");
    const auto* list =
        frames == nullptr ? nullptr : std::get_if<std::unique_ptr<JsonArray>>(&frames->value);
    if (list == nullptr) {
        throw FramesJsonError("no list of \"frames\"");
    }
    std::vector<GalleryEntry> entries;
    entries.reserve((*list)->size());
    for (const Json& item : **list) {
        const auto* object = std::get_if<std::unique_ptr<JsonObject>>(&item.value);
        if (object == nullptr) {
            throw FramesJsonError("a frame that is not an object");
        }
        GalleryEntry entry;
        entry.time = stringMember(**object, "time", true);
        entry.file = stringMember(**object, "file", true);
        if (!isGalleryPictureName(entry.file)) {
            throw FramesJsonError("a frame whose file is not a picture of ours: " +
                                  jsonString(entry.file));
        }
        entry.quality = numberMember(**object, "quality");
        entry.carrierHz = numberMember(**object, "carrierHz");
        entry.clockCorrection = numberMember(**object, "clockCorrection");
        entry.frequencyOffset = stringMember(**object, "frequencyOffset", false);
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace tarnview
