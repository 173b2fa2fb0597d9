#include "XmlWellFormedness.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_set>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zorel::tecnet {
namespace {

// Beyond this many attributes in one tag, repeats are looked up in a set.
constexpr size_t kAttributesComparedInTurn = 16;

// Classes of a byte, looked up.
enum : unsigned char { kNameStart = 1, kName = 2, kSpace = 4, kValueStop = 8 };

constexpr std::array<unsigned char, 256> makeClasses()
{
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
        if (start)
            t[size_t(c)] |= kNameStart | kName;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.')
            t[size_t(c)] |= kName;
    }
    for (char c : {' ', '\t', '\n', '\r'})
        t[static_cast<unsigned char>(c)] |= kSpace;
    // what ends or interrupts the plain run of an attribute value; NUL for the end of the text
    for (char c : {'"', '\'', '<', '&', '\0'})
        t[static_cast<unsigned char>(c)] |= kValueStop;
    return t;
}

constexpr std::array<unsigned char, 256> kClasses = makeClasses();

bool is(char c, unsigned char cls)
{
    return kClasses[static_cast<unsigned char>(c)] & cls;
}

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

int digitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes of [begin, end), with a NUL at end, read as XML text.
class Scanner {
public:
    Scanner(const char* begin, const char* end) : begin_(begin), end_(end) {}

    std::optional<XmlFault> run();

private:
    // A start tag whose shape the parse has checked: "<", the name, then for each attribute
    // white space, the name, "=" (white space around it) and the quoted value, then "/>" or ">".
    // Only the ends of the names and values are looked for; on any other shape, the tag is
    // read byte by byte.
    std::optional<XmlFault> startTagParsed(const char*& p);
#ifdef __SSE2__
    // A start tag of the usual shape, taken whole from the 64 bytes from its "<": after it
    // when it holds no fault, null when it is to be read otherwise.
    const char* startTagAtOnce(const char* lt) const;
#endif
    std::optional<XmlFault> startTagByteWise(const char*& p);
    // Checks the reference that begins at amp; on success, p is put after it.
    std::optional<XmlFault> reference(const char* amp, const char*& p) const;
    const char* skipPast(const char* from, std::string_view terminator) const;
    const char* skipDeclaration(const char* from) const;
    // After the "<" before q: past a comment, CDATA section, declaration or processing
    // instruction; null before a start or end tag.
    const char* skipUnlessTag(const char* q)
    {
        if (*q == '!') {
            if (end_ - q >= 3 && std::memcmp(q, "!--", 3) == 0)
                return skipPast(q + 3, "-->");
            if (end_ - q >= 8 && std::memcmp(q, "![CDATA[", 8) == 0)
                return skipPast(q + 8, "]]>");
            // the parse reads a declaration otherwise than this pass: what follows may hold
            // text that looks like a tag and was never read as one
            byteWise_ = true;
            return skipDeclaration(q);
        }
        return *q == '?' ? skipPast(q + 1, "?>") : nullptr;
    }
    // The first of the bytes Cs at or after p, or end_. The runs between them are short but
    // many: sixteen bytes are compared at once where the CPU can.
    template <char... Cs>
    const char* find(const char* p) const
    {
#ifdef __SSE2__
        for (; end_ - p >= 16; p += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i hits = _mm_setzero_si128();
            ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Cs)))), ...);
            if (const unsigned marks = unsigned(_mm_movemask_epi8(hits)))
                return p + std::countr_zero(marks);
        }
