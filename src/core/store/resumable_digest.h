#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <array>

struct evp_md_ctx_st;

namespace sleevebox {

// A SHA-256 whose state can be copied at any point of its bytes, so bytes that
// begin as bytes digested before are digested on from a state kept there.
class ResumableDigest {
public:
    ResumableDigest();
    ResumableDigest(const ResumableDigest &other);
    ResumableDigest &operator=(const ResumableDigest &) = delete;
    ~ResumableDigest();

    void add(QByteArrayView bytes);
    // The digest of the bytes so far; this state goes on as it was.
    std::array<uchar, 32> result() const;

private:
    evp_md_ctx_st *m_md;
};

} // namespace sleevebox
