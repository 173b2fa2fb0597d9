#include "XmlWellFormedness.h"

#include <algorithm>
#include <array>
#include <bit>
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
enum : unsigned char { kNameStart = 1, kName = 2, kSpace = 4, kValueStop = 8, kMarkup = 16 };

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
    // what the markup of parsed text is read by
    for (char c : {'<', '>', '"', '\'', '&'})
        t[static_cast<unsigned char>(c)] |= kMarkup;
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
    std::optional<XmlFault> runParsed();
    std::optional<XmlFault> startTagByteWise(const char*& p);
    // Checks the reference that begins at amp; on success, p is put after it.
    std::optional<XmlFault> reference(const char* amp, const char*& p) const;
    std::optional<XmlFault> referencesIn(const char* from, const char* to) const;
    const char* skipPast(const char* from, std::string_view terminator) const;
    // The next "<" from p, or null. The text between tags is mostly short: a few bytes are
    // looked at in place before memchr takes over.
    const char* nextTag(const char* p) const
    {
        for (const char* stop = std::min(p + 8, end_); p < stop; ++p) {
            if (*p == '<')
                return p;
        }
        return static_cast<const char*>(std::memchr(p, '<', size_t(end_ - p)));
    }
    const char* skipDeclaration(const char* from) const;
    // After the "<" before q: past a comment, CDATA section, declaration or processing
    // instruction; null before a start or end tag.
    const char* skipUnlessTag(const char* q) const
    {
        if (*q == '!') {
            if (end_ - q >= 3 && std::memcmp(q, "!--", 3) == 0)
                return skipPast(q + 3, "-->");
            if (end_ - q >= 8 && std::memcmp(q, "![CDATA[", 8) == 0)
                return skipPast(q + 8, "]]>");
            return skipDeclaration(q);
        }
        return *q == '?' ? skipPast(q + 1, "?>") : nullptr;
    }
    // A bit for each of "<", ">", the quotes and "&" among the bytes of [p, p + kBlock) that
    // lie in the text. The runs between them are short but many: the bytes are compared
    // together where the CPU can.
    static constexpr int kBlock = 16;
    unsigned marksAt(const char* p) const
    {
#ifdef __SSE2__
        if (end_ - p >= kBlock) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i lt = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<'));
            const __m128i gt = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('>'));
            const __m128i dq = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
            const __m128i sq = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\''));
            const __m128i amp = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('&'));
            const __m128i quotes = _mm_or_si128(dq, sq);
            return unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_or_si128(lt, gt), quotes), amp)));
        }
#endif
        unsigned marks = 0;
        for (int i = 0; i < kBlock && p + i < end_; ++i) {
            if (is(p[i], kMarkup))
                marks |= 1u << i;
        }
        return marks;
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
    // Back from end over spaces, or over name characters, no further than from.
    static const char* skipSpaceBack(const char* end, const char* from)
    {
        while (end > from && is(end[-1], kSpace))
            --end;
        return end;
    }
    static const char* skipNameBack(const char* end, const char* from)
    {
        while (end > from && is(end[-1], kName))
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
    bool hasReferences_ = false;

    // the attributes of the current start tag: the first ones in turn, all in a set beyond
    std::array<std::string_view, kAttributesComparedInTurn> names_;
    size_t nameCount_ = 0;
    std::unordered_set<std::string_view> manyNames_;
};

std::optional<XmlFault> Scanner::run()
{
    // with a NUL, pugixml's parse ended there: the text after it was never read as XML, and
    // the shape of its tags is not known beforehand
    if (!std::memchr(begin_, '\0', size_t(end_ - begin_)))
        return runParsed();
    // without a "&" anywhere there is no reference to check
    hasReferences_ = std::memchr(begin_, '&', size_t(end_ - begin_)) != nullptr;
    const char* p = begin_;
    while (p < end_) {
        const char* lt = nextTag(p);
        if (hasReferences_) {
            if (std::optional<XmlFault> f = referencesIn(p, lt ? lt : end_))
                return f;
        }
        if (!lt)
            break;
        const char* q = lt + 1;
        if (q == end_)
            break;
        if (const char* after = skipUnlessTag(q)) {
            p = after;
        } else if (*q == '/') {
            p = skipPast(q, ">");
        } else {
            p = q;
            if (std::optional<XmlFault> f = startTagByteWise(p))
                return f;
        }
    }
    return std::nullopt;
}

