#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QVariant>

#include <optional>

namespace sleevebox::UpdateSignature {

inline constexpr qsizetype publicKeyBytes = 32;
inline constexpr qsizetype signatureBytes = 64;

// The raw Ed25519 public key a setting holds as Base64; nothing unless it
// decodes strictly to exactly 32 bytes.
std::optional<QByteArray> publicKeyFromBase64(const QVariant &setting);

// Whether `signature` is the Ed25519 signature of exactly `message` by the
// holder of `publicKey`. Any malformed input is simply not a valid signature.
bool verify(QByteArrayView message, QByteArrayView signature, QByteArrayView publicKey);

} // namespace sleevebox::UpdateSignature
