#include "RememberedLoginJsonParser.h"
#include "Error.h"

#include <string>
#include <vector>

namespace zorel {
namespace {

using Json = nlohmann::ordered_json;

// Deep enough for any real file, shallow enough that a hostile one cannot exhaust the stack.
constexpr int kMaxDepth = 256;

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Encodes one code point; parseString only passes values up to 0x10FFFF with lone surrogates
// already replaced. For example, U+00E9 gives 0xC0|3 = 0xC3 and then 0x80|0x29 = 0xA9.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

class Parser {
public:
    // p_ points into the QByteArray's data, so the array must outlive the Parser; parse() uses it
    // within a single call.
    Parser(const QByteArray& bytes, const QString& source)
        : p_(reinterpret_cast<const unsigned char*>(bytes.constData())), n_(size_t(bytes.size())), source_(source)
    {
    }

    Json document()
    {
        // The byte order mark is recognised only at the very start.
        if (n_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF)
            i_ = 3;
        skipWhitespace();
        Json value = parseValue(0);
        skipWhitespace();
        // Trailing content is an error, for example "{}x".
        if (i_ != n_)
            fail("unexpected data after the document");
        return value;
    }

private:
    [[noreturn]] void fail(const char* what) const { failAt(what, i_); }
    [[noreturn]] void failAt(const char* what, size_t at) const
    {
        throw Error(QStringLiteral("The file %1 is not well-formed JSON: %2 at position %3")
                        .arg(source_, QString::fromLatin1(what))
                        .arg(qulonglong(at)));
    }

    bool atEnd() const { return i_ >= n_; }
    // At the end peek() returns 0, which matches no expected character, so callers fail there
    // without a separate bounds check.
    unsigned char peek() const { return atEnd() ? 0 : p_[i_]; }

    void skipWhitespace()
    {
        // Only the four JSON whitespace bytes are skipped.
        while (!atEnd() && (p_[i_] == ' ' || p_[i_] == '\t' || p_[i_] == '\n' || p_[i_] == '\r'))
            ++i_;
    }

    void expect(char c, const char* what)
    {
        if (atEnd() || p_[i_] != static_cast<unsigned char>(c))
            fail(what);
        ++i_;
    }

    Json parseValue(int depth)
    {
        if (atEnd())
            fail("unexpected end of the document");
        // Depth grows only on entering a container, so the top-level object is depth 1. With
        // kMaxDepth 256, 256 nested containers parse and the 257th fails.
        switch (p_[i_]) {
        case '{':
            return parseObject(depth + 1);
        case '[':
            return parseArray(depth + 1);
        case '"':
            return parseString();
        case 't':
            literal("true");
            return true;
        case 'f':
            literal("false");
            return false;
        case 'n':
            literal("null");
            return nullptr;
        default:
            // A number must start with '-' or a digit, so "+1" and ".5" are rejected.
            if (p_[i_] == '-' || (p_[i_] >= '0' && p_[i_] <= '9'))
                return parseNumber();
            fail("unexpected character");
        }
    }

    void literal(const char* word)
    {
        const size_t start = i_;
        // A mismatch reports the start of the word, so "tru" points at its 't'.
        for (const char* w = word; *w; ++w) {
            if (atEnd() || p_[i_] != static_cast<unsigned char>(*w))
                failAt("invalid literal", start);
            ++i_;
        }
    }

    Json parseObject(int depth)
    {
        if (depth > kMaxDepth)
            fail("nesting too deep");
        ++i_; // {
        Json object = Json::object();
        skipWhitespace();
        // The empty object is handled before the loop. Inside the loop a ',' must be followed by a
        // name, so a trailing comma such as {"a":1,} fails with "expected a member name".
        if (peek() == '}') {
            ++i_;
            return object;
        }
        for (;;) {
            skipWhitespace();
            if (peek() != '"')
                fail("expected a member name");
            std::string name = parseString();
            skipWhitespace();
            expect(':', "expected ':'");
            skipWhitespace();
            // The same depth is passed on because parseValue adds one for nested containers. A
            // repeated name keeps its first position but takes its last value.
            object[name] = parseValue(depth);
            skipWhitespace();
            if (peek() == ',') {
                ++i_;
                continue;
            }
            expect('}', "expected ',' or '}'");
            return object;
        }
    }

    Json parseArray(int depth)
    {
        if (depth > kMaxDepth)
            fail("nesting too deep");
        ++i_; // [
        Json array = Json::array();
        skipWhitespace();
        if (peek() == ']') {
            ++i_;
            return array;
        }
        for (;;) {
            skipWhitespace();
            // A trailing comma in an array reaches parseValue at ']' and fails as "unexpected
            // character".
            array.push_back(parseValue(depth));
            skipWhitespace();
            if (peek() == ',') {
                ++i_;
                continue;
            }
            expect(']', "expected ',' or ']'");
            return array;
        }
    }

