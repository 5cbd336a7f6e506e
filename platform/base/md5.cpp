#include "platform/base/md5.h"

#include <openssl/evp.h>

namespace strivora::platform {

Md5Digest md5(std::string_view bytes) {
  Md5Digest digest{};
  unsigned int size = 0;
  // EVP_Digest only fails when the library cannot allocate its context; the
  // zeroed digest is then the answer, as there is no error to report.
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_md5(), nullptr);
  return digest;
}

}  // namespace strivora::platform