#endif
        while (p < end_ && ((*p != Cs) && ...))
            ++p;
        return p;
    }
    // (the text ends in a NUL, which is neither a name character nor a space)
    static const char* skipName(const char* p)
    {
        while (is(*p, kName))
            ++p;
        return p;
    }
    static const char* skipSpace(const char* p)
    {
        while (is(*p, kSpace))
            ++p;
        return p;
    }
    // Back from end over spaces, no further than from.
    static const char* skipSpaceBack(const char* end, const char* from)
    {
        while (end > from && is(end[-1], kSpace))
            --end;
        return end;
    }
    XmlFault fault(QString reason, const char* at) const { return XmlFault{std::move(reason), at - begin_}; }
    XmlFault duplicate(std::string_view name) const
    {
        const QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
        return fault(QStringLiteral("Duplicate attribute '%1'").arg(text), name.data());
    }
    XmlFault lessThanInValue(const char* at) const
    {
        return fault(QStringLiteral("The character '<' cannot be used in an attribute value"), at);
    }
    // Notes the name as an attribute of the current tag; true when it was there already.
    bool repeated(std::string_view name)
    {
        if (nameCount_ >= names_.size())
            return repeatedAmongMany(name);
        for (size_t i = 0; i < nameCount_; ++i) {
            if (names_[i] == name)
                return true;
        }
        names_[nameCount_++] = name;
        return false;
    }
    bool repeatedAmongMany(std::string_view name);

    const char* begin_;
    const char* end_;
    // tags read byte by byte: where the parse did not read the whole text as XML
    bool byteWise_ = false;
    bool plainValues_ = false;

    // the attributes of the current start tag: the first ones in turn, all in a set beyond
    std::array<std::string_view, kAttributesComparedInTurn> names_;
    size_t nameCount_ = 0;
    std::unordered_set<std::string_view> manyNames_;
};

std::optional<XmlFault> Scanner::run()
{
    // with a NUL, pugixml's parse ended there: the text after it was never read as XML, and
    // the shape of its tags is not known beforehand
    byteWise_ = std::memchr(begin_, '\0', size_t(end_ - begin_)) != nullptr;
    // without single quotes and references anywhere, a tag taken whole need not look for them
    const size_t size = size_t(end_ - begin_);
    plainValues_ = !std::memchr(begin_, '\'', size) && !std::memchr(begin_, '&', size);
    const char* p = begin_;
    for (;;) {
        if (*p != '<') // (a tag taken whole can end where the next one begins)
            p = find<'<', '&'>(p);
        if (p >= end_)
            return std::nullopt;
        if (*p == '&') {
            if (std::optional<XmlFault> f = reference(p, p))
                return f;
            continue;
        }
        const char* q = p + 1;
        if (q == end_)
            return std::nullopt;
        // (a start tag the parse has read, first: no other markup begins with a name)
        if (!byteWise_ && is(*q, kNameStart)) {
#ifdef __SSE2__
            if (const char* after = startTagAtOnce(p)) {
                p = after;
                continue;
            }
#endif
            p = q;
            if (std::optional<XmlFault> f = startTagParsed(p))
                return f;
        } else if (const char* after = skipUnlessTag(q)) {
            p = after;
        } else if (*q == '/') {
            p = skipPast(q, ">");
        } else {
            // (text that looks like a tag but does not start with a name was not read as one)
            p = q;
            if (std::optional<XmlFault> f = startTagByteWise(p))
                return f;
        }
    }
}

#ifdef __SSE2__
namespace {

// 64 bytes of the text, and for each of them a bit: set where the byte is one of those a test
// picks.
class Window {
public:
    explicit Window(const char* p)
        : a_(load(p)), b_(load(p + 16)), c_(load(p + 32)), d_(load(p + 48))
    {
    }
    template <typename Test>
    uint64_t bits(Test test) const
    {
        return mask(test(a_)) | mask(test(b_)) << 16 | mask(test(c_)) << 32 | mask(test(d_)) << 48;
    }

private:
    static __m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static uint64_t mask(__m128i hits) { return uint64_t(unsigned(_mm_movemask_epi8(hits))); }
    __m128i a_, b_, c_, d_;
};

__m128i equal(__m128i bytes, char c)
{
    return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c));
}

// Bit i set when an odd number of the bits up to i are set.
uint64_t prefixParity(uint64_t x)
{
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    return x ^ x << 32;
}

int highestBit(uint64_t x)
{
    return 63 - std::countl_zero(x);
}

// Past the tag that ends at bit end of the window from lt: at the next "<" when the window
// shows it with nothing else of the marks in other before it, else just after the tag.
const char* after(const char* lt, int end, uint64_t other)
{
    const uint64_t next = other >> end >> 1;
    if (next != 0) {
        const char* at = lt + end + 1 + std::countr_zero(next);
        if (*at == '<')
            return at;
    }
    return lt + end + 1;
}

} // namespace

