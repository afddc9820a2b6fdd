/*
 * Decodes an Ed25519 public key from a setting and checks signatures against such a key with
 * OpenSSL. Sizes are checked before any bytes reach the library, and every failure ends as nothing
 * or false.
 */
#include "platform/update_signature.h"

#include <openssl/evp.h>

#include <memory>

namespace sleevebox::UpdateSignature {

std::optional<QByteArray> publicKeyFromBase64(const QVariant &setting)
{
    // No conversion is tried: a number or byte array gives nothing.
    if (setting.typeId() != QMetaType::QString)
        return std::nullopt;
    // Without the abort option Qt skips illegal characters, and damaged text could still decode to
    // 32 bytes.
    const auto decoded = QByteArray::fromBase64Encoding(
        setting.toString().toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != publicKeyBytes)
        return std::nullopt;
    return decoded.decoded;
}

bool verify(QByteArrayView message, QByteArrayView signature, QByteArrayView publicKey)
{
    if (signature.size() != signatureBytes || publicKey.size() != publicKeyBytes)
        return false;
    // The smart pointers free key and context on every return.
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
            reinterpret_cast<const unsigned char *>(publicKey.data()), size_t(publicKey.size())),
        &EVP_PKEY_free);
    if (!key)
        return false;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Pure Ed25519 takes no digest and only the one-shot call.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // OpenSSL returns 0 for a mismatch and may return a negative value for other errors, so only 1
    // counts.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.data()),
               size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.data()),
               size_t(message.size()))
        == 1;
}

} // namespace sleevebox::UpdateSignature
