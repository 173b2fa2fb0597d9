#include "TextCodec.h"
#include "Error.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zorel {
namespace {

// Walks UTF-8 strictly, failing with kNoMappingMessage at the first ill-formed sequence.
// With Write, puts the UTF-16 units at d (at most one per byte); returns their number.
template <bool Write>
qsizetype walkUtf8Strict(const unsigned char* p, qsizetype n, char16_t* d)
{
    qsizetype w = 0;
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            // runs of ASCII go sixteen bytes at a time, widened from a local copy: copying
            // through the two pointers kept the compiler from vectorising (they may alias)
            while (i + 16 <= n) {
                unsigned char run[16];
                std::memcpy(run, p + i, 16);
                quint64 words[2];
                std::memcpy(words, run, 16);
                if ((words[0] | words[1]) & 0x8080808080808080ULL)
                    break;
                if constexpr (Write) {
                    for (int k = 0; k < 16; ++k)
                        d[w + k] = run[k];
                }
                i += 16;
                w += 16;
            }
            if (i < n && p[i] < 0x80) {
                if constexpr (Write)
                    d[w] = p[i];
                ++w;
                ++i;
            }
            continue;
        }
        int length = 0;
        char32_t cp = 0;
        char32_t min = 0;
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
            throw Error(kNoMappingMessage);
        }
        if (i + length > n)
            throw Error(kNoMappingMessage);
        for (int k = 1; k < length; ++k) {
            const unsigned char c = p[i + k];
            if ((c & 0xC0) != 0x80)
                throw Error(kNoMappingMessage);
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            throw Error(kNoMappingMessage);
        if (cp >= 0x10000) {
            if constexpr (Write) {
                d[w] = QChar::highSurrogate(cp);
                d[w + 1] = QChar::lowSurrogate(cp);
            }
            w += 2;
        } else {
            if constexpr (Write)
                d[w] = char16_t(cp);
            ++w;
        }
        i += length;
    }
    return w;
}

// Whether every byte is ASCII, looked at 64 bytes at a time: a reply mostly is all ASCII, and
// then nothing more needs checking.
bool isAscii(const unsigned char* p, qsizetype n)
{
    qsizetype i = 0;
#ifdef __SSE2__
    for (; i + 64 <= n; i += 64) {
        const auto* block = reinterpret_cast<const __m128i*>(p + i);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                                         _mm_or_si128(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3)));
        if (_mm_movemask_epi8(any) != 0)
            return false;
    }
#endif
    unsigned char any = 0;
    for (; i < n; ++i)
        any |= p[i];
    return any < 0x80;
}

const unsigned char* bytesOf(const QByteArray& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

} // namespace

QString decodeUtf8Strict(const QByteArray& bytes)
{
    // written in place: UTF-16 never needs more units than UTF-8 has bytes, and an append
    // per character made long replies several times slower to decode
    QString out(bytes.size(), Qt::Uninitialized);
    out.truncate(walkUtf8Strict<true>(bytesOf(bytes), bytes.size(), reinterpret_cast<char16_t*>(out.data())));
    return out;
}

void checkUtf8Strict(const QByteArray& bytes)
{
    if (!isAscii(bytesOf(bytes), bytes.size()))
        walkUtf8Strict<false>(bytesOf(bytes), bytes.size(), nullptr);
}

} // namespace zorel
