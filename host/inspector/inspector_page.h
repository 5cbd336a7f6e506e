// The inspector's page: plain HTML, CSS and JavaScript from host/inspector/page,
// built into the executable as they are (inspector_page.cpp is generated at
// configure time). Constant data; safe from any thread.
#pragma once

#include <string_view>

namespace strivora::host {

std::string_view inspectorPageHtml();
std::string_view inspectorPageScript();
std::string_view inspectorPageStyle();

}  // namespace strivora::host
