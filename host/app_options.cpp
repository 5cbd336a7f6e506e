#include "host/app_options.h"

#include <charconv>
#include <system_error>

#include "platform/files/container_search_paths.h"

namespace strivora::host {

namespace {

// The application package strivora uses when --app names none: the one
// installed beside the executable. An installation lays out
//   <prefix>/bin/strivora
//   <prefix>/share/strivora/Strivora.app
// and the build tree mirrors it (<build>/host/strivora and a link
// <build>/share/strivora/Strivora.app to the repository's example package),
// so the same rule serves an installed, a copied and a freshly built binary,
// and no path of the machine that built it is compiled in. Links are resolved
// when it exists (so a build tree shows the repository's package); empty when
// the executable's own path cannot be read. Worked out once.
const platform::Path& defaultAppPackage() {
  static const platform::Path package = []() -> platform::Path {
    platform::Result<platform::Path> executable = platform::executablePath();
    if (!executable) return {};
    const platform::Path beside =
        (executable.value().parent_path() / ".." / "share" / "strivora" / "Strivora.app")
            .lexically_normal();
    std::error_code error;
    platform::Path resolved = std::filesystem::canonical(beside, error);
    return error ? beside : resolved;
  }();
  return package;
}

bool isFolder(const platform::Path& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

// The default package as the help shows it.
std::string defaultAppText() {
  const platform::Path& fallback = defaultAppPackage();
  if (fallback.empty()) return "none, the executable's own path is unknown";
  return "beside the executable, " + fallback.string() +
         (isFolder(fallback) ? "" : ", which is missing");
}

// An empty path would name the working folder, or stand for the default:
// either way not what was asked.
const CLI::Validator kNotEmpty(
    [](const std::string& path) { return path.empty() ? "the path is empty" : std::string(); }, "");

}  // namespace

void addAppOptions(CLI::App& command, AppOptions& options) {
  options.app = defaultAppPackage().string();
  command
      .add_option("--app", options.app,
                  "The application package folder (default: " + defaultAppText() + ")")
      ->check(kNotEmpty);
  command
      .add_option("--container", options.container,
                  "The application's container (default: "
                  "$XDG_DATA_HOME/strivora/<bundle identifier>)")
      ->check(kNotEmpty);
}

CLI::Validator decimalPort() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        unsigned long port = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, port);
        if (error == std::errc() && stop == end && port <= 65535) {
          // Written again without leading zeros, or it would be read as octal.
          text = std::to_string(port);
          return {};
        }
        return "a port is a decimal number from 0 to 65535, not '" + text + "'";
      },
      "PORT");
}

std::string defaultAppSummary() {
  return "Without --app, the application package is the one " + defaultAppText() + ".";
}

std::optional<OpenedApp> openApp(const AppOptions& options, std::ostream& err) {
  const auto fail = [&err](const std::string& why) {
    err << "strivora: cannot open the application package: " << why << '\n';
    return std::nullopt;
  };
  if (options.app.empty()) {
    return fail(
        "no application package was named and none was found beside the executable: "
        "give --app DIR");
  }
  auto package = platform::PlistAppPackage::open(options.app);
  if (!package && (options.app != defaultAppPackage().string() || isFolder(options.app))) {
    return fail(package.error().description);
  }
  if (!package) {
    return fail("the default package " + options.app +
                " is missing (strivora looks for it beside the executable, in ../share/strivora); "
                "give --app DIR");
  }
  const platform::Path container =
      options.container.empty() ? platform::defaultContainer(package.value()->bundleIdentifier())
                                : platform::Path(options.container);
  return OpenedApp{std::move(package).value(), container};
}

}  // namespace strivora::host
