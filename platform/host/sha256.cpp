/*
 * Feeds the spans in order through one OpenSSL digest context, so splitting the same bytes
 * differently gives the same digest; the first failing step returns false.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

#include <memory>

namespace platform {

bool sha256(const std::vector<ByteSpan>& spans, Sha256Digest* digest) {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return false;
  for (const ByteSpan& span : spans) {
    if (EVP_DigestUpdate(context.get(), span.data, span.size) != 1) return false;
  }
  unsigned int length = 0;
  // False here can still leave digest overwritten, as the length is compared after the write.
  return EVP_DigestFinal_ex(context.get(), digest->data(), &length) == 1 &&
         length == digest->size();
}

}  // namespace platform
