#include "TecNetListReply.h"
#include "Error.h"
#include "TecNetXmlDocument.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zorel::tecnet {
namespace {

// Writes the bytes of an ASCII value as UTF-16 units to out; false (out then holds anything)
// when a byte is not ASCII. Eight bytes at a time where the CPU can, the last eight of a value
// overlapping those before.
bool widenAscii(std::string_view value, char16_t* out)
{
    const char* in = value.data();
    const size_t size = value.size();
#ifdef __SSE2__
    if (size >= 8) {
        uint64_t any = 0;
        for (size_t i = 0;; i += 8) {
            i = std::min(i, size - 8);
            uint64_t word;
            std::memcpy(&word, in + i, 8);
            any |= word;
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i));
            const __m128i units = _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), units);
            if (i + 8 == size)
                return (any & 0x8080808080808080u) == 0;
        }
    }
#endif
    unsigned char any = 0;
    for (size_t i = 0; i < size; ++i) {
        any |= static_cast<unsigned char>(in[i]);
        out[i] = static_cast<unsigned char>(in[i]);
    }
    return any < 0x80;
}

// The identifiers as texts. A list holds many thousand short identifiers: the ASCII ones
// (all of them, in practice) are widened into one shared block, each text a part of it
// ended by its own NUL, so that the list costs one allocation instead of one per entry. A
// text that is changed later detaches from the block as any shared QString does.
QStringList identifierTexts(const std::vector<std::string_view>& values)
{
    qsizetype units = 0;
    for (const std::string_view value : values)
        units += qsizetype(value.size()) + 1;
    QString block(units, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(block.data());

    QStringList ids(qsizetype(values.size()));
    QString* id = ids.data();
    for (const std::string_view value : values) {
        char16_t* const start = out;
        if (!widenAscii(value, start)) {
            *id++ = QString::fromUtf8(value.data(), qsizetype(value.size()));
            continue;
        }
        out = start + value.size();
        *out++ = u'\0';
        // one more reference to the block, which no other thread can see yet: counted
        // without the locked instruction a copy of the text would take
        auto* shared = block.data_ptr().d_ptr();
        shared->ref_.storeRelaxed(shared->ref_.loadRelaxed() + 1);
        *id++ = QString(QString::DataPointer(shared, start, out - start - 1));
    }
    return ids;
}

} // namespace

QStringList readOrderMessageIds(const TecNetXmlDocument& document)
{
    // the values stay in the document while the texts are made
    std::vector<std::string_view> values;
    const pugi::xml_node root = document.documentElement();
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        const pugi::xml_attribute type = n.attribute("messageType");
        if (!type || std::strcmp(type.value(), "ORDERS") != 0)
            continue;
        const pugi::xml_attribute id = n.attribute("id");
        if (!id)
            throw Error(QStringLiteral("Mesajul ORDERS de la linia %1 din lista TecNet nu are atributul id")
                            .arg(document.lineOf(n)));
        values.emplace_back(id.value());
    }
    return identifierTexts(values);
}

QStringList takeOrderMessageIds(TecNetXmlDocument& document)
{
    QStringList ids;
    try {
        ids = readOrderMessageIds(document);
    } catch (...) {
        document.close();
        throw;
    }
    document.close();
    return ids;
}

} // namespace zorel::tecnet
