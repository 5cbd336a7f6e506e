/*
 * Turns the queue's callback-style invocation into a blocking call, with a promise that the queued
 * block, the callback and the waiting thread share.
 */
#include "host/module_caller.h"

#include <atomic>
#include <future>
#include <memory>
#include <string>

namespace strivora::host {

platform::Array ModuleCaller::call(std::string_view method, platform::Array arguments) {
  auto answer = std::make_shared<std::promise<platform::Array>>();
  std::future<platform::Array> answered = answer->get_future();
  module_.methodQueue().async(
      [this, answer, name = std::string(method), arguments = std::move(arguments)] {
        // Held by shared pointer so that the flag lives as long as the callback does; a second
        // set_value on the promise would throw.
        auto called = std::make_shared<std::atomic<bool>>(false);
        module_.invoke(name, arguments, [answer, called](platform::Array result) {
          // A completion callback answers once; a second call is dropped.
          if (!called->exchange(true)) answer->set_value(std::move(result));
        });
      });
  return answered.get();
}

void ModuleCaller::invalidate() {
  module_.methodQueue().sync([this] { module_.invalidate(); });
}

}  // namespace strivora::host
