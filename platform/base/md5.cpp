#include "platform/base/md5.h"

// The one-shot digest function links libcrypto's MD5 code alone; the
// generic digest interface would bring its provider and configuration
// machinery (and a read of the system's OpenSSL configuration) into every
// process that names a value file.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

namespace strivora::platform {

Md5Digest md5(std::string_view bytes) {
  Md5Digest digest{};
  MD5(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return digest;
}

}  // namespace strivora::platform
