#include "platform/sha256.h"

#include <algorithm>

#include "platform/win32/windows_api.h"
// After <windows.h>, which it needs:
#include <wincrypt.h>

namespace platform {

namespace {

// CALG_SHA_256, which the headers hide below Windows Server 2003; XP SP3's AES provider has it.
constexpr ALG_ID kSha256 = ALG_CLASS_HASH | ALG_TYPE_ANY | 12;  // ALG_SID_SHA_256

}  // namespace

bool sha256(const std::vector<ByteSpan>& spans, Sha256Digest* digest) {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES,
                            CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
    return false;
  }
  HCRYPTHASH hash = 0;
  bool ok = CryptCreateHash(provider, kSha256, 0, 0, &hash) != FALSE;
  for (const ByteSpan& span : spans) {
    // In pieces a DWORD can count.
    for (size_t done = 0; ok && done < span.size;) {
      const DWORD piece = static_cast<DWORD>(std::min<size_t>(span.size - done, 1u << 30));
      ok = CryptHashData(hash, span.data + done, piece, 0) != FALSE;
      done += piece;
    }
  }
  DWORD length = static_cast<DWORD>(digest->size());
  ok = ok && CryptGetHashParam(hash, HP_HASHVAL, digest->data(), &length, 0) &&
       length == digest->size();
  if (hash != 0) CryptDestroyHash(hash);
  CryptReleaseContext(provider, 0);
  return ok;
}

}  // namespace platform