// The tag is taken whole when it ends within the 64 bytes, has its values in double quotes,
// holds no "&", no other "<" and no single quote: then the bits of the quotes show where its
// values lie, and the bytes between them its attributes' names. Anything else is read by the
// tag's own pass.
const char* Scanner::startTagAtOnce(const char* lt) const
{
    constexpr int kWindow = 64;
    if (end_ - lt < kWindow)
        return nullptr;
    const Window window(lt);
    const uint64_t quotes = window.bits([](__m128i b) { return equal(b, '"'); });
    const uint64_t other = plainValues_ ? window.bits([](__m128i b) { return equal(b, '<'); })
                                        : window.bits([](__m128i b) {
                                              return _mm_or_si128(_mm_or_si128(equal(b, '\''), equal(b, '&')),
                                                                  equal(b, '<'));
                                          });
    const uint64_t ends = window.bits([](__m128i b) { return equal(b, '>'); });
    // inside a value, its opening quote included
    const uint64_t inValue = prefixParity(quotes);
    const uint64_t tagEnds = ends & ~inValue;
    if (tagEnds == 0)
        return nullptr;
    const int end = std::countr_zero(tagEnds);
    const uint64_t tag = (uint64_t(1) << end) - 1;
    // (bit 0 is the tag's own "<")
    if ((other & tag) != 1)
        return nullptr;
    const uint64_t opening = quotes & inValue & tag;
    if ((opening & (opening - 1)) == 0)
        return after(lt, end, other); // one attribute at most
    // a name runs back from before the "=" and white space (the bytes up to " ") before its
    // value, to the white space, quote or "<" before it
    const uint64_t beforeName = window.bits([](__m128i b) {
        return _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(b, _mm_set1_epi8(' ')), b), equal(b, '='));
    });
    // (left uninitialised: a tag has only a few)
    const char* nameStarts[kWindow / 4];
    size_t nameSizes[kWindow / 4];
    size_t count = 0;
    for (uint64_t left = opening; left != 0; left &= left - 1) {
        const uint64_t nameBytes = ~beforeName & ((left & -left) - 1);
        if (nameBytes == 0)
            return nullptr;
        const int last = highestBit(nameBytes);
        const int first = highestBit((beforeName | quotes | 1) & ((uint64_t(1) << last) - 1)) + 1;
        const char* name = lt + first;
        const size_t size = size_t(last + 1 - first);
        for (size_t i = 0; i < count; ++i) {
            if (nameSizes[i] == size && std::memcmp(nameStarts[i], name, size) == 0)
                return nullptr; // the tag's own pass tells where
        }
        nameStarts[count] = name;
        nameSizes[count++] = size;
    }
    return after(lt, end, other);
}
#endif

std::optional<XmlFault> Scanner::startTagParsed(const char*& p)
{
    const char* const tag = p;
    nameCount_ = 0;
    if (!manyNames_.empty())
        manyNames_.clear();
    // the name ends where the white space before the first attribute or the tag's end begins
    const char* q = find<' ', '\t', '\n', '\r', '/', '>'>(p);
    for (;;) {
        q = skipSpace(q);
        if (*q == '>' || *q == '/') {
            p = q + 1;
            return std::nullopt;
        }
        const char* name = q;
        const char* equals = find<'=', '>'>(q);
        if (*equals != '=')
            break;
        const std::string_view attribute(name, size_t(skipSpaceBack(equals, name) - name));
        if (attribute.empty())
            break;
        if (repeated(attribute))
            return duplicate(attribute);
        q = skipSpace(equals + 1);
        const char quote = *q;
        if (quote != '"' && quote != '\'')
            break;
        for (const char* value = q + 1;;) {
            q = quote == '"' ? find<'"', '<', '&'>(value) : find<'\'', '<', '&'>(value);
            if (*q != '&')
                break;
            if (std::optional<XmlFault> f = reference(q, value))
                return f;
        }
        if (*q == '<')
            return lessThanInValue(q);
        if (q >= end_)
            break;
        ++q;
    }
    p = tag;
    return startTagByteWise(p);
}

