// Which hosted client handles a URL that the system asks the application to
// open: the Facebook client is offered it first, with the application and the
// open options; only when it declines is the URL alone passed to the Google
// sign-in client. No other handler is ever asked, and nothing is logged here.
// Main thread only, like the clients.
#pragma once

#include "platform/base/url.h"
#include "platform/base/value.h"
#include "platform/clients/hosted_clients.h"
#include "platform/device/application.h"

namespace strivora::shell {

// True when one of the clients took `url`.
bool routeOpenURL(const platform::HostedClients& clients, platform::Application& application,
                  const platform::Url& url, const platform::Object& options);

}  // namespace strivora::shell
