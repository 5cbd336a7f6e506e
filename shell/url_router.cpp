/*
 * Returns at the first client that accepts; after a refusal by the first, the second client's
 * answer is the result.
 */
#include "shell/url_router.h"

namespace strivora::shell {

bool routeOpenURL(const platform::HostedClients& clients, platform::Application& application,
                  const platform::Url& url, const platform::Object& options) {
  if (clients.facebook.applicationOpenURLOptions(application, url, options)) return true;
  return clients.googleSignIn.handleURL(url);
}

}  // namespace strivora::shell
