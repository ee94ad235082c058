// vellagard: the command-line front end of the converter.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/terminal.h"
#include "core/platform.h"
#include "version.h"

int main(int argc, char** argv) {
  // Runs first, before any other library is loaded.
  vg::RestrictLibrarySearch();
  CLI::App app{std::string(vg::kProgramTitle) +
               ": protects images for the web and writes the pages that show them."};
  app.name("vellagard");
  app.set_version_flag("--version", std::string("vellagard ") + vg::kVersion);
  // Exactly one subcommand must be given; otherwise parsing fails with exit status 2.
  app.require_subcommand(1);

  // Every subcommand's callback writes here by reference. It stays kOk if a callback sets nothing.
  vg::cli::EExitCode exitCode = vg::cli::EExitCode::kOk;
  vg::cli::AddProtectCommands(app, exitCode);
  vg::cli::AddConvertCommand(app, exitCode);
  vg::cli::AddListCommand(app, exitCode);

  vg::cli::PrepareConsole();
  std::vector<std::string> args = vg::cli::Utf8Arguments(argc, argv);
  std::reverse(args.begin(), args.end());  // CLI11 takes them last first
  try {
    app.parse(args);
  } catch (const CLI::Success& e) {
    // app.exit prints the help or version text and returns its own status, 0.
    return app.exit(e);  // --help, --version
  } catch (const CLI::ParseError& e) {
    // CLI11 prints the parse error, but the exit status is always kUsage (2) instead of CLI11's
    // own code.
    app.exit(e);
    return static_cast<int>(vg::cli::EExitCode::kUsage);
  }
  // The value the chosen subcommand's callback stored while parse ran it.
  return static_cast<int>(exitCode);
}
