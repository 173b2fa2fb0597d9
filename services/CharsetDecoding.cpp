/*
 * Decodes bytes of a named character set into a QString. UTF-8 goes through the strict or lenient
 * UTF-8 decoder after its byte-order mark is stripped. Any other set is screened by plainName,
 * then converted by iconv to UTF-16LE, written straight into the QString's 16-bit units in a
 * buffer that grows by doubling. Strict mode throws on the first byte that cannot be converted;
 * lenient mode puts U+FFFD for that byte and carries on.
 */
#include "CharsetDecoding.h"
#include "Error.h"
#include "TextCodec.h"

#include <cerrno>
#include <iconv.h>

namespace zorel {
namespace {

// Owns one iconv descriptor. iconv_open returns (iconv_t)-1 on failure, which valid() tests and
// the destructor skips; copying is deleted so the descriptor is closed once.
class Iconv {
public:
    explicit Iconv(const QByteArray& from) : cd_(iconv_open("UTF-16LE", from.constData())) {}
    ~Iconv()
    {
        if (valid())
            iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// Only plain names: iconv would read suffixes such as "//IGNORE" as conversion options.
bool plainName(const QString& charset)
{
    // Accepts 1 to 40 characters made of ASCII letters, digits and "-_.:", so "ISO-8859-2" passes
    // and "latin1//IGNORE" fails on '/'.
    if (charset.isEmpty() || charset.size() > 40)
        return false;
    for (const QChar c : charset) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_' && c != u'.' && c != u':')
            return false;
    }
    return true;
}

QString decodeUtf8Lenient(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

} // namespace

bool isUtf8Charset(const QString& charset)
{
    return charset.compare(u"utf-8", Qt::CaseInsensitive) == 0 || charset.compare(u"utf8", Qt::CaseInsensitive) == 0;
}

QByteArray checkUtf8Text(const QByteArray& bytes)
{
    // The UTF-8 byte-order mark EF BB BF is dropped before the check.
    const QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    checkUtf8Strict(text);
    return text;
}

bool isKnownCharset(const QString& charset)
{
    if (isUtf8Charset(charset))
        return true;
    // Opening a descriptor is the test itself; the temporary closes it at the end of the
    // expression.
    return plainName(charset) && Iconv(charset.toLatin1()).valid();
}

QString decodeCharset(const QByteArray& bytes, const QString& charset, bool strict)
{
    if (isUtf8Charset(charset)) {
        const QByteArray data = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
        return strict ? decodeUtf8Strict(data) : decodeUtf8Lenient(data);
    }
    if (!plainName(charset))
        throw Error(QStringLiteral("Unknown character set %1").arg(charset));
    Iconv cd(charset.toLatin1());
    if (!cd.valid())
        throw Error(QStringLiteral("Unknown character set %1").arg(charset));

    QString out;
    // This is only a starting size: the loop doubles the buffer whenever fewer than 16 units
    // remain free.
    out.resize(bytes.size() + 16);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    qsizetype written = 0;
    while (inLeft > 0) {
        if (out.size() - written < 16)
            out.resize(out.size() * 2);
        char* outPtr = reinterpret_cast<char*>(out.data() + written);
        // iconv counts in bytes, so the free units are doubled here and the bytes it used are
        // halved back into units at 315.
        size_t outLeft = size_t(out.size() - written) * sizeof(QChar);
        const size_t outBefore = outLeft;
        const size_t rc = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
        written += qsizetype((outBefore - outLeft) / sizeof(QChar));
        // Any result other than -1 means all the input was converted.
        if (rc != size_t(-1))
            break;
        // E2BIG leaves less than one character's room (at most 2 units), so the next pass doubles
        // the buffer at 310.
        if (errno == E2BIG)
            continue;
        // EILSEQ: a byte the set does not have; EINVAL: a sequence cut off at the end
        if (strict)
            throw Error(kNoMappingMessage);
        // Lenient mode makes room for one U+FFFD, then skips exactly one input byte and resumes
        // the conversion.
        if (written == out.size())
            out.resize(out.size() * 2);
        out[written++] = QChar(QChar::ReplacementCharacter);
        ++in;
        --inLeft;
    }
    out.resize(written);
    // A byte-order mark produced by sets that carry one is removed from the text.
    if (out.startsWith(QChar(QChar::ByteOrderMark)))
        out.remove(0, 1);
    return out;
}

} // namespace zorel