// Text that pugixml has parsed, in one pass over its markup bytes: a start tag is its name,
// then for each attribute white space, the name, "=" (white space around it) and the quoted
// value, then "/>" or ">". So only "<", ">", quotes and "&" need to be found, sixteen bytes
// at a time where the CPU can; the name before a value is found back from its quote and
// only compared with the tag's other names.
std::optional<XmlFault> Scanner::runParsed()
{
    enum class In { Text, Tag, Value, EndTag };
    In in = In::Text;
    char quote = 0;
    const char* from = begin_; // after the tag's name or the last value, inside a tag
    const char* block = begin_;
    unsigned marks = marksAt(block);
    for (;;) {
        while (marks == 0) {
            block += kBlock;
            if (block >= end_)
                return std::nullopt;
            marks = marksAt(block);
        }
        const char* at = block + std::countr_zero(marks);
        marks &= marks - 1;
        const char c = *at;
        const char* resume = nullptr; // where to go on, when past what the marks show
        if (c == '&') {
            // no reference inside a tag but in its values
            if (in == In::Text || in == In::Value) {
                if (std::optional<XmlFault> f = reference(at, resume))
                    return f;
            }
        } else {
            switch (in) {
            case In::Text: {
                const char* p = at + 1;
                if (c != '<' || p == end_)
                    break;
                resume = skipUnlessTag(p);
                if (resume)
                    break;
                if (*p == '/') {
                    in = In::EndTag;
                    break;
                }
                if (!is(*p, kNameStart)) {
                    // no tag the parse has read (a declaration can hide such text from it): read
                    // as the byte-by-byte pass reads it
                    if (std::optional<XmlFault> f = startTagByteWise(p))
                        return f;
                    resume = p;
                    break;
                }
                in = In::Tag;
                from = p;
                nameCount_ = 0;
                if (!manyNames_.empty())
                    manyNames_.clear();
                break;
            }
            case In::Tag:
                if (c == '>') {
                    in = In::Text;
                } else if (c == '"' || c == '\'') {
                    const char* nameEnd = skipSpaceBack(at, from);
                    if (nameEnd > from && nameEnd[-1] == '=')
                        nameEnd = skipSpaceBack(nameEnd - 1, from);
                    // the first attribute's name follows the tag's name: it is found back to the space
                    const char* name =
                        nameCount_ == 0 ? skipNameBack(nameEnd, from) : std::min(skipSpace(from), nameEnd);
                    const std::string_view attribute(name, size_t(nameEnd - name));
                    if (repeated(attribute))
                        return duplicate(attribute);
                    in = In::Value;
                    quote = c;
                }
                break;
            case In::Value:
                if (c == quote) {
                    in = In::Tag;
                    from = at + 1;
                } else if (c == '<') {
                    return lessThanInValue(at);
                }
                break;
            case In::EndTag:
                if (c == '>')
                    in = In::Text;
                break;
            }
        }
        if (resume) {
            if (resume >= end_)
                return std::nullopt;
            block = resume;
            marks = marksAt(block);
        }
    }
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

std::optional<XmlFault> Scanner::referencesIn(const char* from, const char* to) const
{
    for (const char* amp = static_cast<const char*>(std::memchr(from, '&', size_t(to - from))); amp;
         amp = static_cast<const char*>(std::memchr(from, '&', size_t(to - from)))) {
        if (std::optional<XmlFault> f = reference(amp, from))
            return f;
    }
    return std::nullopt;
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