// A start tag read byte by byte, where its shape is not known beforehand: in text after a
// NUL (where the parse stopped early) or in text a declaration hid from the parse.
std::optional<XmlFault> Scanner::startTagByteWise(const char*& p)
{
    const char* q = skipName(p);
    nameCount_ = 0;
    if (!manyNames_.empty())
        manyNames_.clear();
    for (;;) {
        q = skipSpace(q);
        if (!is(*q, kNameStart)) {
            if (*q == '/')
                ++q;
            if (*q == '>') {
                p = q + 1;
            } else {
                // what the parser took for the tag's end
                const char* gt = static_cast<const char*>(std::memchr(q, '>', size_t(end_ - q)));
                p = gt ? gt + 1 : end_;
            }
            return std::nullopt;
        }
        const char* name = q;
        q = skipName(q);
        const std::string_view attribute(name, size_t(q - name));
        if (repeated(attribute))
            return duplicate(attribute);
        q = skipSpace(q);
        if (*q == '=')
            q = skipSpace(q + 1);
        if (*q != '"' && *q != '\'')
            continue;
        const char quote = *q++;
        for (;;) {
            while (!is(*q, kValueStop))
                ++q;
            if (*q == quote)
                break;
            if (q >= end_) {
                p = end_;
                return std::nullopt;
            }
            if (*q == '<')
                return lessThanInValue(q);
            if (*q == '&') {
                if (std::optional<XmlFault> f = reference(q, q))
                    return f;
            } else {
                ++q; // the other quote, or a NUL inside the text
            }
        }
        ++q;
    }
}

bool Scanner::repeatedAmongMany(std::string_view name)
{
    if (manyNames_.empty())
        manyNames_.insert(names_.begin(), names_.end());
    return !manyNames_.insert(name).second;
}

std::optional<XmlFault> Scanner::reference(const char* amp, const char*& p) const
{
    const char* q = amp + 1;
    if (q < end_ && *q == '#') {
        const bool hex = ++q < end_ && *q == 'x';
        if (hex)
            ++q;
        const char* digits = q;
        char32_t code = 0;
        for (int d; q < end_ && (d = digitValue(*q, hex)) >= 0; ++q)
            code = std::min<char32_t>(code * (hex ? 16 : 10) + char32_t(d), 0x110000);
        if (q == digits || q >= end_ || *q != ';' || !isXmlChar(code))
            return fault(QStringLiteral("Invalid character reference \"%1\"")
                             .arg(QString::fromUtf8(amp, qsizetype(std::min(q + 1, end_) - amp))),
                         amp);
        p = q + 1;
        return std::nullopt;
    }
    const char* name = q;
    if (is(*q, kNameStart))
        q = skipName(q + 1);
    if (q == name || q >= end_ || *q != ';')
        return fault(QStringLiteral("The character '&' must begin an entity or character reference"), amp);
    const std::string_view entity(name, size_t(q - name));
    if (entity != "amp" && entity != "lt" && entity != "gt" && entity != "quot" && entity != "apos")
        return fault(QStringLiteral("Reference to undeclared entity '%1'")
                         .arg(QString::fromUtf8(name, qsizetype(entity.size()))),
                     amp);
    p = q + 1;
    return std::nullopt;
}

const char* Scanner::skipPast(const char* from, std::string_view terminator) const
{
    const char* at = std::search(from, end_, terminator.begin(), terminator.end());
    return at == end_ ? end_ : at + terminator.size();
}

// A "<!DOCTYPE ...>" or another declaration: quoted texts and an internal subset in brackets
// may hold a ">".
const char* Scanner::skipDeclaration(const char* from) const
{
    int depth = 0;
    for (const char* q = from; q < end_; ++q) {
        if (*q == '"' || *q == '\'') {
            q = static_cast<const char*>(std::memchr(q + 1, *q, size_t(end_ - q - 1)));
            if (!q)
                return end_;
        } else if (*q == '[') {
            ++depth;
        } else if (*q == ']') {
            --depth;
        } else if (*q == '>' && depth <= 0) {
            return q + 1;
        }
    }
    return end_;
}

} // namespace

std::optional<XmlFault> findWellFormednessFault(const QByteArray& text)
{
    return Scanner(text.constData(), text.constData() + text.size()).run();
}

} // namespace zorel::tecnet
