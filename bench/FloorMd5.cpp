/*
 * Hashes the bytes with OpenSSL's one-shot EVP digest and returns MD5 as lowercase hex; a failing
 * digest call throws std::runtime_error.
 */
#include "FloorMd5.h"

#include <openssl/evp.h>
#include <stdexcept>

namespace zorel::bench {

std::string md5Hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("floor: MD5 failed");
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * length);
    // Each digest byte becomes two characters, high nibble first: 0xA7 gives "a7", so MD5's 16
    // bytes give 32.
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0F];
    }
    return out;
}

} // namespace zorel::bench
