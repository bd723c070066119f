// Windows' own SHA-256 (BCrypt, a system library): the program carries no
// hash code of its own and needs no other DLL.
#include <windows.h>
// After windows.h, which bcrypt.h needs.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>

#include "app/record/image_digest.h"

namespace tavrix {
namespace {

constexpr ULONG sha256Bytes = 32;

bool failed(const char* step, NTSTATUS status, std::string& why) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    why = std::string("Windows could not compute the image's SHA-256: ") + step +
          " failed (NTSTATUS " + code + ")";
    return false;
}

}  // namespace

bool imageSha256(std::string_view bytes, std::string& hex, std::string& why) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (status < 0) return failed("BCryptOpenAlgorithmProvider", status, why);
    BCRYPT_HASH_HANDLE hash = nullptr;
    status = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
    UCHAR digest[sha256Bytes];
    const char* step = "BCryptCreateHash";
    if (status >= 0) {
        step = "BCryptHashData";
        // Its length is a ULONG: a larger input goes in parts.
        for (std::size_t done = 0; status >= 0 && done < bytes.size();) {
            const ULONG part =
                static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
            status = BCryptHashData(
                hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + done)), part, 0);
            done += part;
        }
        if (status >= 0) {
            step = "BCryptFinishHash";
            status = BCryptFinishHash(hash, digest, sha256Bytes, 0);
        }
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (status < 0) return failed(step, status, why);
    static constexpr char digits[] = "0123456789abcdef";
    hex.clear();
    for (const UCHAR byte : digest) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return true;
}

}  // namespace tavrix
