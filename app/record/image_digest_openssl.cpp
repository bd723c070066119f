#include <openssl/evp.h>

#include "app/record/image_digest.h"

namespace tavrix {

bool imageSha256(std::string_view bytes, std::string& hex, std::string& why) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        why = "OpenSSL could not compute the image's SHA-256";
        return false;
    }
    static constexpr char digits[] = "0123456789abcdef";
    hex.clear();
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0x0F];
    }
    return true;
}

}  // namespace tavrix
