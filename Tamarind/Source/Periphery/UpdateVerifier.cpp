#include "Core/Logger.h"
#include "FIO/VFS.h"
#include "Periphery/UpdateService.h"

#include <array>
#include <sodium.h>
#include <vector>

namespace mirel::tm::update {

namespace {

constexpr uint32_t kChunk = 1u << 20;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The 32 bytes of 64 hexadecimal digits (either case); false for any other text.
bool DecodeDigest(const TDesC8& text, std::array<unsigned char, crypto_hash_sha256_BYTES>& digest) {
    if (text.Length() != int32_t(digest.size() * 2)) return false;
    for (size_t i = 0; i < digest.size(); ++i) {
        const int high = HexValue(text[int32_t(2 * i)]);
        const int low = HexValue(text[int32_t(2 * i + 1)]);
        if (high < 0 || low < 0) return false;
        digest[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

}  // namespace

shared_ptr<Referenced> Sha256UpdateVerifier::Verify(const shared_ptr<UpdateInfo>& update,
                                                    const shared_ptr<FSFilter>& location, Functor success,
                                                    Function<void, float> progress,
                                                    Function<void, ErrorReason> failure) {
    auto fail = [&](const char* reason) -> shared_ptr<Referenced> {
        TMLOG(LogError, "Sha256UpdateVerifier: ", reason, ": ", update ? update->m_LocalPath : CStringA());
        ErrorReason error;
        error.error = u"Verification error";
        error.errorMessage = CString::FromUtf8(reason);
        failure(std::move(error));
        return nullptr;
    };
    if (!update || !location) return fail("no package to verify");
    if (update->m_Signature.IsEmpty()) return fail("the package has no signature");
    std::array<unsigned char, crypto_hash_sha256_BYTES> expected{};
    if (!DecodeDigest(update->m_Signature, expected))
        return fail("the signature is not 64 hexadecimal digits");
    const shared_ptr<File> file = location->OpenFile(update->m_LocalPath, FSFilter::OpenExisting, FSFilter::AccessRead);
    if (!file) return fail("the package cannot be read");

    crypto_hash_sha256_state hash;
    crypto_hash_sha256_init(&hash);
    const uint32_t size = file->GetSize();
    std::vector<unsigned char> buffer(kChunk);
    uint64_t done = 0;
    for (;;) {
        const uint32_t got = file->Read(buffer.data(), kChunk);
        if (got == 0) break;
        crypto_hash_sha256_update(&hash, buffer.data(), got);
        done += got;
        progress(size ? float(double(done) / double(size)) : 1.0f);
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> actual{};
    crypto_hash_sha256_final(&hash, actual.data());
    if (sodium_memcmp(actual.data(), expected.data(), actual.size()) != 0)
        return fail("the package does not match its signature");
    success();
    return nullptr;
}

}  // namespace mirel::tm::update