    Json parseNumber()
    {
        const size_t start = i_;
        bool integral = true;
        if (peek() == '-')
            ++i_;
        // After a leading '0' no more digits are read, so "01" stops after the 0 and the '1' then
        // fails in the caller.
        if (peek() == '0') {
            ++i_;
        } else if (peek() >= '1' && peek() <= '9') {
            while (peek() >= '0' && peek() <= '9')
                ++i_;
        } else {
            fail("invalid number");
        }
        if (peek() == '.') {
            integral = false;
            ++i_;
            if (!(peek() >= '0' && peek() <= '9'))
                fail("invalid number");
            while (peek() >= '0' && peek() <= '9')
                ++i_;
        }
        if (peek() == 'e' || peek() == 'E') {
            integral = false;
            ++i_;
            if (peek() == '+' || peek() == '-')
                ++i_;
            if (!(peek() >= '0' && peek() <= '9'))
                fail("invalid number");
            while (peek() >= '0' && peek() <= '9')
                ++i_;
        }
        const std::string text(reinterpret_cast<const char*>(p_ + start), i_ - start);
        // The grammar is checked above; nlohmann picks the integer or floating representation.
        Json value = Json::parse(text, nullptr, false);
        if (value.is_discarded())
            failAt("invalid number", start);
        // A literal with no fraction or exponent that does not fit a 64-bit integer comes back as
        // a float. For example, 18446744073709551616 becomes a float and is refused here rather
        // than silently losing precision.
        if (integral && value.is_number_float())
            failAt("integer out of range", start);
        return value;
    }

    char32_t hex4()
    {
        // For example, "00e9" gives 0xE9. Values in the surrogate range are kept as units so
        // parseString can pair them.
        char32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const unsigned char c = peek();
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                fail("invalid \\u escape");
            v = (v << 4) | char32_t(d);
            ++i_;
        }
        return v;
    }

    // One multi-byte UTF-8 sequence; three-byte surrogate halves are let through as code units.
    char32_t utf8Sequence()
    {
        const size_t start = i_;
        const unsigned char b = p_[i_];
        int length;
        char32_t cp;
        char32_t min;
        // The lead byte fixes the length and the smallest code point allowed for it. Continuation
        // bytes 0x80–0xBF and bytes 0xF8 and above match no branch and fail.
        if ((b & 0xE0) == 0xC0) {
            length = 2;
            cp = b & 0x1F;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            cp = b & 0x0F;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4;
            cp = b & 0x07;
            min = 0x10000;
        } else {
            failAt("invalid UTF-8", start);
        }
        // This checks the whole sequence is inside the buffer before any continuation byte is
        // read.
        if (i_ + size_t(length) > n_)
            failAt("invalid UTF-8", start);
        for (int k = 1; k < length; ++k) {
            const unsigned char c = p_[i_ + size_t(k)];
            if ((c & 0xC0) != 0x80)
                failAt("invalid UTF-8", start);
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms are rejected, such as C0 80, which decodes to 0 and is below 0x80. So are
        // values past 0x10FFFF, such as F4 90 80 80, which gives 0x110000.
        if (cp < min || cp > 0x10FFFF)
            failAt("invalid UTF-8", start);
        i_ += size_t(length);
        return cp;
    }

    std::string parseString()
    {
        ++i_; // opening quote
        std::vector<char32_t> units;
        for (;;) {
            if (atEnd())
                fail("unterminated string");
            const unsigned char b = p_[i_];
            if (b == '"') {
                ++i_;
                break;
            }
            // Raw bytes below 0x20 must appear escaped inside a string.
            if (b < 0x20)
                fail("control character in a string");
            if (b == '\\') {
                ++i_;
                // At the end of the data peek() gives 0, which falls to the default branch.
                const unsigned char e = peek();
                ++i_;
                switch (e) {
                case '"': units.push_back(U'"'); break;
                case '\\': units.push_back(U'\\'); break;
                case '/': units.push_back(U'/'); break;
                case 'b': units.push_back(U'\b'); break;
                case 'f': units.push_back(U'\f'); break;
                case 'n': units.push_back(U'\n'); break;
                case 'r': units.push_back(U'\r'); break;
                case 't': units.push_back(U'\t'); break;
                case 'u': units.push_back(hex4()); break;
                default:
                    // Stepping back makes the error position point at the bad escape character
                    // itself.
                    --i_;
                    fail("invalid escape");
                }
                continue;
            }
            if (b < 0x80) {
                units.push_back(b);
                ++i_;
                continue;
            }
            units.push_back(utf8Sequence());
        }

        std::string out;
        out.reserve(units.size());
        for (size_t k = 0; k < units.size(); ++k) {
            const char32_t u = units[k];
            // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (isHighSurrogate(u) && k + 1 < units.size() && isLowSurrogate(units[k + 1])) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[k + 1] - 0xDC00));
                ++k;
            } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
                // An unpaired half becomes U+FFFD, written as EF BF BD.
                appendUtf8(out, 0xFFFD);
            } else {
                appendUtf8(out, u);
            }
        }
        return out;
    }

    const unsigned char* p_;
    size_t n_;
    size_t i_ = 0;
    QString source_;
};

} // namespace

nlohmann::ordered_json RememberedLoginJsonParser::parse(const QByteArray& bytes, const QString& sourceName)
{
    return Parser(bytes, sourceName).document();
}

} // namespace zorel
